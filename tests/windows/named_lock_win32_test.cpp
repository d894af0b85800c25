#include <gtest/gtest.h>

#include <windows.h>

#include "platform/named_lock.h"
#include "platform/system.h"

namespace {

using Status = platform::NamedLock::Status;

std::string FreshName() { return "vrh-test-lock-" + platform::NewGuidText(); }

TEST(NamedLockWin32, SecondHolderSeesTheMutexAlreadyExisting) {
  const std::string name = FreshName();
  const platform::NamedLock first(name);
  ASSERT_EQ(first.status(), Status::kCreated);

  const platform::NamedLock second(name);
  EXPECT_EQ(second.status(), Status::kAlreadyExists);

  // The system's own answer for the same name, as another process would get it.
  const std::wstring wide(name.begin(), name.end());
  HANDLE other = CreateMutexW(nullptr, TRUE, wide.c_str());
  const DWORD error = GetLastError();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(error, 183u);
  CloseHandle(other);
}

TEST(NamedLockWin32, ReleasedWithItsHolderAndAProbeLeavesNothingBehind) {
  const std::string name = FreshName();
  { const platform::NamedLock probe(name); ASSERT_EQ(probe.status(), Status::kCreated); }
  { const platform::NamedLock again(name); EXPECT_EQ(again.status(), Status::kCreated); }
}

TEST(NamedLockWin32, NamesTheSystemRefusesHoldNothing) {
  // An empty name would make an unnamed mutex; a "\" outside a namespace prefix is no name.
  for (const char* name : {"", "no\\such\\namespace"}) {
    const platform::NamedLock lock(name);
    EXPECT_EQ(lock.status(), Status::kFailed) << name;
  }
}

}  // namespace
