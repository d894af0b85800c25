/*
 * Turns calls and events into JSON lines and keeps the list of tracked objects for the final
 * report. One lock covers numbering and writing, so the lines stand in the file in the order of
 * their seq. The file is opened by the first line written; without a path, or if opening fails,
 * recording quietly does nothing. RecordProcessEnd adds the objects' counts as the closing line.
 */
#include "recorder.h"

#include <objbase.h>

#include <map>
#include <mutex>
#include <vector>

#include "not_implemented.h"
#include "wide.h"

namespace test_runtime {

namespace {

struct Record {
  std::mutex mutex;
  HANDLE file = INVALID_HANDLE_VALUE;
  // Set on the first attempt, even a failed one, so the file is not tried again for each line.
  bool opened = false;
  long sequence = 0;
  std::vector<TrackedObject*> objects;  // never freed: reported at process end
  std::map<std::string, int> kinds;
};

// Never destroyed: DllMain reports from it after static destructors may have run.
Record& TheRecord() {
  static Record* record = new Record();
  return *record;
}

// The caller holds the mutex, except possibly at process end. Thread and apartment are those of
// the calling thread, so a line must be written on the thread it describes.
void WriteLine(Record& record, nlohmann::json line) {
  if (!record.opened) {
    record.opened = true;
    const std::wstring path = EnvironmentValue(L"VRH_WV2_RECORD");
    if (!path.empty()) {
      record.file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
  }
  if (record.file == INVALID_HANDLE_VALUE) return;
  line["seq"] = ++record.sequence;
  line["thread"] = GetCurrentThreadId();
  line["apartment"] = ApartmentName();
  // Invalid UTF-8 is replaced; with the default handler dump would throw instead.
  const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  DWORD written = 0;
  WriteFile(record.file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

std::string ApartmentName() {
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  // The call fails on a thread where COM is not initialized.
  if (FAILED(CoGetApartmentType(&type, &qualifier))) return "none";
  switch (type) {
    case APTTYPE_STA:
      return "sta";
    case APTTYPE_MAINSTA:
      return "mainsta";
    case APTTYPE_MTA:
      return "mta";
    case APTTYPE_NA:
      return "neutral";
    default:
      return "none";
  }
}

TrackedObject* Track(const std::string& kind) {
  Record& record = TheRecord();
  std::lock_guard lock(record.mutex);
  auto* object = new TrackedObject();
  // Counts per kind from 1: two Settings and one Controller become Settings#1, Settings#2 and
  // Controller#1.
  object->name = kind + "#" + std::to_string(++record.kinds[kind]);
  record.objects.push_back(object);
  return object;
}

void RecordCall(const std::string& method, const TrackedObject* object, nlohmann::json args) {
  Record& record = TheRecord();
  std::lock_guard lock(record.mutex);
  nlohmann::json line{{"call", method}, {"args", std::move(args)}};
  if (object) line["object"] = object->name;
  WriteLine(record, std::move(line));
}

void RecordEvent(const std::string& what, nlohmann::json details) {
  Record& record = TheRecord();
  std::lock_guard lock(record.mutex);
  WriteLine(record, {{"event", what}, {"details", std::move(details)}});
}

// Only tries the lock and reports either way, because waiting for a thread that has already ended
// would hang the exit.
void RecordProcessEnd() {
  Record& record = TheRecord();
  // Other threads have been ended by now; one of them may have died holding the lock.
  std::unique_lock lock(record.mutex, std::try_to_lock);
  nlohmann::json objects = nlohmann::json::array();
  for (const TrackedObject* object : record.objects) {
    objects.push_back(
        {{"name", object->name}, {"references", object->references}, {"releasesAtZero", object->releasesAtZero}});
  }
  WriteLine(record, {{"event", "processEnd"}, {"objects", std::move(objects)}});
  if (record.file != INVALID_HANDLE_VALUE) FlushFileBuffers(record.file);
}

// Only the method's name is known here, so the line carries no object.
HRESULT NotImplemented(const char* method) {
  RecordCall(method, nullptr, {{"notImplemented", true}});
  return E_NOTIMPL;
}

}  // namespace test_runtime
