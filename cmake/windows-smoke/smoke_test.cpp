// Each facility the Windows layers stand on, once, as the cross toolchain builds it.
#include <windows.h>
#include <bits.h>
#include <winhttp.h>
#include <zip.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace {

const std::string kFixtureDir = FIXTURE_DIR;

// Gives 0 for "no server": when the variable is unset, and when the file is missing or does not
// begin with a number.
int LoopbackPort() {
  const char* file = std::getenv("SMOKE_PORT_FILE");
  if (file == nullptr) return 0;
  std::ifstream in(file);
  int port = 0;
  in >> port;
  return port;
}

// Balances CoInitializeEx only if it succeeded. S_FALSE (already initialised on this thread)
// counts as success and needs its CoUninitialize too.
struct ComApartment {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ComApartment() = default;
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() { if (SUCCEEDED(hr)) CoUninitialize(); }
};

// Owns one handle. Locals are destroyed in reverse order, so a test closes its request first, then
// the connection, then the session.
struct WinHttpHandle {
  HINTERNET h;
  explicit WinHttpHandle(HINTERNET handle) : h(handle) {}
  WinHttpHandle(const WinHttpHandle&) = delete;
  WinHttpHandle& operator=(const WinHttpHandle&) = delete;
  ~WinHttpHandle() { if (h) WinHttpCloseHandle(h); }
};

// Releases its interface once, hence no copying. The pointer is public so that &p can serve as an
// out parameter.
template <class T> struct ComPtr {
  T* p = nullptr;
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() { if (p) p->Release(); }
};

}  // namespace

TEST(Toolchain, LibzipReadsAnArchiveTheHostZipMade) {
  int error = 0;
  zip_t* archive = zip_open((kFixtureDir + "\\smoke.zip").c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr) << "libzip error " << error;
  ASSERT_EQ(zip_get_num_entries(archive, 0), 1);
  EXPECT_STREQ(zip_get_name(archive, 0, 0), "hello.txt");
  zip_file_t* entry = zip_fopen_index(archive, 0, 0);
  ASSERT_NE(entry, nullptr);
  char text[64] = {};
  // 15 is the 14 characters of "hello from zip" plus the newline. zip_fread adds no terminator;
  // the zero-filled buffer supplies the one the next comparison needs.
  EXPECT_EQ(zip_fread(entry, text, sizeof text), 15);
  EXPECT_STREQ(text, "hello from zip\n");
  zip_fclose(entry);
  zip_close(archive);
}

TEST(Toolchain, NlohmannJsonRoundTrips) {
  // dump() without an indent writes no spaces, so compact input must come back character for
  // character.
  EXPECT_EQ(nlohmann::json::parse(R"({"a":[1,"b"]})").dump(), R"({"a":[1,"b"]})");
}

TEST(Toolchain, WinHttpFetchesFromTheLoopbackServer) {
  const int port = LoopbackPort();
  ASSERT_NE(port, 0) << "no loopback server";
  // Bypasses any proxy, which could not reach this machine's loopback address. The final 0 leaves
  // the session synchronous, so each later call blocks until it has its result.
  WinHttpHandle session(WinHttpOpen(L"smoke", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0));
  ASSERT_NE(session.h, nullptr) << GetLastError();
  WinHttpHandle connect(WinHttpConnect(session.h, L"127.0.0.1", static_cast<INTERNET_PORT>(port), 0));
  ASSERT_NE(connect.h, nullptr) << GetLastError();
  WinHttpHandle request(WinHttpOpenRequest(connect.h, L"GET", L"/content/hello.txt", nullptr,
                                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
  ASSERT_NE(request.h, nullptr) << GetLastError();
  ASSERT_TRUE(WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
      << GetLastError();
  ASSERT_TRUE(WinHttpReceiveResponse(request.h, nullptr)) << GetLastError();
  // size goes in as the buffer's size in bytes; with the number flag below, the status arrives as
  // a DWORD instead of text.
  DWORD status = 0, size = sizeof status;
  ASSERT_TRUE(WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                  WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX));
  EXPECT_EQ(status, 200u);
  std::string body;
  for (;;) {
    DWORD available = 0;
    ASSERT_TRUE(WinHttpQueryDataAvailable(request.h, &available)) << GetLastError();
    // In synchronous mode, zero bytes available after a successful query means the body is
    // complete.
    if (available == 0) break;
    std::string chunk(available, '\0');
    DWORD read = 0;
    ASSERT_TRUE(WinHttpReadData(request.h, chunk.data(), available, &read)) << GetLastError();
    // A read may return fewer bytes than were announced, so only the part actually filled is
    // appended.
    body.append(chunk, 0, read);
  }
  EXPECT_EQ(body, "hello from zip\n");
}

TEST(Toolchain, BitsJobDownloadsFromTheLoopbackServer) {
  const int port = LoopbackPort();
  ASSERT_NE(port, 0) << "no loopback server";
  // Declared before both ComPtrs so that it is destroyed after them: the interfaces must be
  // released before COM is shut down.
  ComApartment com;
  ASSERT_TRUE(SUCCEEDED(com.hr));
  ComPtr<IBackgroundCopyManager> manager;
  ASSERT_EQ(CoCreateInstance(CLSID_BackgroundCopyManager, nullptr, CLSCTX_LOCAL_SERVER,
                             IID_IBackgroundCopyManager, reinterpret_cast<void**>(&manager.p)), S_OK);
  GUID id{};
  ComPtr<IBackgroundCopyJob> job;
  ASSERT_EQ(manager.p->CreateJob(L"smoke", BG_JOB_TYPE_DOWNLOAD, &id, &job.p), S_OK);
  const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(port) + L"/content/hello.txt";
  const std::string target = kFixtureDir + "\\bits-download.txt";
  // Removes what an earlier run left, so the text compared at the end can only come from this
  // download. A missing file is fine, so the result is ignored.
  DeleteFileA(target.c_str());
  ASSERT_EQ(job.p->AddFile(url.c_str(), std::wstring(target.begin(), target.end()).c_str()), S_OK);
  // BITS creates jobs suspended; nothing is transferred until this call.
  ASSERT_EQ(job.p->Resume(), S_OK);
  BG_JOB_STATE state = BG_JOB_STATE_QUEUED;
  // Polls every 50 ms for up to 30 seconds. A transient error does not end the loop, because BITS
  // retries those by itself.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
    ASSERT_EQ(job.p->GetState(&state), S_OK);
    if (state == BG_JOB_STATE_TRANSFERRED || state == BG_JOB_STATE_ERROR) break;
  }
  // Must come before the assertion, which leaves the test at once: an unfinished job would
  // otherwise stay in the BITS queue after the process ends.
  if (state != BG_JOB_STATE_TRANSFERRED) job.p->Cancel();
  ASSERT_EQ(state, BG_JOB_STATE_TRANSFERRED);
  // BITS keeps the data in a temporary file until Complete, so the target can be opened only after
  // it.
  ASSERT_EQ(job.p->Complete(), S_OK);
  std::ifstream in(target);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "hello from zip\n");
}
