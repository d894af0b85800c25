// The BITS transfer service against the local servers of net_servers.py.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/transfer_service.h"
#include "platform/windows/wide_text.h"
#include "tests/windows/test_servers.h"
#include "tests/windows/under_wine.h"

namespace {

using namespace std::chrono_literals;
using platform::TransferJob;

// A fresh folder under the temporary folder, removed with what is left in it.
class WorkFolder {
 public:
  // GetTempPathW's result ends in a backslash, so the name is appended directly. The process id
  // separates runs and the counter separates folders within one run, as in "vrh-bits-4120-0".
  WorkFolder() {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    path_ = platform::WideToUtf8(temp) + "vrh-bits-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(counter_++);
    CreateDirectoryW(platform::Utf8ToWide(path_).c_str(), nullptr);
  }
  // Names returns a finished list, so its search handle is closed before the first delete.
  // RemoveDirectoryW takes only an empty folder and subfolders are not descended into, so tests
  // should keep their files directly in it.
  ~WorkFolder() {
    for (const std::string& name : Names()) DeleteFileW(platform::Utf8ToWide(path_ + "\\" + name).c_str());
    RemoveDirectoryW(platform::Utf8ToWide(path_).c_str());
  }
  std::string File(const std::string& name) const { return path_ + "\\" + name; }
  // Lists what is really on disk, which lets tests notice temporary files left beside a download.
  // A search that cannot start gives an empty list.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(platform::Utf8ToWide(path_ + "\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
      const std::wstring name = found.cFileName;
      // These two entries stand for the folder and its parent; keeping them would make an empty
      // folder look occupied.
      if (name != L"." && name != L"..") names.push_back(platform::WideToUtf8(name));
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return names;
  }

 private:
  static inline int counter_ = 0;
  std::string path_;
};

std::string ReadFile(const std::string& path) {
  // Binary mode keeps line ends as they were downloaded. A file that cannot be opened reads as an
  // empty string.
  std::ifstream in(platform::Utf8ToWide(path).c_str(), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class BitsTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_SERVERS();
    const int32_t created = HresultOf(platform::CreateTransferService(service_));
    ASSERT_EQ(created, 0) << (RunningUnderWine() && static_cast<uint32_t>(created) == 0x800706BAu
                                  ? "the Wine service died after an earlier cancel; restart the Wine server"
                                  : "");
  }

  std::unique_ptr<TransferJob> StartJob(const std::string& url, const std::string& path,
                                        const std::string& headers = {}) {
    std::unique_ptr<TransferJob> job;
    EXPECT_EQ(HresultOf(service_->CreateJob("Vornhal: BITS Download", job)), 0);
    if (!job) return job;
    EXPECT_EQ(HresultOf(job->AddFile(url, path)), 0);
    if (!headers.empty()) {
      EXPECT_EQ(HresultOf(job->SetCustomHeaders(headers)), 0);
    }
    EXPECT_EQ(HresultOf(job->Resume()), 0);
    return job;
  }

  // Polls until the job leaves the states of a running transfer, or the time is up.
  static uint32_t WaitForEnd(TransferJob& job, std::chrono::seconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    uint32_t state = 0;
    while (std::chrono::steady_clock::now() < end) {
      if (!job.GetState(state).ok()) return 99;
      if (state != platform::kJobQueued && state != platform::kJobConnecting &&
          state != platform::kJobTransferring) {
        return state;
      }
      std::this_thread::sleep_for(50ms);
    }
    return state;
  }

  std::unique_ptr<platform::TransferService> service_;
};

TEST_F(BitsTransfer, DownloadsTheFileWithTheCustomHeaders) {
  WorkFolder folder;
  const std::string path = folder.File("echo.bin");
  auto job = StartJob(test_servers::HttpUrl("/echo"), path,
                      "User-Agent: test-agent/1.0\r\nReferer: https://page.invalid/\r\n");
  ASSERT_EQ(WaitForEnd(*job), platform::kJobTransferred);
  platform::TransferProgress progress;
  ASSERT_EQ(HresultOf(job->GetProgress(progress)), 0);
  EXPECT_EQ(progress.bytesTransferred, 4096u);
  EXPECT_EQ(progress.bytesTotal, 4096u);
  ASSERT_EQ(HresultOf(job->Complete()), 0);
  const std::string text = ReadFile(path);
  EXPECT_EQ(text.size(), 4096u);
  EXPECT_NE(text.find("User-Agent: test-agent/1.0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Referer: https://page.invalid/\n"), std::string::npos) << text;
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"echo.bin"});
}

