// The record of the test runtime: one JSON line per call the program makes on it (method,
// arguments, object, thread, COM apartment), written to the file VRH_WV2_RECORD names, and at
// process end the reference count of every object handed out.
#pragma once

#include <windows.h>

#include <nlohmann/json.hpp>

#include <string>

namespace test_runtime {

// One object of the runtime as the program sees it: the references the program holds
// (handed out by a get_ or taken by AddRef) and the releases that found none left.
struct TrackedObject {
  std::string name;  // "controller#1"
  long references = 0;
  int releasesAtZero = 0;
};

// A new object; lives (and is reported) until the process ends.
TrackedObject* Track(const std::string& kind);

// A call of the program on the runtime.
void RecordCall(const std::string& method, const TrackedObject* object, nlohmann::json args = nlohmann::json::object());
// Something the runtime did on its own (an event raised, a completion run, a relay message).
void RecordEvent(const std::string& what, nlohmann::json details = nlohmann::json::object());

// From DllMain when the process ends: every object's count, the exiting thread's apartment.
void RecordProcessEnd();

// "sta", "mainsta", "mta", "neutral" or "none" for the calling thread.
std::string ApartmentName();

}  // namespace test_runtime
