// A scripted HTTP client layer and file for unit tests: each call takes its outcome from the
// script and is recorded.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/http_client.h"
#include "platform/writable_file.h"

// Stands in for the platform's HTTP session, connection and request, and for a writable file, so
// the code under test runs without network or disk. A session makes connections and a connection
// makes requests, and they hold references to the same HttpScript and HttpLog, which must outlive
// them. Calls use up the script's queues and add to the log, so a second request goes on in the
// script where the first stopped. FakeWritableFile keeps its bytes and flags in a FileLog in the
// same way, so a test can still read them once the file object is gone.
struct HttpScript {
  // Outcomes of successive Send and ReceiveResponse calls (over all requests); 0 once empty.
  std::deque<uint32_t> sendResults;
  std::deque<uint32_t> receiveResults;
  // When not 0, OpenRequest returns null with this error and logs no request.
  uint32_t openRequestError = 0;
  uint32_t addHeadersError = 0;
  uint32_t status = 200;
  // Left unset, it stands for a response that states no length.
  std::optional<uint64_t> contentLength;
  // What successive QueryDataAvailable calls report; body bytes are generated to match.
  std::deque<size_t> available;
  // Error of the QueryDataAvailable call that finds the list empty (0: the end of the body).
  uint32_t endError = 0;
  // Error for the ReadData call with this index (counted from 0), when set.
  std::optional<size_t> failingRead;
  uint32_t readError = 12030;
};

struct HttpLog {
  std::mutex mutex;
  std::vector<std::string> userAgents;
  std::vector<std::pair<std::string, uint16_t>> connects;
  struct Opened {
    std::string method;
    std::string path;
    bool secure = false;
    std::string headers;
    platform::HttpTimeouts timeouts;
    bool timeoutsSet = false;
  };
  // Request objects refer to their entry by index, because push_back may move the entries and
  // would leave a pointer dangling.
  std::vector<Opened> requests;
  int sends = 0;
  int receives = 0;
  std::vector<size_t> readSizes;  // bytes asked for by each ReadData
  std::string body;               // every byte handed out

  // Call it only when no request opened earlier is still in use, since such a request would index
  // into the emptied list. The read count and the generated bytes start over as well, so
  // failingRead counts from 0 again.
  void Clear() {
    userAgents.clear();
    connects.clear();
    requests.clear();
    sends = receives = 0;
    readSizes.clear();
    body.clear();
  }
};

class FakeHttpRequest final : public platform::HttpRequest {
 public:
  FakeHttpRequest(HttpScript& script, HttpLog& log, size_t index) : script_(script), log_(log), index_(index) {}
  void SetTimeouts(const platform::HttpTimeouts& timeouts) override {
    log_.requests[index_].timeouts = timeouts;
    log_.requests[index_].timeoutsSet = true;
  }
  ErrorValue AddHeaders(std::string_view lines) override {
    log_.requests[index_].headers += std::string(lines);
    return platform::HttpError(script_.addHeadersError);
  }
  ErrorValue Send(std::string_view) override {
    ++log_.sends;
    return Take(script_.sendResults);
  }
  ErrorValue ReceiveResponse() override {
    ++log_.receives;
    return Take(script_.receiveResults);
  }
  void SetFollowRedirects(bool) override {}
  void SetCancelFlag(const std::atomic<bool>*) override {}
  uint32_t StatusCode() const override { return script_.status; }
  std::optional<uint64_t> ContentLength() const override { return script_.contentLength; }
  // The scripted answers carry no other headers.
  std::optional<std::string> ResponseHeader(std::string_view) const override { return std::nullopt; }
  ErrorValue ReadBlock(void* buffer, size_t size, size_t& read) override {
    return platform::ReadBlockByCopy(*this, buffer, size, read);
  }
  ErrorValue QueryDataAvailable(size_t& available) override {
    if (pending_ > 0) {
      available = pending_;
      return {};
    }
    if (script_.available.empty()) {
      available = 0;
      return platform::HttpError(script_.endError);
    }
    pending_ = available = script_.available.front();
    script_.available.pop_front();
    return {};
  }
  ErrorValue ReadData(void* buffer, size_t size, size_t& read) override {
    const size_t index = log_.readSizes.size();
    log_.readSizes.push_back(size);
    read = 0;
    if (script_.failingRead && *script_.failingRead == index) return platform::HttpError(script_.readError);
    read = std::min(size, pending_);
    for (size_t i = 0; i < read; ++i) {
      static_cast<char*>(buffer)[i] = static_cast<char>('a' + (log_.body.size() % 26));
      log_.body.push_back(static_cast<char*>(buffer)[i]);
    }
    pending_ -= read;
    return {};
  }

