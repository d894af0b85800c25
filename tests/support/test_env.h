// Environment variables set and removed by tests, the same way on every system: the product
// reads them through the platform layer, which sees these changes at once.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// The variable that names the temporary folder first: GetTempPathW reads TMP before TEMP.
#ifdef _WIN32
inline constexpr char kTempFolderVariable[] = "TMP";
#else
inline constexpr char kTempFolderVariable[] = "TMPDIR";
#endif

inline void SetTestEnv(const std::string& name, const std::string& value) {
#ifdef _WIN32
  // An empty value would remove the variable here; tests that need one empty set it apart.
  _putenv_s(name.c_str(), value.c_str());
#else
  setenv(name.c_str(), value.c_str(), 1);
#endif
}

inline void UnsetTestEnv(const std::string& name) {
#ifdef _WIN32
  _putenv_s(name.c_str(), "");
#else
  unsetenv(name.c_str());
#endif
}

// Sets (or, with nothing, removes) a variable for the life of the holder, then puts back
// what was there.
class ScopedTestEnv {
 public:
  ScopedTestEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* previous = std::getenv(name_.c_str())) previous_ = previous;
    if (value) {
      SetTestEnv(name_, *value);
    } else {
      UnsetTestEnv(name_);
    }
  }
  ~ScopedTestEnv() {
    if (previous_) {
      SetTestEnv(name_, *previous_);
    } else {
      UnsetTestEnv(name_);
    }
  }
  ScopedTestEnv(const ScopedTestEnv&) = delete;
  ScopedTestEnv& operator=(const ScopedTestEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};
