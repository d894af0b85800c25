// The check every downloaded archive passes before it is reported: the installer that is
// started later comes out of it. Shared by the direct and the background transfer.
#pragma once

#include <cstdint>
#include <string>

#include "base/json_text.h"
#include "bridge/action_result.h"

// Reads the optional "sha256" member of fetchDownloadConfig into expected (lower case, or
// empty when absent). False with a message when it is present but not 64 hexadecimal digits.
bool ReadExpectedSha256(const Json& fetchDownloadConfig, std::string& expected, std::string& problem);

// Compares the digest of the finished file at path with expected. On a mismatch the file is
// deleted, record gets result 23 and a message, and false is returned. With no expected digest
// the archive is kept and a Warn line says it was not verified.
bool AcceptArchiveDigest(const std::string& expected, const std::string& actualHex, const std::string& path,
                         ActionResult& record);

// The same for a file already on disk: hashes it first (a read failure fails the check with
// the read error as result).
bool AcceptArchiveFile(const std::string& expected, const std::string& path, ActionResult& record);
