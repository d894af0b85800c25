// Sending a direct download's request until its answer's headers are in, retrying failures
// with a transient cause after growing pauses.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "download/download_engine.h"
#include "platform/http_client.h"

// Opens a fresh request like the one that failed; null with error set when it cannot.
using RequestOpener = std::function<std::unique_ptr<platform::HttpRequest>(ErrorValue& error)>;

// A failed receive reopens the request, a failed send goes out again on the same one.
// answered hears of every attempt's end (true: it failed); sent is when the last attempt went
// out. 0, the error that ended it, or kResultCancelled.
uint32_t SendWithRetries(std::unique_ptr<platform::HttpRequest>& request, const RequestOpener& open,
                         const std::function<void(bool failed)>& answered, const DownloadDependencies& dependencies,
                         const std::atomic<bool>& cancel, std::chrono::steady_clock::time_point& sent);
