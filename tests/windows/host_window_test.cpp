// The Win32 host window's queue under the shared window procedure, with a fake web view: what
// a worker posts runs in order once the view exists, and every script is freed on every path.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "shell/setup_web_view.h"
#include "platform/desktop.h"
#include "platform/windows/host_window_win32.h"
#include "shell/window_proc.h"
#include "tests/support/fake_host_window.h"

// Scripts in these tests are kScriptLength characters long, a size nothing else allocates, so
// the blocks of that size still alive are exactly the scripts (and copies) not yet freed.
namespace {
// Long enough that the text cannot sit inside the string object itself, so each script has a heap
// block of its own.
constexpr size_t kScriptLength = 7777;
// The largest batch in these tests is 200 scripts, 50 to 249, so there is ample room for copies.
constexpr size_t kTrackedSlots = 4096;
std::mutex g_blocksMutex;
void* g_scriptBlocks[kTrackedSlots];  // plain slots: tracking must not allocate

// Counts the occupied slots. The result is steady only while no other thread is making or freeing
// scripts, so the tests join their workers first.
size_t LiveScripts() {
  std::lock_guard lock(g_blocksMutex);
  size_t live = 0;
  for (void* block : g_scriptBlocks) live += block != nullptr;
  return live;
}
}  // namespace

// Replaces the global operator for the whole test program. Nothing may allocate while the lock is
// held: the nested call could try to take the same mutex again and hang.
void* operator new(size_t size) {
  void* block = std::malloc(size ? size : 1);
  if (!block) throw std::bad_alloc();
  // A string needs one more byte than its length for the terminator, so the size watched for is
  // 7777 + 1 = 7778.
  if (size == kScriptLength + 1) {
    std::lock_guard lock(g_blocksMutex);
    for (void*& slot : g_scriptBlocks) {
      if (!slot) {
        slot = block;
        break;
      }
    }
  }
  return block;
}
void operator delete(void* block) noexcept {
  if (!block) return;
  {
    std::lock_guard lock(g_blocksMutex);
    for (void*& slot : g_scriptBlocks) {
      // The slot is cleared before the block is freed. The other way round, another thread could
      // be given the same address and record it, and this loop would then wipe that new entry.
      if (slot == block) slot = nullptr;
    }
  }
  std::free(block);
}
// The compiler may call the form with a size, so it is sent through the same tracking.
void operator delete(void* block, size_t) noexcept { operator delete(block); }

