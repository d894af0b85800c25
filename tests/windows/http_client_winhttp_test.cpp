// The WinHTTP client layer against the local servers of net_servers.py.
#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/http_client.h"
#include "tests/windows/test_authority.h"
#include "tests/windows/test_servers.h"
#include "tests/windows/under_wine.h"

namespace {

using platform::HttpRequest;

// What one ReadBody call gathered. The bytes that came before a failure stay in it beside the
// error code, so a test can check both.
struct Body {
  uint32_t error = 0;
  std::vector<size_t> blocks;  // what each QueryDataAvailable reported
  std::vector<char> bytes;
};

// Reads the body as the download does: what is available, in reads of at most 256 KiB.
Body ReadBody(HttpRequest& request) {
  Body body;
  std::vector<char> block(262144);
  for (;;) {
    size_t available = 0;
    body.error = request.QueryDataAvailable(available).code;
    // No error and nothing available means the body has ended, so error stays 0. On a failure the
    // caller gets the code together with everything read so far.
    if (body.error != 0 || available == 0) return body;
    // The reported size is recorded rather than the size read, so blocks shows how the client
    // layer cuts up the body and not how this loop reads it.
    body.blocks.push_back(available);
    size_t read = 0;
    body.error = request.ReadData(block.data(), std::min(available, block.size()), read).code;
    if (body.error != 0) return body;
    // Only the first read bytes of block belong to this round, and what lies behind them is left
    // from earlier rounds. A short read loses nothing, because the loop asks again for what is
    // available.
    body.bytes.insert(body.bytes.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(read));
  }
}

// One GET request with the session and connection it needs. The constructor only opens them and
// sends nothing, so a test can still add headers, time limits or a cancel flag before it calls
// Run. At the first failure the constructor stops: request stays null and the cause is in error.
class Exchange {
 public:
  Exchange(const std::string& host, uint16_t port, const std::string& path, bool secure = false) {
    session_ = platform::OpenHttpSession("Vornhal-Downloader/1.0", error);
    if (!session_) return;
    connection_ = session_->Connect(host, port, error);
    if (!connection_) return;
    request = connection_->OpenRequest("GET", path, secure, error);
  }
  // Send and ReceiveResponse; the code of the first failure (the whole value stays in error).
  uint32_t Run() {
    // Opening failed in the constructor, so its code is passed on as the result of the run.
    if (!request) return error.code;
    // Each call overwrites error, so a second Run on the same request reports its own outcome. The
    // answer is waited for only after a successful Send.
    if ((error = request->Send()).ok()) error = request->ReceiveResponse();
    return error.code;
  }

  ErrorValue error;
  std::unique_ptr<HttpRequest> request;

