// The servers that answered "too busy" (429 or 503) during this run of the program: they get
// the one request a download needs, no parts over further connections.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

class BusyHosts {
 public:
  void Add(const std::string& host, uint16_t port) {
    std::lock_guard lock(mutex_);
    hosts_.insert(Key(host, port));
  }
  bool Has(const std::string& host, uint16_t port) const {
    std::lock_guard lock(mutex_);
    return hosts_.count(Key(host, port)) != 0;
  }
  // The statuses that put a host here.
  static bool IsBusyStatus(uint32_t status) { return status == 429 || status == 503; }

 private:
  static std::string Key(const std::string& host, uint16_t port) { return host + ":" + std::to_string(port); }
  mutable std::mutex mutex_;
  std::set<std::string> hosts_;  // under mutex_
};
