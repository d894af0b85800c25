#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/command_line_words.h"
#include "platform/linux/errno_codes.h"
#include "platform/process.h"

extern char** environ;

namespace platform {

PathState QueryPath(const std::string& path, ErrorValue& error) {
  error = {};
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) return PathState::kPresent;
  if (errno == ENOENT || errno == ENOTDIR) return PathState::kMissing;
  error = ErrorFromErrno(errno);
  return PathState::kUnknown;
}

namespace {

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  int status = posix_spawn_file_actions_init(&actions);
  ~SpawnActions() {
    if (status == 0) posix_spawn_file_actions_destroy(&actions);
  }
};

struct SpawnAttributes {
  posix_spawnattr_t attributes;
  int status = posix_spawnattr_init(&attributes);
  ~SpawnAttributes() {
    if (status == 0) posix_spawnattr_destroy(&attributes);
  }
};

// Our environment without the named variables; the pointers stay valid while environ does.
std::vector<char*> EnvironmentWithout(const std::vector<std::string>& withheld) {
  std::vector<char*> kept;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool drop = false;
    for (const std::string& hidden : withheld) drop = drop || name == hidden;
    if (!drop) kept.push_back(*entry);
  }
  kept.push_back(nullptr);
  return kept;
}

}  // namespace

ChildProcess::~ChildProcess() {
  uint32_t ignored = 0;
  if (child_ > 0) Wait(ignored);
}

ErrorValue ChildProcess::Start(const std::string& program, const std::string& argumentText,
                               const std::string& workingFolder, const std::vector<std::string>& withheld) {
  if (child_ > 0) return ErrorFromErrno(EBUSY);
  SpawnActions actions;
  SpawnAttributes attributes;
  if (actions.status != 0) return ErrorFromErrno(actions.status);
  if (attributes.status != 0) return ErrorFromErrno(attributes.status);

  // Only the three standard descriptors reach the child, and its standard output must not mix
  // with ours (the stdio front end speaks on it).
  int status = posix_spawn_file_actions_addopen(&actions.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (status == 0) status = posix_spawn_file_actions_adddup2(&actions.actions, STDERR_FILENO, STDOUT_FILENO);
  if (status == 0) status = posix_spawn_file_actions_addclosefrom_np(&actions.actions, STDERR_FILENO + 1);
  if (status == 0 && !workingFolder.empty()) {
    status = posix_spawn_file_actions_addchdir_np(&actions.actions, workingFolder.c_str());
  }
  if (status != 0) return ErrorFromErrno(status);

  // The child starts with default signal handling and nothing blocked, whatever we ignore.
  sigset_t defaults;
  sigset_t none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes.attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes.attributes, &none);
  posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  const std::vector<std::string> arguments = SplitCommandLineWords(argumentText);
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // The child enters its working folder before it starts the program, so a relative program
  // path is named from our folder, where it was found.
  std::string programPath = program;
  if (!workingFolder.empty() && !program.empty() && program.front() != '/') {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(program, error);
    if (error) return ErrorFromErrno(error.value());
    programPath = absolute.string();
  }

  // With SIGCHLD ignored (a setting inherited from whoever started us) the system reaps every
  // child itself and its exit status is lost: take the default back, for the child as well.
  struct sigaction childSignal {};
  if (sigaction(SIGCHLD, nullptr, &childSignal) == 0 && !(childSignal.sa_flags & SA_SIGINFO) &&
      childSignal.sa_handler == SIG_IGN) {
    childSignal.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &childSignal, nullptr);
  }

  std::vector<char*> environment = EnvironmentWithout(withheld);
  pid_t pid = -1;
  status = posix_spawn(&pid, programPath.c_str(), &actions.actions, &attributes.attributes, argv.data(),
                       environment.data());
  if (status != 0) return ErrorFromErrno(status);
  child_ = pid;
  return {};
}

bool ChildProcess::Wait(uint32_t& exitCode) {
  if (child_ <= 0) return false;
  int waitStatus = 0;
  pid_t result;
  do {
    result = waitpid(static_cast<pid_t>(child_), &waitStatus, 0);
  } while (result < 0 && errno == EINTR);
  child_ = 0;
  if (result < 0) return false;
  if (WIFEXITED(waitStatus)) {
    exitCode = static_cast<uint32_t>(WEXITSTATUS(waitStatus));
  } else if (WIFSIGNALED(waitStatus)) {
    exitCode = 128u + static_cast<uint32_t>(WTERMSIG(waitStatus));
  } else {
    exitCode = 0;
  }
  return true;
}

}  // namespace platform