namespace {

std::unique_ptr<std::string> Script(int number) {
  std::string text = "run(" + std::to_string(number) + ");";
  // Pads with spaces after the statement: run(7); is 7 characters and gets 7770 spaces, which do
  // not change what the script does.
  text.resize(kScriptLength, ' ');
  return std::make_unique<std::string>(std::move(text));
}

// Runs the window's queue until it is empty.
void Pump() {
  MSG message{};
  // Takes messages for any window of the calling thread and returns as soon as there are none, so
  // it must run on the thread that created the window.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

class HostWindowTest : public ::testing::Test {
 protected:
  HWND OwnHandle() const {
    auto* win32 = dynamic_cast<platform::Win32HostWindow*>(window.get());
    return win32 ? win32->Handle() : nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(platform::StartWindowing());
    window = platform::CreateHostWindow({520, 420, ""});
    ASSERT_NE(window, nullptr);
    host = std::make_unique<SetupWebView>();
    host->hwnd = window.get();
    platform::HostWindow* raw = window.get();
    SetupWebView* shared = host.get();
    window->SetProcedure([raw, shared](unsigned message, std::unique_ptr<std::string> script) {
      HostWindowProcedure(*shared, *raw, message, std::move(script));
    });
  }
  void TearDown() override {
    host.reset();
    window.reset();
    Pump();
  }

  // Posts scripts first..last from a worker thread and waits for it.
  void PostFromWorker(int first, int last) {
    std::thread worker([this, first, last] {
      for (int i = first; i <= last; ++i) EXPECT_TRUE(window->Post(platform::kMsgExecuteScript, Script(i)));
    });
    // Pump stops at the first empty queue, so all the posts must be in before it starts.
    worker.join();
  }

  std::unique_ptr<platform::HostWindow> window;
  std::unique_ptr<SetupWebView> host;
};

TEST_F(HostWindowTest, WorkerScriptsAreDroppedBeforeTheViewAndRunInOrderAfter) {
  PostFromWorker(0, 49);
  Pump();
  EXPECT_EQ(LiveScripts(), 0u) << "scripts that reached no view must be freed";

  auto view = std::make_unique<FakeWebView>();
  FakeWebView* fake = view.get();
  host->webView = std::move(view);
  PostFromWorker(50, 249);
  Pump();
  ASSERT_EQ(fake->scripts_.size(), 200u);
  // The first 50 scripts were dropped, so entry 0 must be run(50) and entry 199 run(249).
  for (int i = 0; i < 200; ++i) EXPECT_EQ(fake->scripts_[i].rfind("run(" + std::to_string(50 + i) + ");", 0), 0u);
  // The fake view keeps the scripts it ran. They must go before the count, which would otherwise
  // include them.
  fake->scripts_.clear();
  EXPECT_EQ(LiveScripts(), 0u);
}

TEST_F(HostWindowTest, ScriptsStillQueuedOrPostedAfterTheWindowWentAreFreed) {
  host->webView = std::make_unique<FakeWebView>();
  auto* fake = static_cast<FakeWebView*>(host->webView.get());
  // This test's own window: the program's tests may show windows of the same class meanwhile.
  HWND hwnd = OwnHandle();
  // A script message some other program posts carries nothing and takes nothing of ours.
  PostMessageW(hwnd, platform::kMsgExecuteScript, 0x1234, 0);
  PostFromWorker(0, 19);
  Pump();
  ASSERT_EQ(fake->scripts_.size(), 20u);
  fake->scripts_.clear();

  PostFromWorker(20, 39);  // queued, and the window goes before they are taken
  window->Destroy();
  Pump();
  EXPECT_TRUE(fake->scripts_.empty());
  EXPECT_EQ(LiveScripts(), 0u);

  std::thread late([this] { EXPECT_FALSE(window->Post(platform::kMsgExecuteScript, Script(99))); });
  late.join();
  EXPECT_EQ(LiveScripts(), 0u);
}

TEST_F(HostWindowTest, DelayedPostFromAWorkerArrivesAfterItsDelay) {
  std::vector<unsigned> seen;
  platform::HostWindow* raw = window.get();
  // Replaces the shared procedure with one that just records the message numbers, so the delayed
  // message sets nothing else off.
  window->SetProcedure([&seen](unsigned message, std::unique_ptr<std::string>) { seen.push_back(message); });
  const ULONGLONG start = GetTickCount64();
  std::thread worker([raw] { EXPECT_TRUE(raw->PostDelayed(platform::kMsgCloseAgain, 200)); });
  worker.join();
  MSG message{};
  // The loop polls because the message is not there yet. The 5000 ms limit turns a lost message
  // into a failed check and not a hang.
  while (seen.empty() && GetTickCount64() - start < 5000) {
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageW(&message);
    } else {
      Sleep(5);
    }
  }
  ASSERT_EQ(seen, std::vector<unsigned>{platform::kMsgCloseAgain});
  // The tick count moves in steps of several milliseconds, so 190 is accepted for a delay of 200.
  EXPECT_GE(GetTickCount64() - start, 190u);
}

TEST_F(HostWindowTest, EveryMessageTheFrontEndPostsReachesItsProcedure) {
  std::vector<unsigned> seen;
  window->SetProcedure([&seen](unsigned message, std::unique_ptr<std::string>) { seen.push_back(message); });
  // The shell's own numbers (the close deadline, the page loaded) and any other of its range.
  const std::vector<unsigned> posted{platform::kMsgCloseAgain, 1128, 1129, WM_USER, WM_APP - 1};
  for (unsigned message : posted) ASSERT_TRUE(window->Post(message));
  Pump();
  EXPECT_EQ(seen, posted);
}

TEST_F(HostWindowTest, CloseButtonAsksThePageAndHideShowMinimiseWorkFromAnyThread) {
  auto view = std::make_unique<FakeWebView>();
  FakeWebView* fake = view.get();
  host->webView = std::move(view);
  // This test's own window: the program's tests may show windows of the same class meanwhile.
  HWND hwnd = OwnHandle();
  ASSERT_NE(hwnd, nullptr);
  window->Show();
  EXPECT_TRUE(IsWindowVisible(hwnd));

  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  Pump();
  EXPECT_TRUE(IsWindow(hwnd)) << "the close button only asks the page";
  ASSERT_EQ(fake->scripts_.size(), 1u);
  EXPECT_EQ(fake->scripts_[0], "window.requestClose && window.requestClose('{}');");

  std::thread worker([this] { window->Hide(); });
  worker.join();
  Pump();
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_FALSE(window->IsVisible());
  std::thread shower([this] { window->Show(); });
  shower.join();
  Pump();
  EXPECT_TRUE(IsWindowVisible(hwnd));
  window->Minimize();
  EXPECT_TRUE(IsIconic(hwnd));

  window->Post(platform::kMsgHostDestroy);
  EXPECT_EQ(window->RunLoop(), 0) << "the destroy ends the loop with 0";
  EXPECT_FALSE(IsWindow(hwnd));
}

}  // namespace
