#include "download/resume_cache.h"

#include <algorithm>
#include <exception>

#include "base/json_text.h"
#include "base/result_codes.h"
#include "platform/http_errors.h"
#include "platform/sha256.h"

namespace {

constexpr int kRecordVersion = 1;
constexpr size_t kEntryNameDigits = 32;

bool IsEntryName(const std::string& name) {
  return name.size() == kEntryNameDigits &&
         std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The first answer's headers as a part's answer is compared with them.
AnswerHeaders VersionOf(const ResumeRecord& record) {
  AnswerHeaders first;
  first.status = 200;
  first.etag = record.etag;
  first.lastModified = record.lastModified;
  return first;
}

void OptionalMember(Json& object, const char* key, const std::optional<std::string>& value) {
  if (value) object[key] = *value;
}

std::optional<std::string> OptionalString(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  return it->get<std::string>();  // throws for another type: no record
}

}  // namespace

std::string ResumeKeyText(std::string_view url, std::string_view expectedSha256) {
  const std::string_view address = url.substr(0, url.find_first_of("?#"));
  return std::string(address) + "\n" + std::string(expectedSha256);
}

std::string ResumeEntryName(std::string_view keyText) {
  const auto digest = platform::Sha256Digest(keyText);
  if (!digest) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name;
  for (size_t i = 0; i < kEntryNameDigits / 2; ++i) {
    name += kHex[(*digest)[i] >> 4];
    name += kHex[(*digest)[i] & 0xF];
  }
  return name;
}

std::string FormatResumeRecord(const ResumeRecord& record) {
  Json object{{"version", kRecordVersion}, {"key", record.keyText}, {"size", record.size}};
  OptionalMember(object, "etag", record.etag);
  OptionalMember(object, "lastModified", record.lastModified);
  return ToCompactJson(object) + "\n";
}

std::optional<ResumeRecord> ParseResumeRecord(std::string_view text) {
  try {
    const Json object = Json::parse(text);
    if (!object.is_object() || object.value("version", 0) != kRecordVersion) return std::nullopt;
    const auto size = object.find("size");
    if (size == object.end() || !size->is_number_unsigned()) return std::nullopt;
    ResumeRecord record;
    record.keyText = object.at("key").get<std::string>();
    record.size = size->get<uint64_t>();
    record.etag = OptionalString(object, "etag");
    record.lastModified = OptionalString(object, "lastModified");
    return record;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<ResumeRecord> RecordOfAnswer(const std::string& keyText, const AnswerHeaders& answer) {
  if (answer.status != 200 || !answer.contentLength || *answer.contentLength == 0 || !PartValidator(answer)) {
    return std::nullopt;
  }
  ResumeRecord record;
  record.keyText = keyText;
  record.size = *answer.contentLength;
  record.etag = answer.etag;
  record.lastModified = answer.lastModified;
  return record;
}

ResumePlan PlanResume(const std::optional<ResumeRecord>& record, std::string_view keyText, uint64_t partialBytes) {
  if (!record || record->keyText != keyText || partialBytes == 0 || partialBytes >= record->size) return {};
  AnswerHeaders version = VersionOf(*record);
  const auto validator = PartValidator(version);
  if (!validator) return {};
  return ResumePlan{partialBytes, *validator};
}

bool PartialIsWhole(const std::optional<ResumeRecord>& record, std::string_view keyText, uint64_t partialBytes) {
  return record && record->keyText == keyText && record->size != 0 && partialBytes == record->size;
}

std::string ResumeRequestHeaders(const ResumePlan& plan) {
  return "Range: bytes=" + std::to_string(plan.offset) + "-\r\nIf-Range: " + plan.validator + "\r\n";
}

ResumeAnswer JudgeResumeAnswer(const AnswerHeaders& answer, const ResumeRecord& record, uint64_t offset) {
  ResumeAnswer result;
  if (answer.status == 200) {
    result.verdict = ResumeAnswer::Verdict::ReadWhole;
    return result;
  }
  if (answer.status == 206) {
    const std::string range = std::to_string(offset) + "-";
    const PartAnswer part = CheckPartAnswer(answer, range, offset, record.size, record.size, VersionOf(record));
    // Only the whole rest of the same file can be appended.
    const bool whole = part.verdict == PartAnswer::Verdict::Good && part.last + 1 == record.size;
    result.verdict = whole ? ResumeAnswer::Verdict::Resume : ResumeAnswer::Verdict::StartOver;
    result.message = whole ? std::string() : part.message;
    return result;
  }
  // 416: the partial file is longer than the file on the server is now.
  if (answer.status == 416) return result;
  result.verdict = ResumeAnswer::Verdict::Fail;
  result.error = CheckWholeAnswer(answer, result.message);
  if (result.error == 0) {
    result.error = platform::kErrorInvalidServerResponse;
    result.message = "The server answered the resumed request with HTTP status " + std::to_string(answer.status);
  }
  return result;
}

RecentEntries UseEntry(const std::vector<std::string>& recent, const std::string& name,
                       const std::vector<std::string>& busy) {
  RecentEntries entries;
  entries.kept.push_back(name);
  for (const std::string& other : recent) {
    if (other == name || std::find(entries.kept.begin(), entries.kept.end(), other) != entries.kept.end()) continue;
    const bool inUse = std::find(busy.begin(), busy.end(), other) != busy.end();
    if (entries.kept.size() < kResumeCacheEntries || inUse) {
      entries.kept.push_back(other);
    } else {
      entries.evicted.push_back(other);
    }
  }
  return entries;
}

std::string FormatRecentEntries(const std::vector<std::string>& names) { return ToCompactJson(Json(names)) + "\n"; }

std::vector<std::string> ParseRecentEntries(std::string_view text) {
  std::vector<std::string> names;
  try {
    const Json list = Json::parse(text);
    if (!list.is_array()) return {};
    for (const Json& item : list) {
      if (item.is_string() && IsEntryName(item.get<std::string>())) names.push_back(item.get<std::string>());
    }
  } catch (const std::exception&) {
    return {};
  }
  return names;
}
