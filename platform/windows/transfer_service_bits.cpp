// The transfer service on BITS: one BITS download job per TransferJob, driven through the
// service's COM interfaces on the thread that created the service.
#include <windows.h>
#include <bits.h>
#include <bits2_5.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <utility>

#include "platform/http_errors.h"
#include "platform/transfer_service.h"
#include "platform/windows/com_apartment.h"
#include "platform/windows/com_ptr.h"
#include "platform/windows/wide_text.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// A caller that reads the state without pause gets at most one answer per interval unless
// the state changes; a caller that pauses itself is never held up.
constexpr auto kStateReadInterval = std::chrono::milliseconds(100);
constexpr auto kStateWatchStep = std::chrono::milliseconds(10);

constexpr ErrorValue kConnectionError = ErrorFromHresult(HresultFromWin32(kErrorConnectionError));

bool IsHttpStatusError(uint32_t code) { return (code & 0xFFFF0000u) == 0x80190000u; }

std::string HexCode(uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(code));
  return text;
}

std::string WithoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// The system's text for an error: Windows and WinHTTP codes, either bare or as an HRESULT.
std::string SystemText(uint32_t code) {
  const bool win32 = (code & 0xFFFF0000u) == 0x80070000u;
  const DWORD id = win32 ? (code & 0xFFFFu) : code;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE source = GetModuleHandleW(L"winhttp.dll");
  if (source) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(flags, source, id, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer) text = WithoutLineEnd(WideToUtf8(std::wstring_view(buffer, length)));
  if (buffer) LocalFree(buffer);
  return text;
}

// What the job's error says when the service itself gives no description.
std::string FallbackDescription(uint32_t code) {
  if (IsHttpStatusError(code)) return "The server returned HTTP status " + std::to_string(code & 0xFFFFu) + ".";
  std::string text = SystemText(code);
  if (!text.empty()) return text;
  return "The transfer failed with error " + HexCode(code) + ".";
}