 private:
  std::unique_ptr<platform::HttpSession> session_;
  std::unique_ptr<platform::HttpConnection> connection_;
};

// The body of /echo is expected to hold the header lines as the server got them, each ended by a
// bare line feed, so the checks see what was really sent.
TEST(WinHttpClient, GetReturnsStatusLengthBodyAndSendsTheHeaderLines) {
  SKIP_WITHOUT_SERVERS();
  Exchange exchange("127.0.0.1", test_servers::HttpPort(), "/echo?x=1");
  ASSERT_TRUE(exchange.request);
  // Two header lines in one string, each ended by CR LF. User-Agent is already set by the session,
  // so adding it here has to replace the session's value and not join it.
  ASSERT_EQ(exchange.request->AddHeaders("User-Agent: replaced/2.0\r\nReferer: https://page.invalid/\r\n").code, 0u);
  ASSERT_EQ(exchange.Run(), 0u);
  EXPECT_EQ(exchange.request->StatusCode(), 200u);
  EXPECT_EQ(exchange.request->ContentLength(), std::optional<uint64_t>(4096));
  const Body body = ReadBody(*exchange.request);
  ASSERT_EQ(body.error, 0u);
  const std::string text(body.bytes.begin(), body.bytes.end());
  EXPECT_NE(text.find("User-Agent: replaced/2.0\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Vornhal-Downloader"), std::string::npos) << text;
  EXPECT_NE(text.find("Referer: https://page.invalid/\n"), std::string::npos) << text;
}

// A 404 is no failure of the exchange: Run returns 0, and only StatusCode tells it from a success.
// Its body is read like any other.
TEST(WinHttpClient, ErrorStatusIsAnAnswerWithItsBody) {
  SKIP_WITHOUT_SERVERS();
  Exchange exchange("127.0.0.1", test_servers::HttpPort(), "/missing");
  ASSERT_EQ(exchange.Run(), 0u);
  EXPECT_EQ(exchange.request->StatusCode(), 404u);
  const Body body = ReadBody(*exchange.request);
  EXPECT_EQ(body.error, 0u);
  EXPECT_EQ(std::string(body.bytes.begin(), body.bytes.end()), "no");
}

TEST(WinHttpClient, FailuresCarryTheWinHttpCodes) {
  SKIP_WITHOUT_SERVERS();
  struct Case {
    const char* name;
    uint16_t port;
    uint32_t error;
  };
  const Case cases[] = {
      {"refused port", test_servers::RefusedPort(), platform::kErrorCannotConnect},
      {"answer that is not HTTP", test_servers::GarbagePort(), platform::kErrorInvalidServerResponse},
  };
  for (const Case& c : cases) {
    // The constructor only opens the request, so both failures are expected from Run, whether in
    // Send or in ReceiveResponse.
    Exchange exchange("127.0.0.1", c.port, "/");
    EXPECT_EQ(exchange.Run(), c.error) << c.name;
    // WinHTTP's own number is kept for the log; here it is the code itself.
    EXPECT_EQ(exchange.error.kind, ErrorKind::kHttp) << c.name;
    EXPECT_EQ(exchange.error.system, c.error) << c.name;
    // The download retries on the same request: a second attempt fails the same way.
    EXPECT_EQ(exchange.Run(), c.error) << c.name << ", again";
  }
  Exchange exchange("127.0.0.1", test_servers::HttpPort(), "/small");
  // The request is open but not yet sent. The code is taken from the call itself, as
  // exchange.error changes only in the constructor and in Run.
  EXPECT_EQ(exchange.request->ReceiveResponse().code, platform::kErrorIncorrectHandleState) << "receive before send";
  // A malformed line is refused when it is added, before anything is sent.
  EXPECT_EQ(exchange.request->AddHeaders("no colon here\r\n").code, 12153u);
}

TEST(WinHttpClient, BodyComesInBlocksOfTheReadAheadSize) {
  SKIP_WITHOUT_SERVERS();
  Exchange exchange("127.0.0.1", test_servers::HttpPort(), "/big");
  ASSERT_EQ(exchange.Run(), 0u);
  EXPECT_EQ(exchange.request->ContentLength(), std::optional<uint64_t>(600000));
  const Body body = ReadBody(*exchange.request);
  ASSERT_EQ(body.error, 0u);
  // 600000 bytes are two full blocks of 262144, together 524288, and a rest of 75712. ReadBody's
  // buffer is as large as a full block, so one read can empty each of them.
  EXPECT_EQ(body.blocks, (std::vector<size_t>{262144, 262144, 75712}));
  EXPECT_TRUE(body.bytes == test_servers::PatternBytes(600000));
}

// The headers arrive whole, so Run succeeds in both cases and the break shows only while the body
// is read. What came before it must still be handed over.
TEST(WinHttpClient, BodyCutShortFailsAsABrokenConnection) {
  SKIP_WITHOUT_SERVERS();
  struct Case {
    const char* name;
    uint16_t port;
    const char* path;
    // The body bytes expected to arrive before the connection breaks.
    size_t bytes;
  };
  const Case cases[] = {
      {"closed before its length", test_servers::HttpPort(), "/cut", 50000},
      {"reset", test_servers::ResetPort(), "/", 1000},
  };
  for (const Case& c : cases) {
    Exchange exchange("127.0.0.1", c.port, c.path);
    ASSERT_EQ(exchange.Run(), 0u) << c.name;
    const Body body = ReadBody(*exchange.request);
    EXPECT_EQ(body.error, platform::kErrorConnectionError) << c.name;
    EXPECT_EQ(body.bytes.size(), c.bytes) << c.name;
  }
}

TEST(WinHttpClient, TotalTimeOutEndsATricklingBody) {
  SKIP_WITHOUT_SERVERS();
  Exchange exchange("127.0.0.1", test_servers::HttpPort(), "/trickle");
  platform::HttpTimeouts timeouts;
  // The limit covers the exchange as a whole. A trickling body keeps delivering data, so a limit
  // on each single wait might never be reached.
  timeouts.totalMs = 1200;
  exchange.request->SetTimeouts(timeouts);
  const auto start = std::chrono::steady_clock::now();
  uint32_t error = exchange.Run();
  // The time may run out before the answer or within its body, and either is accepted. The body is
  // read only when Run succeeded, so the first error is kept.
  if (error == 0) error = ReadBody(*exchange.request).error;
  EXPECT_EQ(error, platform::kErrorHttpTimeout);
  // With the limit at 1200 ms this leaves 1800 ms for a slow machine, yet still fails if the
  // request runs on with the trickle.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
}

// The engine's cancel flag ends a request that waits on a silent server, before its headers
// and inside its body, within about a second.
TEST(WinHttpClient, CancelFlagEndsAWaitOnASilentServer) {
  SKIP_WITHOUT_SERVERS();
  for (const char* path : {"/silent", "/silent-body"}) {
    Exchange exchange("127.0.0.1", test_servers::HttpPort(), path);
    ASSERT_TRUE(exchange.request) << path;
    // Written by the canceller thread while the request watches it from this one, hence atomic and
    // passed by address.
    std::atomic<bool> cancel{false};
    exchange.request->SetCancelFlag(&cancel);
    std::thread canceller([&cancel] {
      // The pause lets the request reach its wait first. A flag set earlier would only test that
      // nothing is sent, which is checked separately below.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      cancel.store(true);
    });
    const auto start = std::chrono::steady_clock::now();
    uint32_t error = exchange.Run();
    if (error == 0) error = ReadBody(*exchange.request).error;
    const auto took = std::chrono::steady_clock::now() - start;
    // The thread must be joined before the loop body ends: it uses cancel by reference, and
    // destroying a std::thread that is still joinable ends the whole program. The time was taken
    // before this, so the join does not count.
    canceller.join();
    EXPECT_EQ(error, platform::kErrorOperationCancelled) << path;
    // 300 ms until the flag is set, plus one second for the request to notice it.
    EXPECT_LT(took, std::chrono::milliseconds(1300)) << path;
    // A request whose flag is still set sends nothing more.
    const ErrorValue again = exchange.request->Send();
    EXPECT_EQ(again.code, platform::kErrorOperationCancelled) << path;
    EXPECT_EQ(again.kind, ErrorKind::kCancelled) << path;
  }
}

TEST(WinHttpClient, ResponseHeadersByNameInAnyCase) {
  SKIP_WITHOUT_SERVERS();
  Exchange exchange("127.0.0.1", test_servers::HttpPort(), "/headers");
  // No answer yet and a header the answer lacks both give nullopt, so a caller cannot tell them
  // apart by this call.
  EXPECT_EQ(exchange.request->ResponseHeader("ETag"), std::nullopt) << "before the answer";
  ASSERT_EQ(exchange.Run(), 0u);
  // The quotes belong to the ETag's value and are kept.
  EXPECT_EQ(exchange.request->ResponseHeader("etag"), std::optional<std::string>("\"v1\""));
  EXPECT_EQ(exchange.request->ResponseHeader("X-SPACED"), std::optional<std::string>("a b"));
  EXPECT_EQ(exchange.request->ResponseHeader("Cache-Control"), std::optional<std::string>("no-store"));
  EXPECT_EQ(exchange.request->ResponseHeader("Content-Range"), std::nullopt);
}

// The same rule as the Linux client: a length that is no number, or two that differ, leave
// the end of the body unknowable.
TEST(WinHttpClient, ContentLengthThatIsNoNumberOrTwiceDifferentIsAnInvalidAnswer) {
  SKIP_WITHOUT_SERVERS();
  struct Case {
    const char* path;
    uint32_t error;
  };
  const Case cases[] = {
      {"/length-not-a-number", platform::kErrorInvalidServerResponse},
      {"/length-twice", platform::kErrorInvalidServerResponse},
      {"/length-twice-same", 0},
  };
  for (const Case& c : cases) {
    Exchange exchange("127.0.0.1", test_servers::HttpPort(), c.path);
    EXPECT_EQ(exchange.Run(), c.error) << c.path;
    // Two equal lengths count as one, here 5. For the refused answers there is no length to check.
    if (c.error == 0) {
      EXPECT_EQ(exchange.request->ContentLength(), std::optional<uint64_t>(5)) << c.path;
    }
  }
}

// The same path is asked for twice. Followed, the caller sees only the final answer, 200 with 5
// bytes; with following switched off, the 302 itself is the answer.
TEST(WinHttpClient, RedirectsAreFollowedUnlessSwitchedOff) {
  SKIP_WITHOUT_SERVERS();
  Exchange followed("127.0.0.1", test_servers::HttpPort(), "/redirect");
  ASSERT_EQ(followed.Run(), 0u);
  EXPECT_EQ(followed.request->StatusCode(), 200u);
  EXPECT_EQ(ReadBody(*followed.request).bytes.size(), 5u);

  Exchange kept("127.0.0.1", test_servers::HttpPort(), "/redirect");
  // Has to be set before Run, as the redirect is followed while the answer is being received.
  kept.request->SetFollowRedirects(false);
  ASSERT_EQ(kept.Run(), 0u);
  EXPECT_EQ(kept.request->StatusCode(), 302u);
}

TEST(WinHttpClient, HttpsIsVerifiedAndNeverRedirectedDownToHttp) {
  SKIP_WITHOUT_SERVERS();
  if (!RunningUnderWine()) GTEST_SKIP() << "needs the test authority in the machine's root store";
  const char* authority = std::getenv("VRH_TEST_CA_FILE");
  // getenv returns null for an unset variable, and the && keeps that null from reaching
  // TrustTestAuthority.
  ASSERT_TRUE(authority && TrustTestAuthority(authority));
  // The server is addressed by name here, since HTTPS checks the certificate against the host name
  // asked for.
  Exchange exchange("localhost", test_servers::HttpsPort(), "/small", /*secure=*/true);
  ASSERT_EQ(exchange.Run(), 0u);
  EXPECT_EQ(exchange.request->StatusCode(), 200u);
  EXPECT_EQ(ReadBody(*exchange.request).bytes.size(), 5u);

  // A step down from HTTPS to plain HTTP makes Run fail; it is neither followed nor handed back as
  // a 302.
  Exchange down("localhost", test_servers::HttpsPort(), "/to-plain", /*secure=*/true);
  EXPECT_EQ(down.Run(), platform::kErrorRedirectFailed);
}

}  // namespace
