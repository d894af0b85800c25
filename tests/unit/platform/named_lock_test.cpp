/*
 * Exercises a lock that is identified by name and held for the lifetime of a NamedLock object,
 * within one process and across forked ones. The fixture points XDG_RUNTIME_DIR at a fresh folder,
 * and the locks and NamedLockFolder work from there. The later tests cover which names are refused
 * and which folder is chosen when the variable is unset.
 */
#include "platform/named_lock.h"
#include "platform/linux/named_lock_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using Status = platform::NamedLock::Status;

// Every test gets its own runtime folder, so lock names never meet those of a running copy.
class NamedLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it cannot be a pointer to a literal.
    char pattern[] = "/tmp/vrh-lock-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    runtime_ = pattern;
    const char* previous = std::getenv("XDG_RUNTIME_DIR");
    // Copied now, because the setenv below may invalidate the pointer getenv returned.
    if (previous) previous_ = previous;
    hadPrevious_ = previous != nullptr;
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override {
    if (hadPrevious_) {
      setenv("XDG_RUNTIME_DIR", previous_.c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    std::filesystem::remove_all(runtime_);
  }

  std::string runtime_;
  std::string previous_;
  // Tells a variable that was set but empty from one that was not set, so TearDown can restore
  // either state.
  bool hadPrevious_ = false;
};

TEST_F(NamedLockTest, SecondHolderSeesTheLockUntilTheFirstLetsGo) {
  {
    platform::NamedLock first("guard-a");
    EXPECT_EQ(first.status(), Status::kCreated);
    platform::NamedLock second("guard-a");
    EXPECT_EQ(second.status(), Status::kAlreadyExists);
    platform::NamedLock other("guard-b");
    EXPECT_EQ(other.status(), Status::kCreated);
  }
  // All three locks above ended with their scope, so the name is free again.
  platform::NamedLock again("guard-a");
  EXPECT_EQ(again.status(), Status::kCreated);
}

TEST_F(NamedLockTest, ProbeLeavesNoLockBehind) {
  { platform::NamedLock probe("setup-guard"); }
  platform::NamedLock next("setup-guard");
  EXPECT_EQ(next.status(), Status::kCreated);
}

TEST_F(NamedLockTest, LockOfAKilledHolderDoesNotBlock) {
  // The pipe carries one byte from the child once it has tried the lock. The parent's read blocks
  // until then, so the parent cannot test the name too early.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::NamedLock held("crash-guard");
    const char state = held.status() == Status::kCreated ? 'y' : 'n';
    (void)!write(ready[1], &state, 1);
    // Keeps the lock held until SIGKILL arrives. No destructor runs then, so the release has to
    // come from the system closing the dead process's descriptors.
    pause();
    _exit(0);
  }
  char state = 0;
  ASSERT_EQ(read(ready[0], &state, 1), 1);
  ASSERT_EQ(state, 'y');
  {
    platform::NamedLock whileHeld("crash-guard");
    EXPECT_EQ(whileHeld.status(), Status::kAlreadyExists);
  }
  kill(child, SIGKILL);
  // Waits until the child is really gone; kill alone returns before its descriptors are sure to be
  // closed.
  waitpid(child, nullptr, 0);
  platform::NamedLock after("crash-guard");
  EXPECT_EQ(after.status(), Status::kCreated);
  close(ready[0]);
  close(ready[1]);
}

TEST_F(NamedLockTest, LockIsNotInheritedByChildProgramsAndItsFolderIsPrivate) {
  platform::NamedLock held("exec-guard");
  ASSERT_EQ(held.status(), Status::kCreated);
  // A started program (the installer) must not keep the guard: the descriptor closes on exec.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The shell prints what its open descriptors point to and exits with 1 if one mentions the
    // lock's name. A failed execl gives 2, so 0 alone means the descriptor was closed.
    execl("/bin/sh", "sh", "-c", "for f in /proc/self/fd/*; do readlink \"$f\"; done | grep -q exec-guard && exit 1; exit 0",
          static_cast<char*>(nullptr));
    _exit(2);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  struct stat info {};
  ASSERT_EQ(stat(platform::NamedLockFolder().c_str(), &info), 0);
  // The mask removes the file type bits; what remains must give access to the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(NamedLockTest, NamesThatAreNotPlainFailWithoutHolding) {
  // A name has to be a single path component. These report kFailed, not kAlreadyExists, so a
  // caller can tell a bad name from a held lock.
  for (const char* name : {"", ".", "..", "a/b", "../escape"}) {
    platform::NamedLock lock(name);
    EXPECT_EQ(lock.status(), Status::kFailed) << name;
  }
}

TEST_F(NamedLockTest, ForeignFolderInThePlaceOfTheLockFolderFails) {
  // A link where the lock folder should be is not followed.
  ASSERT_EQ(symlink("/tmp", (runtime_ + "/vornhal").c_str()), 0);
  platform::NamedLock lock("guard");
  EXPECT_EQ(lock.status(), Status::kFailed);
}

}  // namespace

namespace {

TEST_F(NamedLockTest, WithoutTheRuntimeVariableTheUsersRuntimeFolderIsStillFound) {
  // Stands in for the folder that holds one runtime folder per user id; for user 1000 the expected
  // result is run-user/1000/vornhal.
  const std::string runUser = runtime_ + "/run-user";
  const std::string own = runUser + "/" + std::to_string(geteuid());
  std::filesystem::create_directories(own);
  unsetenv("XDG_RUNTIME_DIR");
  const char* tmp = std::getenv("TMPDIR");
  // The user id is part of the name because the temporary folder is shared between users.
  const std::string fallback = std::string(tmp && *tmp ? tmp : "/tmp") + "/vornhal-locks-" + std::to_string(geteuid());
  EXPECT_EQ(platform::NamedLockFolder(runUser), own + "/vornhal");
  // The same user with the variable set meets the same folder.
  setenv("XDG_RUNTIME_DIR", own.c_str(), 1);
  EXPECT_EQ(platform::NamedLockFolder(runUser), own + "/vornhal");
  unsetenv("XDG_RUNTIME_DIR");

  // Only a real folder of this user counts; else the private folder under the temporary one.
  std::filesystem::remove(own);
  EXPECT_EQ(platform::NamedLockFolder(runUser), fallback);
  // The link leads to a folder this user owns, so it is the link itself that is refused, not the
  // owner of its target.
  std::filesystem::create_directory_symlink(runtime_, own);
  EXPECT_EQ(platform::NamedLockFolder(runUser), fallback);
  std::filesystem::remove(own);
  // Giving a folder to another user needs root, so other users skip this case.
  if (geteuid() == 0) {
    std::filesystem::create_directory(own);
    ASSERT_EQ(chown(own.c_str(), 54321, 54321), 0);
    EXPECT_EQ(platform::NamedLockFolder(runUser), fallback);
  }
}

}  // namespace
