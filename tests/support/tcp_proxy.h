// A TCP proxy on loopback between a client under test and a server, for tests of what a
// client does when its connection breaks. It relays both ways, counts and keeps the client's
// packets (one read from the client socket is one packet) on the first connection it accepts
// (the client's own session; a second one, such as a session watching the first, reads the
// server's views at times that vary and passes uncounted), and can cut every connection right
// after the client's n-th packet has been passed on: with a reset (RST) or a plain close (FIN)
// on both sides, or by stalling (the connections stay open, nothing more passes either way, as
// with a hung server or a network that drops packets). After the cut it keeps relaying new connections untouched, as a network
// does after a blip. It can also hold every packet for a while each way, so that a round trip
// costs what it costs over a LAN or a WAN. Bounded: a fixed number of connections, fixed
// buffers, one thread, stopped and joined by the destructor.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace xemy::test {

class TcpProxy {
 public:
  enum class Cut { kReset, kClose, kStall };

  // Listens on 127.0.0.1 (a free port) and relays to targetHost:targetPort (IPv4 text).
  // Throws std::runtime_error when it cannot listen.
  TcpProxy(std::string targetHost, int targetPort);
  ~TcpProxy();
  TcpProxy(const TcpProxy&) = delete;
  TcpProxy& operator=(const TcpProxy&) = delete;

  int Port() const { return port_; }
  // Cut every open connection right after the client's packet number n (1-based, counted on
  // the first connection) has been passed on. Set before the client starts.
  void CutAfter(std::size_t n, Cut how);
  // Adds roundTrip to every round trip: each read is passed on half of it later, either way,
  // in order. Set before the client starts. A cut still happens as the n-th packet arrives;
  // what is held back by then is passed on first.
  void DelayRoundTrip(std::chrono::microseconds roundTrip) { half_delay_ = roundTrip / 2; }
  bool HasCut() const { return cut_done_.load(); }
  // When the cut happened (steady clock; meaningful once HasCut).
  std::chrono::steady_clock::time_point CutTime() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(cut_at_.load()));
  }
  std::size_t ClientPackets() const { return packets_.load(); }
  // The payloads of the client's packets so far, in order.
  std::vector<std::string> ClientPacketLog() const;

 private:
  void Run();

  std::string host_;
  int target_port_;
  int listen_fd_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::size_t cut_after_ = 0;  // 0: never
  Cut cut_how_ = Cut::kReset;
  std::chrono::microseconds half_delay_{0};
  std::atomic<bool> cut_done_{false};
  std::atomic<std::chrono::steady_clock::rep> cut_at_{0};
  std::atomic<std::size_t> packets_{0};
  mutable std::mutex log_mutex_;
  std::vector<std::string> log_;
  std::thread thread_;
};

// Where a text sent as UTF-16 (as TDS sends SQL) first appears in a packet log: the 1-based
// packet number, or 0 when it does not.
std::size_t FirstPacketWith(const std::vector<std::string>& log, const std::string& asciiText, std::size_t from = 1);

}  // namespace xemy::test
