// The HTTP layer's limits the error report relies on: a total time-out that a trickling server
// cannot stretch, and redirects that can be switched off.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/http_client.h"

namespace {

// Serves one connection on 127.0.0.1 with the given behaviour, then closes.
class OneShotServer {
 public:
  // The constructor returns with the socket already listening, so a client may connect before the
  // thread reaches accept. The behaviour gets the client socket and the stop flag, which it should
  // poll if it runs long.
  template <typename Behaviour>
  explicit OneShotServer(Behaviour behaviour) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 here, so the system picks a free one; getsockname reads it back for
    // port().
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 4);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, behaviour] {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      char buffer[4096];
      std::string request;
      // Reads up to the blank line that ends the request headers and does not wait for the body. A
      // closed connection or a read error also ends the loop.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      // Counted before the behaviour runs, so a client that has received any of the response
      // already sees 1.
      ++connections;
      behaviour(client, stop);
      close(client);
    });
  }
  // The flag cuts a behaviour's loop short, and shutting the listener down wakes an accept that no
  // client ever reached. The join must come last, since the thread uses the members and a joinable
  // std::thread may not be destroyed.
  ~OneShotServer() {
    stop = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  uint16_t port() const { return port_; }

  std::atomic<int> connections{0};
  std::atomic<bool> stop{false};

 private:
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

// The result is dropped on purpose; the negation is there because some compilers still warn about
// an unused result under a plain void cast.
void Send(int client, const std::string& text) { (void)!write(client, text.data(), text.size()); }

std::unique_ptr<platform::HttpRequest> OpenPost(uint16_t port) {
  ErrorValue error;
  static auto session = platform::OpenHttpSession("limits-test", error);
  auto connection = session->Connect("127.0.0.1", port, error);
  return connection->OpenRequest("POST", "/hook", false, error);
}

}  // namespace

TEST(HttpLimits, TotalTimeOutEndsATricklingResponse) {
  OneShotServer server([](int client, std::atomic<bool>& stop) {
    Send(client, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
    for (int i = 0; i < 40 && !stop; ++i) {
      Send(client, "x");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  auto request = OpenPost(server.port());
  platform::HttpTimeouts timeouts;
  timeouts.totalMs = 1200;
  request->SetTimeouts(timeouts);
  const auto start = std::chrono::steady_clock::now();
  ErrorValue error = request->Send("{}");
  if (error.ok()) error = request->ReceiveResponse();
  size_t available = 0;
  while (error.ok()) {
    error = request->QueryDataAvailable(available);
    if (!error.ok() || available == 0) break;
    char buffer[64];
    size_t read = 0;
    error = request->ReadData(buffer, sizeof buffer, read);
  }
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(error.code, platform::kErrorHttpTimeout);
  EXPECT_EQ(error.kind, ErrorKind::kHttp);
  EXPECT_EQ(error.system, 28) << "libcurl's own code (CURLE_OPERATION_TIMEDOUT) stays beside it";
  EXPECT_LT(took, std::chrono::milliseconds(3000));
}

TEST(HttpLimits, RedirectIsTheFinalResponseWhenFollowingIsOff) {
  // The redirect's body comes late: its headers alone end the wait for the response.
  OneShotServer server([](int client, std::atomic<bool>& stop) {
    Send(client, "HTTP/1.1 307 Temporary Redirect\r\nLocation: http://127.0.0.1:9/elsewhere\r\n"
                 "Content-Length: 5\r\n\r\n");
    for (int i = 0; i < 30 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Send(client, "moved");
  });
  auto request = OpenPost(server.port());
  request->SetFollowRedirects(false);
  ASSERT_EQ(request->Send("{}").code, 0u);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(request->ReceiveResponse().code, 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_EQ(request->StatusCode(), 307u);
  EXPECT_EQ(server.connections, 1);
}
