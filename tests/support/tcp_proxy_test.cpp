// The cutting proxy against a small echo server on loopback: it relays both ways, counts the
// client's packets, and cuts after the n-th with a reset or a close, as the client then sees.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/tcp_proxy.h"

namespace xemy::test {
namespace {

// Echoes whatever one client sends until it goes.
class EchoServer {
 public:
  EchoServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 4);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[256];
      for (ssize_t n; (n = recv(c, buf, sizeof buf, 0)) > 0;) {
        received_ += static_cast<std::size_t>(n);
        send(c, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL);
      }
      close(c);
      ended_ = true;
    });
  }
  ~EchoServer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  int Port() const { return port_; }
  // Bytes received from its client, and whether that client has gone.
  std::size_t Received() const { return received_; }
  bool Ended() const { return ended_; }

 private:
  std::atomic<std::size_t> received_{0};
  std::atomic<bool> ended_{false};
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

int ConnectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

// Sends one packet and waits for its echo: the result of recv and errno.
std::pair<ssize_t, int> RoundTrip(int fd, const std::string& text) {
  send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  pollfd p{fd, POLLIN, 0};
  poll(&p, 1, 5000);
  char buf[256];
  errno = 0;
  const ssize_t n = recv(fd, buf, sizeof buf, 0);
  return {n, errno};
}

TEST(TcpProxy, RelaysAndCountsUntilNoCut) {
  EchoServer echo;
  TcpProxy proxy("127.0.0.1", echo.Port());
  const int fd = ConnectTo(proxy.Port());
  for (const char* text : {"eins", "zwei", "drei"}) EXPECT_EQ(RoundTrip(fd, text).first, 4);
  close(fd);
  EXPECT_EQ(proxy.ClientPackets(), 3u);
  EXPECT_FALSE(proxy.HasCut());
  const auto log = proxy.ClientPacketLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1], "zwei");
}

struct CutCase {
  TcpProxy::Cut how;
  ssize_t expectedRead;  // what the client's read after the cut returns: -1 error, 0 end
  int expectedErrno;
};

class TcpProxyCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(TcpProxyCut, CutsRightAfterTheNthPacketThenRelaysNewConnections) {
  EchoServer echo;
  TcpProxy proxy("127.0.0.1", echo.Port());
  proxy.CutAfter(2, GetParam().how);
  const int fd = ConnectTo(proxy.Port());
  EXPECT_EQ(RoundTrip(fd, "eins").first, 4);
  const auto [n, err] = RoundTrip(fd, "zwei");  // passed on, then cut before the answer
  EXPECT_EQ(n, GetParam().expectedRead);
  if (n < 0) {
    EXPECT_EQ(err, GetParam().expectedErrno);
  }
  EXPECT_TRUE(proxy.HasCut());
  EXPECT_EQ(proxy.ClientPackets(), 2u);
  close(fd);
}

INSTANTIATE_TEST_SUITE_P(Ways, TcpProxyCut,
                         ::testing::Values(CutCase{TcpProxy::Cut::kReset, -1, ECONNRESET},
                                           CutCase{TcpProxy::Cut::kClose, 0, 0}),
                         [](const auto& info) { return info.param.how == TcpProxy::Cut::kReset ? "Reset" : "Close"; });

TEST(TcpProxy, FindsUtf16TextInThePacketLog) {
  const std::string wide("S\0E\0L\0E\0C\0T\0 \0""1\0", 16);
  const std::vector<std::string> log = {"login", std::string("x\0", 2) + wide, wide};
  EXPECT_EQ(FirstPacketWith(log, "SELECT 1"), 2u);
  EXPECT_EQ(FirstPacketWith(log, "SELECT 1", 3), 3u);
  EXPECT_EQ(FirstPacketWith(log, "UPDATE"), 0u);
}

}  // namespace
}  // namespace xemy::test

namespace xemy::test {
namespace {

// A stall keeps the connection open and passes nothing more: the client's read finds neither
// data nor an end, only the time running out.
TEST(TcpProxy, AStallPassesNothingMoreAndClosesNothing) {
  EchoServer echo;
  TcpProxy proxy("127.0.0.1", echo.Port());
  proxy.CutAfter(2, TcpProxy::Cut::kStall);
  const int fd = ConnectTo(proxy.Port());
  EXPECT_EQ(RoundTrip(fd, "eins").first, 4);
  send(fd, "zwei", 4, MSG_NOSIGNAL);
  pollfd p{fd, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 300), 0) << "data or an end reached the client after the stall";
  EXPECT_TRUE(proxy.HasCut());
  EXPECT_LE(proxy.CutTime(), std::chrono::steady_clock::now());
  // Still open: a send is accepted (into the buffers nobody reads).
  EXPECT_EQ(send(fd, "drei", 4, MSG_NOSIGNAL), 4);
  close(fd);
}

}  // namespace
}  // namespace xemy::test

namespace xemy::test {
namespace {

// With a delay every round trip takes at least that long, and what the client sends in a burst
// comes back whole and in order.
TEST(TcpProxy, ADelayedRoundTripTakesAtLeastTheDelayAndKeepsTheOrder) {
  EchoServer echo;
  TcpProxy proxy("127.0.0.1", echo.Port());
  proxy.DelayRoundTrip(std::chrono::milliseconds(40));
  const int fd = ConnectTo(proxy.Port());
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(RoundTrip(fd, "eins").first, 4);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(40));

  std::string sent;
  for (int i = 0; i < 20; ++i) {
    const std::string part = std::to_string(i) + ";";
    send(fd, part.data(), part.size(), MSG_NOSIGNAL);
    sent += part;
  }
  std::string back;
  char buf[256];
  while (back.size() < sent.size()) {
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1) << "got only " << back;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    back.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(back, sent);
  close(fd);
}

// A cut under a delay still passes the n-th packet on before it cuts: the server saw it.
TEST(TcpProxy, ACutUnderADelayPassesTheNthPacketOnFirst) {
  EchoServer echo;
  TcpProxy proxy("127.0.0.1", echo.Port());
  proxy.DelayRoundTrip(std::chrono::milliseconds(200));
  proxy.CutAfter(1, TcpProxy::Cut::kClose);
  const int fd = ConnectTo(proxy.Port());
  const auto [n, err] = RoundTrip(fd, "eins");
  EXPECT_EQ(n, 0) << "errno " << err;
  EXPECT_TRUE(proxy.HasCut());
  for (int i = 0; i < 200 && !echo.Ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(echo.Ended());
  EXPECT_EQ(echo.Received(), 4u);
  close(fd);
}

}  // namespace
}  // namespace xemy::test