TEST_F(BitsTransfer, ErrorStatusIsAJobErrorWithItsHttpCode) {
  WorkFolder folder;
  auto job = StartJob(test_servers::HttpUrl("/missing"), folder.File("missing.bin"));
  ASSERT_EQ(WaitForEnd(*job), platform::kJobError);
  platform::TransferError error;
  ASSERT_EQ(HresultOf(job->GetError(error)), 0);
  EXPECT_EQ(static_cast<uint32_t>(HresultOf(error.reason)), 0x80190194u);
  EXPECT_EQ(error.reason.kind, ErrorKind::kHttpStatus);
  EXPECT_EQ(error.reason.code, 404u) << "the status is the code the page sees";
  EXPECT_FALSE(error.description.empty());
  EXPECT_EQ(HresultOf(job->Cancel()), 0);
  EXPECT_TRUE(folder.Names().empty());
}

TEST_F(BitsTransfer, FileShorterThanAnnouncedIsNoSuccess) {
  WorkFolder folder;
  const std::string path = folder.File("cut.bin");
  // The first answer ends early; the one after it is whole.
  auto job = StartJob(test_servers::HttpUrl("/cut-once"), path);
  const uint32_t state = WaitForEnd(*job);
  ASSERT_TRUE(state == platform::kJobTransientError || state == platform::kJobError) << state;
  EXPECT_FALSE(job->Complete().ok());
  platform::TransferError error;
  ASSERT_EQ(HresultOf(job->GetError(error)), 0);
  EXPECT_FALSE(error.description.empty());

  ASSERT_EQ(HresultOf(job->Resume()), 0);
  ASSERT_EQ(WaitForEnd(*job), platform::kJobTransferred);
  ASSERT_EQ(HresultOf(job->Complete()), 0);
  const std::string bytes = ReadFile(path);
  const std::vector<char> expected = test_servers::PatternBytes(200000);
  EXPECT_TRUE(std::vector<char>(bytes.begin(), bytes.end()) == expected);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"cut.bin"});
}

TEST_F(BitsTransfer, RefusedPortIsAnError) {
  WorkFolder folder;
  auto job = StartJob("http://127.0.0.1:" + std::to_string(test_servers::RefusedPort()) + "/x",
                      folder.File("refused.bin"));
  const uint32_t state = WaitForEnd(*job, 60s);
  EXPECT_TRUE(state == platform::kJobTransientError || state == platform::kJobError) << state;
  platform::TransferError error;
  const int32_t errorRead = HresultOf(job->GetError(error));
  job->Cancel();
  EXPECT_TRUE(folder.Names().empty());
  if (RunningUnderWine()) GTEST_SKIP() << "Wine ends in ERROR without an error object";
  EXPECT_EQ(state, platform::kJobTransientError);
  ASSERT_EQ(errorRead, 0);
  EXPECT_EQ(static_cast<uint32_t>(HresultOf(error.reason)), 0x80072EFDu);
  EXPECT_EQ(error.reason.code, 12029u);
}

// Last in the file: Wine's service dies a few seconds after a job is cancelled in the middle of
// a transfer, and every later use of it fails with 0x800706BA until the Wine server restarts.
TEST_F(BitsTransfer, CancelStopsTheTransferAndLeavesNoFile) {
  WorkFolder folder;
  auto job = StartJob(test_servers::HttpUrl("/slow"), folder.File("slow.bin"));
  uint32_t state = 0;
  platform::TransferProgress progress;
  for (int i = 0; i < 200 && (state != platform::kJobTransferring || progress.bytesTransferred == 0); ++i) {
    ASSERT_EQ(HresultOf(job->GetState(state)), 0);
    job->GetProgress(progress);
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(state, platform::kJobTransferring);
  ASSERT_EQ(HresultOf(job->Cancel()), 0);
  ASSERT_EQ(HresultOf(job->GetState(state)), 0);
  EXPECT_EQ(state, platform::kJobCancelled);
  EXPECT_FALSE(job->Complete().ok());
  EXPECT_TRUE(folder.Names().empty());
}

}  // namespace