 private:
  static ErrorValue Take(std::deque<uint32_t>& results) {
    if (results.empty()) return {};
    const uint32_t result = results.front();
    results.pop_front();
    return platform::HttpError(result);
  }
  HttpScript& script_;
  HttpLog& log_;
  size_t index_;
  size_t pending_ = 0;
};

class FakeHttpConnection final : public platform::HttpConnection {
 public:
  FakeHttpConnection(HttpScript& script, HttpLog& log) : script_(script), log_(log) {}
  std::unique_ptr<platform::HttpRequest> OpenRequest(const std::string& method, const std::string& path, bool secure,
                                                     ErrorValue& error) override {
    error = platform::HttpError(script_.openRequestError);
    if (!error.ok()) return nullptr;
    log_.requests.push_back({method, path, secure, "", {}, false});
    return std::make_unique<FakeHttpRequest>(script_, log_, log_.requests.size() - 1);
  }

 private:
  HttpScript& script_;
  HttpLog& log_;
};

class FakeHttpSession final : public platform::HttpSession {
 public:
  FakeHttpSession(HttpScript& script, HttpLog& log) : script_(script), log_(log) {}
  std::unique_ptr<platform::HttpConnection> Connect(const std::string& host, uint16_t port,
                                                    ErrorValue& error) override {
    error = {};
    log_.connects.emplace_back(host, port);
    return std::make_unique<FakeHttpConnection>(script_, log_);
  }

 private:
  HttpScript& script_;
  HttpLog& log_;
};

// A file kept in memory; records whether it was kept.
struct FileLog {
  std::string path;
  std::string data;
  bool created = false;
  bool closed = false;
  bool kept = false;
  bool destroyed = false;
  uint32_t keepError = 0;  // what Keep answers (2: the folder has gone)
};

class FakeWritableFile final : public platform::WritableFile {
 public:
  FakeWritableFile(FileLog& log, uint32_t failAfterBytesError, size_t failAfterBytes)
      : log_(log), error_(failAfterBytesError), limit_(failAfterBytes) {}
  ~FakeWritableFile() override { log_.destroyed = true; }
  ErrorValue Write(const void* data, size_t size) override {
    if (error_ != 0 && log_.data.size() + size > limit_) return SystemError(error_);
    log_.data.append(static_cast<const char*>(data), size);
    return {};
  }
  ErrorValue WriteAt(uint64_t offset, const void* data, size_t size) override {
    if (log_.data.size() < offset + size) log_.data.resize(offset + size);
    log_.data.replace(offset, size, static_cast<const char*>(data), size);
    return {};
  }
  ErrorValue ReadAt(uint64_t offset, void* buffer, size_t size, size_t& read) override {
    read = offset < log_.data.size() ? std::min<size_t>(size, log_.data.size() - offset) : 0;
    if (read > 0) std::memcpy(buffer, log_.data.data() + offset, read);
    return {};
  }
  ErrorValue Close() override {
    log_.closed = true;
    return {};
  }
  ErrorValue Keep() override {
    log_.kept = log_.keepError == 0;
    return SystemError(log_.keepError);
  }

 private:
  FileLog& log_;
  uint32_t error_;
  size_t limit_;
};
