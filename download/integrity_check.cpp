#include "download/integrity_check.h"

#include <cctype>

#include "base/result_codes.h"
#include "base/text.h"
#include "diagnostics/logger.h"
#include "platform/sha256.h"
#include "platform/writable_file.h"

namespace {
constexpr char kCategory[] = "Engine.Download";
constexpr size_t kDigestDigits = 64;
}  // namespace

bool ReadExpectedSha256(const Json& fetchDownloadConfig, std::string& expected, std::string& problem) {
  expected.clear();
  problem.clear();
  // A missing digest is no error: true with expected left empty means the archive will go
  // unverified.
  if (!fetchDownloadConfig.is_object()) return true;
  const auto it = fetchDownloadConfig.find("sha256");
  if (it == fetchDownloadConfig.end() || it->is_null()) return true;
  if (!it->is_string()) {
    problem = "The sha256 of the download must be a string of 64 hexadecimal digits";
    return false;
  }
  const std::string& text = it->get_ref<const std::string&>();
  bool hex = text.size() == kDigestDigits;
  // The unsigned char matters, as isxdigit is undefined for negative values. One 'g' among 64
  // characters leaves hex false for good.
  for (unsigned char c : text) hex = hex && std::isxdigit(c);
  if (!hex) {
    problem = "The sha256 of the download must be a string of 64 hexadecimal digits";
    return false;
  }
  expected = ToLowerAscii(text);
  return true;
}

bool AcceptArchiveDigest(const std::string& expected, const std::string& actualHex, const std::string& path,
                         ActionResult& record) {
  if (expected.empty()) {
    Logger::Log(LogLevel::Warn, kCategory, "Archive not verified: no sha256 was given for " + path);
    return true;
  }
  if (actualHex == expected) {
    Logger::Log(LogLevel::Info, kCategory, "Archive verified: sha256=" + actualHex);
    return true;
  }
  platform::RemoveFile(path);
  record.result = kResultIntegrityFailed;
  record.message = "The downloaded file failed its integrity check (SHA-256 mismatch) and was deleted";
  Logger::Log(LogLevel::Error, kCategory,
              "Integrity check failed: expected sha256=" + expected + ", got " + actualHex + " for " + path);
  return false;
}

bool AcceptArchiveFile(const std::string& expected, const std::string& path, ActionResult& record) {
  if (expected.empty()) return AcceptArchiveDigest(expected, "", path, record);
  std::string actual;
  if (const ErrorValue error = platform::Sha256OfFile(path, actual); !error.ok()) {
    platform::RemoveFile(path);
    record.result = error.code;
    record.message = "The downloaded file could not be read for its integrity check and was deleted";
    Logger::Log(LogLevel::Error, kCategory, "Integrity check could not read " + path);
    return false;
  }
  return AcceptArchiveDigest(expected, actual, path, record);
}
