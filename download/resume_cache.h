// The rules of resuming a direct download that stopped unfinished, kept free of files and
// sockets: which archive a partial file belongs to, the record of the server's version of it,
// where the next request starts and what its answer allows, and which entries the bounded
// cache keeps. resume_store.h applies them to the cache folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "download/answer_checks.h"

// How many archives the cache holds at most: the one being fetched and the one before it.
inline constexpr size_t kResumeCacheEntries = 2;

// Which archive a partial file holds: the URL without its query or fragment (a pre-signed
// URL's signature changes with every link handed out) and the expected SHA-256 (empty when
// none is set).
std::string ResumeKeyText(std::string_view url, std::string_view expectedSha256);

// The file-name stem of an entry: the first 32 hexadecimal digits of its key text's SHA-256
// (empty when no digest can be made).
std::string ResumeEntryName(std::string_view keyText);

// What an earlier run learnt about the file on the server, saved beside its partial file.
struct ResumeRecord {
  std::string keyText;
  std::optional<std::string> etag;
  std::optional<std::string> lastModified;
  uint64_t size = 0;  // the whole file's length
};
std::string FormatResumeRecord(const ResumeRecord& record);
// None for anything but a whole record of this form (a torn or foreign file starts over).
std::optional<ResumeRecord> ParseResumeRecord(std::string_view text);

// The record a first answer (a 200 for the whole file) allows: none without a length or a
// validator a later request can be asked with.
std::optional<ResumeRecord> RecordOfAnswer(const std::string& keyText, const AnswerHeaders& answer);

// Where the next request starts: offset 0 is the whole file.
struct ResumePlan {
  uint64_t offset = 0;
  std::string validator;  // the If-Range value when offset is not 0
};
// From the record (none when missing or torn) and the partial file's length.
ResumePlan PlanResume(const std::optional<ResumeRecord>& record, std::string_view keyText, uint64_t partialBytes);
// A partial file as long as the recorded file: the run stopped after the last byte, before the
// file took the archive's name. With an expected digest it is checked without asking the server.
bool PartialIsWhole(const std::optional<ResumeRecord>& record, std::string_view keyText, uint64_t partialBytes);
// "Range: bytes=<offset>-\r\nIf-Range: <validator>\r\n".
std::string ResumeRequestHeaders(const ResumePlan& plan);

// What the answer to a resumed request lets the download do.
struct ResumeAnswer {
  enum class Verdict {
    Resume,     // the rest of the same file: append it to the partial file
    ReadWhole,  // a 200: the file changed (or ranges are not served): this answer is the whole file
    StartOver,  // a part that cannot be appended: drop the partial, ask for the whole file
    Fail,       // an error answer; error and message say why, the partial stays for later
  };
  Verdict verdict = Verdict::StartOver;
  uint32_t error = 0;
  std::string message;
};
ResumeAnswer JudgeResumeAnswer(const AnswerHeaders& answer, const ResumeRecord& record, uint64_t offset);

// The cache's entries, newest first, after name is used: kept (at most kResumeCacheEntries)
// and evicted (to be removed). Entries in busy (claimed by a download still running) are never
// evicted.
struct RecentEntries {
  std::vector<std::string> kept;
  std::vector<std::string> evicted;
};
RecentEntries UseEntry(const std::vector<std::string>& recent, const std::string& name,
                       const std::vector<std::string>& busy = {});
std::string FormatRecentEntries(const std::vector<std::string>& names);
// Names only of the entry form; a torn list gives what it holds whole, or nothing.
std::vector<std::string> ParseRecentEntries(std::string_view text);