// The job's local path in the form the service wants: backslashes only.
std::wstring ServicePath(const std::string& path) {
  std::wstring wide = Utf8ToWide(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

class BitsTransferJob final : public TransferJob {
 public:
  BitsTransferJob(std::shared_ptr<ComApartment> apartment, ComPtr<IBackgroundCopyManager> manager,
                  std::wstring displayName)
      : apartment_(std::move(apartment)), manager_(std::move(manager)), displayName_(std::move(displayName)) {}

  ~BitsTransferJob() override {
    // A job nobody completed or cancelled would stay in the service's queue.
    if (job_ && !ended_) job_->Cancel();
  }

  // The job goes direct, never through the system's proxy, until SetProxy names one.
  HRESULT Create() {
    GUID id{};
    if (const HRESULT hr = manager_->CreateJob(displayName_.c_str(), BG_JOB_TYPE_DOWNLOAD, &id, job_.Out()); FAILED(hr)) {
      return hr;
    }
    return ApplyProxy();
  }

  ErrorValue AddFile(const std::string& url, const std::string& localPath) override {
    if (hasFile_) return kTransferInvalidState;  // one file per job
    url_ = Utf8ToWide(url);
    localPath_ = ServicePath(localPath);
    const HRESULT hr = job_->AddFile(url_.c_str(), localPath_.c_str());
    if (SUCCEEDED(hr)) hasFile_ = true;
    return ErrorFromHresult(hr);
  }

  ErrorValue SetProxy(const ProxySetting& proxy) override {
    proxy_ = proxy;
    return ErrorFromHresult(ApplyProxy());
  }

  ErrorValue SetCustomHeaders(const std::string& headerBlock) override {
    headers_ = Utf8ToWide(headerBlock);
    return ErrorFromHresult(ApplyHeaders());
  }

  ErrorValue Resume() override {
    if (shortFile_) {
      // The service thinks the file complete; a new job fetches it again from the start.
      if (const HRESULT hr = Restart(); FAILED(hr)) return ErrorFromHresult(hr);
    }
    return ErrorFromHresult(job_->Resume());
  }

  ErrorValue GetState(uint32_t& state) override {
    BG_JOB_STATE current{};
    HRESULT hr = job_->GetState(&current);
    if (FAILED(hr)) return ErrorFromHresult(hr);
    const Clock::time_point start = Clock::now();
    auto watch = [&](Clock::time_point until) {
      while (SUCCEEDED(hr) && current == lastStateReported_ && Clock::now() < until) {
        std::this_thread::sleep_for(kStateWatchStep);
        hr = job_->GetState(&current);
      }
    };
    if (current == BG_JOB_STATE_QUEUED || current == BG_JOB_STATE_CONNECTING) {
      // Connecting takes a moment; an answer after it spares the caller a pause.
      lastStateReported_ = current;
      watch(start + kStateReadInterval);
    } else {
      watch(lastStateRead_ + kStateReadInterval);
    }
    if (FAILED(hr)) return ErrorFromHresult(hr);
    lastStateReported_ = current;
    lastStateRead_ = Clock::now();
    state = static_cast<uint32_t>(current);
    if (state == kJobTransferred) CheckLength(state);
    return kTransferOk;
  }

  ErrorValue GetProgress(TransferProgress& progress) override {
    BG_JOB_PROGRESS job{};
    const HRESULT hr = job_->GetProgress(&job);
    if (FAILED(hr)) return ErrorFromHresult(hr);
    progress.bytesTotal = job.BytesTotal;
    progress.bytesTransferred = job.BytesTransferred;
    // Some services learn the size only for the file; with one file per job it is the job's.
    if (progress.bytesTotal == BG_SIZE_UNKNOWN) FileProgress(progress);
    return kTransferOk;
  }

  ErrorValue GetError(TransferError& error) override {
    if (shortFile_) {
      error = shortError_;
      return kTransferOk;
    }
    ComPtr<IBackgroundCopyError> jobError;
    if (FAILED(job_->GetError(jobError.Out())) || !jobError) return kTransferNoErrorInfo;
    BG_ERROR_CONTEXT context{};
    HRESULT code = S_OK;
    if (const HRESULT hr = jobError->GetError(&context, &code); FAILED(hr)) return ErrorFromHresult(hr);
    error.reason = ErrorFromHresult(code);
    error.description.clear();
    wchar_t* text = nullptr;
    if (SUCCEEDED(jobError->GetErrorDescription(0, &text)) && text) {
      error.description = WithoutLineEnd(WideToUtf8(text));
    }
    if (text) CoTaskMemFree(text);
    if (error.description.empty()) error.description = FallbackDescription(static_cast<uint32_t>(code));
    return kTransferOk;
  }

  ErrorValue Complete() override {
    if (shortFile_) return kTransferInvalidState;
    const HRESULT hr = job_->Complete();
    if (FAILED(hr)) return ErrorFromHresult(hr);
    ended_ = true;
    return kTransferOk;  // BG_S_PARTIAL_COMPLETE cannot occur: the job has one file
  }

  ErrorValue Cancel() override {
    const HRESULT hr = job_->Cancel();
    if (FAILED(hr)) return ErrorFromHresult(hr);
    ended_ = true;
    shortFile_ = false;
    return kTransferOk;
  }

  // The service has no wait on a state change: the caller pauses between polls itself.
  ErrorValue WaitWhileInState(uint32_t, uint32_t, const std::atomic<bool>&) override { return kTransferNotImplemented; }
  // The service hands its file over unhashed: the caller reads it once it is complete.
  ErrorValue HashWhileWriting() override { return kTransferNotImplemented; }
  ErrorValue GetFileSha256(std::string& hexDigest) override {
    hexDigest.clear();
    return kTransferNotImplemented;
  }

 private:
  // No proxy and the system's are asked for where the job offers the interface, and the
  // answer does not decide the job: a service without proxy settings (Wine's answers
  // E_NOTIMPL) has no proxy to turn off and uses the pre-configured one anyway. A named proxy
  // the job cannot take is a failure: the transfer would go straight to the server.
  HRESULT ApplyProxy() {
    ComPtr<IBackgroundCopyJob2> job2;
    const HRESULT found = job_.QueryInto(IID_IBackgroundCopyJob2, job2);
    if (proxy_.mode == HttpProxy::kNone) {
      if (SUCCEEDED(found)) job2->SetProxySettings(BG_JOB_PROXY_USAGE_NO_PROXY, nullptr, nullptr);
      return S_OK;
    }
    if (proxy_.mode == HttpProxy::kSystem) {
      if (SUCCEEDED(found)) {
        job2->SetProxySettings(BG_JOB_PROXY_USAGE_PRECONFIG, nullptr, nullptr);
        AllowIntegratedProxySignIn(job2);
      }
      return S_OK;
    }
    if (FAILED(found)) return found;
    std::wstring proxyList = Utf8ToWide("http://" + ProxyHostAndPort(proxy_));
    if (const HRESULT hr = job2->SetProxySettings(BG_JOB_PROXY_USAGE_OVERRIDE, proxyList.c_str(), nullptr);
        FAILED(hr)) {
      return hr;
    }
    AllowIntegratedProxySignIn(job2);
    if (proxy_.user.empty()) return S_OK;
    std::wstring user = Utf8ToWide(proxy_.user);
    std::wstring password = Utf8ToWide(proxy_.password);
    BG_AUTH_CREDENTIALS credentials{};
    credentials.Target = BG_AUTH_TARGET_PROXY;
    credentials.Scheme = BG_AUTH_SCHEME_BASIC;
    credentials.Credentials.Basic.UserName = user.data();
    credentials.Credentials.Basic.Password = password.data();
    const HRESULT hr = job2->SetCredentials(&credentials);
    SecureZeroMemory(password.data(), password.size() * sizeof(wchar_t));
    return hr;
  }

  // A proxy's Negotiate or NTLM challenge is answered with the signed-in user (no user name
  // and password: the job owner's logon). Not every service offers it; the job goes on without.
  static void AllowIntegratedProxySignIn(const ComPtr<IBackgroundCopyJob2>& job2) {
    for (const BG_AUTH_SCHEME scheme : {BG_AUTH_SCHEME_NEGOTIATE, BG_AUTH_SCHEME_NTLM}) {
      BG_AUTH_CREDENTIALS credentials{};
      credentials.Target = BG_AUTH_TARGET_PROXY;
      credentials.Scheme = scheme;
      credentials.Credentials.Basic.UserName = nullptr;
      credentials.Credentials.Basic.Password = nullptr;
      job2->SetCredentials(&credentials);
    }
  }

  HRESULT ApplyHeaders() {
    ComPtr<IBackgroundCopyJobHttpOptions> options;
    if (const HRESULT hr = job_.QueryInto(IID_IBackgroundCopyJobHttpOptions, options); FAILED(hr)) return hr;
    return options->SetCustomHeaders(headers_.empty() ? nullptr : headers_.c_str());
  }

  void FileProgress(TransferProgress& progress) {
    ComPtr<IEnumBackgroundCopyFiles> files;
    ComPtr<IBackgroundCopyFile> file;
    if (FAILED(job_->EnumFiles(files.Out())) || files->Next(1, file.Out(), nullptr) != S_OK) return;
    BG_FILE_PROGRESS fileProgress{};
    if (FAILED(file->GetProgress(&fileProgress))) return;
    progress.bytesTotal = fileProgress.BytesTotal;
    progress.bytesTransferred = fileProgress.BytesTransferred;
  }

  // A transferred file shorter than the size the server announced is no success: the job
  // reads as a transient error, and Resume fetches the file again.
  void CheckLength(uint32_t& state) {
    TransferProgress progress;
    if (!GetProgress(progress).ok() || progress.bytesTotal == kTransferSizeUnknown) return;
    if (progress.bytesTransferred >= progress.bytesTotal) return;
    shortFile_ = true;
    shortError_ = {kConnectionError, "The connection with the server ended after " +
                                         std::to_string(progress.bytesTransferred) + " of " +
                                         std::to_string(progress.bytesTotal) + " bytes."};
    state = kJobTransientError;
  }

  HRESULT Restart() {
    job_->Cancel();
    job_.Reset();
    shortFile_ = false;
    if (const HRESULT hr = Create(); FAILED(hr)) return hr;
    if (!headers_.empty()) ApplyHeaders();
    if (hasFile_) {
      if (const HRESULT hr = job_->AddFile(url_.c_str(), localPath_.c_str()); FAILED(hr)) return hr;
    }
    return S_OK;
  }

  // Declared first so that COM stays initialised until every interface below is released.
  std::shared_ptr<ComApartment> apartment_;
  ComPtr<IBackgroundCopyManager> manager_;
  ComPtr<IBackgroundCopyJob> job_;
  std::wstring displayName_;
  std::wstring url_;
  std::wstring localPath_;
  std::wstring headers_;
  ProxySetting proxy_;
  bool hasFile_ = false;
  bool ended_ = false;
  bool shortFile_ = false;
  TransferError shortError_;
  BG_JOB_STATE lastStateReported_ = BG_JOB_STATE_SUSPENDED;
  Clock::time_point lastStateRead_{};
};

class BitsTransferService final : public TransferService {
 public:
  BitsTransferService(std::shared_ptr<ComApartment> apartment, ComPtr<IBackgroundCopyManager> manager)
      : apartment_(std::move(apartment)), manager_(std::move(manager)) {}

  ErrorValue CreateJob(const std::string& displayName, std::unique_ptr<TransferJob>& job) override {
    auto created = std::make_unique<BitsTransferJob>(apartment_, manager_, Utf8ToWide(displayName));
    if (const HRESULT hr = created->Create(); FAILED(hr)) return ErrorFromHresult(hr);
    job = std::move(created);
    return kTransferOk;
  }

 private:
  std::shared_ptr<ComApartment> apartment_;
  ComPtr<IBackgroundCopyManager> manager_;
};

}  // namespace

ErrorValue CreateTransferService(std::unique_ptr<TransferService>& service) {
  service.reset();
  auto apartment = std::make_shared<ComApartment>();
  if (FAILED(apartment->Result())) return ErrorFromHresult(apartment->Result());
  // The service's local server calls back under the caller's identity; security already
  // set for the process stays as it is.
  const HRESULT security = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                                RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  if (FAILED(security) && security != RPC_E_TOO_LATE) return ErrorFromHresult(security);
  ComPtr<IBackgroundCopyManager> manager;
  const HRESULT hr = CoCreateInstance(CLSID_BackgroundCopyManager, nullptr, CLSCTX_LOCAL_SERVER,
                                      IID_IBackgroundCopyManager, manager.OutVoid());
  if (FAILED(hr)) return ErrorFromHresult(hr);
  service = std::make_unique<BitsTransferService>(std::move(apartment), std::move(manager));
  return kTransferOk;
}

}  // namespace platform
