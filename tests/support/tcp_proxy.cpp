/*
 * Runs a loopback TCP proxy on one background thread. The constructor binds a free loopback port
 * and starts Run. Run polls a wake pipe, the listener and each client/server socket pair, and
 * relays reads both ways, at once or through per-direction delay queues. It logs and counts the
 * reads of the first accepted connection, and when the configured count is reached it flushes the
 * queues and resets, closes or stalls every pair. The destructor wakes Run through the pipe, joins
 * the thread, then closes the remaining descriptors.
 */
#include "tests/support/tcp_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <stdexcept>

namespace xemy::test {

namespace {

// Once this many pairs are open, accept is skipped, so new connections wait in the listen backlog.
constexpr std::size_t kMaxConnections = 32;
// One buffer serves every read, so a client write larger than 64 KiB is logged and counted as
// several packets.
constexpr std::size_t kBufferSize = 64 * 1024;

// A zero linger makes close send RST and discard unsent data. Negative descriptors are ignored.
void CloseWith(int fd, TcpProxy::Cut how) {
  if (fd < 0) return;
  if (how == TcpProxy::Cut::kReset) {
    linger l{1, 0};  // close with RST instead of FIN
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
  close(fd);
}

// Writes all of data; false when the peer is gone.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a send to a gone peer into an error instead of SIGPIPE. EINTR retries,
    // and a partial send advances the pointer.
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

TcpProxy::TcpProxy(std::string targetHost, int targetPort) : host_(std::move(targetHost)), target_port_(targetPort) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
  if (listen_fd_ < 0) throw std::runtime_error("proxy: no socket");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, and getsockname reads it back into a.
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_fd_, 16) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || pipe(wake_) != 0) {
    close(listen_fd_);
    throw std::runtime_error("proxy: cannot listen on loopback");
  }
  port_ = ntohs(a.sin_port);
  // The thread starts last, once port_ and the wake pipe exist, since Run uses both.
  thread_ = std::thread([this] { Run(); });
}

TcpProxy::~TcpProxy() {
  const char stop = 'x';
  (void)!write(wake_[1], &stop, 1);
  if (thread_.joinable()) thread_.join();
  close(listen_fd_);
  close(wake_[0]);
  close(wake_[1]);
}

void TcpProxy::CutAfter(std::size_t n, Cut how) {
  // These fields are plain members read by Run, which is why they must be set before the client
  // starts.
  cut_after_ = n;
  cut_how_ = how;
}

std::vector<std::string> TcpProxy::ClientPacketLog() const {
  // log_ grows on the proxy thread, so the copy is taken under the same mutex.
  std::lock_guard<std::mutex> lock(log_mutex_);
  return log_;
}

void TcpProxy::Run() {
  using Clock = std::chrono::steady_clock;
  struct Held {
    Clock::time_point due;
    std::string bytes;
  };
  struct Pair {
    int client;
    int server;
    bool counted;  // the first connection: the client's own session
    std::deque<Held> toServer, toClient;  // held back by the delay, oldest first
  };
  // Only the first accepted connection is counted. first stays false afterwards, also for
  // connections made after a cut.
  bool first = true;
  std::vector<Pair> pairs;
  std::vector<Pair> stalled;  // open, never read or written again
  std::vector<char> buffer(kBufferSize);
  // Passes on what is due (everything with all); false when the peer is gone.
  auto release = [](std::deque<Held>& queue, int fd, Clock::time_point now, bool all) {
    while (!queue.empty() && (all || queue.front().due <= now)) {
      if (!WriteAll(fd, queue.front().bytes.data(), queue.front().bytes.size())) return false;
      queue.pop_front();
    }
    return true;
  };
  // Relays one read: at once, or held back by the delay.
  auto relay = [&](std::deque<Held>& queue, int fd, const char* data, std::size_t size) {
    if (half_delay_.count() == 0) return WriteAll(fd, data, size);
    queue.push_back({Clock::now() + half_delay_, std::string(data, size)});
    return true;
  };
  // Erasing shifts every later pair down by one index.
  auto drop = [&](std::size_t i, Cut how) {
    CloseWith(pairs[i].client, how);
    CloseWith(pairs[i].server, how);
    pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(i));
  };
  for (;;) {
    // The poll set is rebuilt each round: index 0 is the wake pipe, 1 the listener, then pair i's
    // client at 2+2i and server at 3+2i.
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    for (const auto& p : pairs) {
      fds.push_back({p.client, POLLIN, 0});
      fds.push_back({p.server, POLLIN, 0});
    }
    // Sleeps until the next held-back read is due (to the microsecond: a 0.5 ms half delay
    // rounded up to whole milliseconds would double a 1 ms round trip), at most a second.
    auto wait = std::chrono::nanoseconds(std::chrono::seconds(1));
    // A queue front due in 300 µs lowers wait to 300 µs. An overdue one clamps it to 0, so ppoll
    // returns at once.
    for (const auto& p : pairs)
      for (const auto* q : {&p.toServer, &p.toClient})
        if (!q->empty()) wait = std::clamp(std::chrono::nanoseconds(q->front().due - Clock::now()),
                                           std::chrono::nanoseconds(0), wait);
    // The nanosecond wait is split for the timespec, so 300 µs becomes {0, 300000}.
    const timespec timeout{static_cast<time_t>(wait.count() / 1000000000), static_cast<long>(wait.count() % 1000000000)};
    // EINTR just starts another round. Any other poll error ends the thread.
    if (ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0 && errno != EINTR) break;
    if (fds[0].revents) break;
    if ((fds[1].revents & POLLIN) && pairs.size() < kMaxConnections) {
      const int client = accept(listen_fd_, nullptr, nullptr);
      if (client >= 0) {
        const int server = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in t{};
        t.sin_family = AF_INET;
        t.sin_port = htons(static_cast<uint16_t>(target_port_));
        inet_pton(AF_INET, host_.c_str(), &t.sin_addr);
        if (server >= 0 && connect(server, reinterpret_cast<sockaddr*>(&t), sizeof t) == 0) {
          // A held-back read goes out as one segment the moment it is due, not after an ACK.
          const int on = 1;
          setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
          setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
          pairs.push_back({client, server, first, {}, {}});
          first = false;
        } else {
          if (server >= 0) close(server);
          close(client);
        }
      }
    }
    // Walk the pairs as polled (a pair accepted just now has no poll entry yet); a pair dropped
    // on the way shifts the rest, so stop this round.
    const std::size_t polled = (fds.size() - 2) / 2;
    for (std::size_t i = 0; i < polled && i < pairs.size(); ++i) {
      const pollfd& c = fds[2 + 2 * i];
      const pollfd& s = fds[2 + 2 * i + 1];
      // A mismatch means the pairs no longer line up with the poll entries.
      if (c.fd != pairs[i].client) break;
      bool gone = false;
      // POLLHUP and POLLERR also lead to recv, whose 0 or -1 marks the pair as gone.
      if (c.revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = recv(pairs[i].client, buffer.data(), buffer.size(), 0);
        if (n <= 0 || !relay(pairs[i].toServer, pairs[i].server, buffer.data(), static_cast<std::size_t>(n))) {
          gone = true;
        } else {
          if (pairs[i].counted) {
            std::lock_guard<std::mutex> lock(log_mutex_);
            log_.emplace_back(buffer.data(), static_cast<std::size_t>(n));
          }
          // Uncounted reads get 0, which never equals a nonzero cut_after_. With CutAfter(2), the
          // second counted read triggers the cut after it has been relayed or queued.
          const std::size_t count = pairs[i].counted ? ++packets_ : 0;
          if (!cut_done_ && cut_after_ != 0 && count == cut_after_) {
            // Raw steady-clock ticks fit in an atomic, so CutTime can rebuild the time point on
            // another thread.
            cut_at_ = std::chrono::steady_clock::now().time_since_epoch().count();
            cut_done_ = true;
            // Flushing first lets the n-th packet reach the server before the cut, even under a
            // delay.
            for (auto& p : pairs) {
              release(p.toServer, p.server, Clock::now(), true);
              release(p.toClient, p.client, Clock::now(), true);
            }
            if (cut_how_ == Cut::kStall) {
              // Stalled pairs are no longer polled or released, but their sockets stay open until
              // Run ends. For kStall the drop loop below then finds nothing.
              stalled.insert(stalled.end(), pairs.begin(), pairs.end());
              pairs.clear();
            }
            while (!pairs.empty()) drop(0, cut_how_);
            // Every pair is gone, so i must not be used again this round.
            break;
          }
        }
      }
      if (!gone && (s.revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t n = recv(pairs[i].server, buffer.data(), buffer.size(), 0);
        if (n <= 0 || !relay(pairs[i].toClient, pairs[i].client, buffer.data(), static_cast<std::size_t>(n)))
          gone = true;
      }
      if (gone) {
        release(pairs[i].toServer, pairs[i].server, Clock::now(), true);  // what was said before the end
        release(pairs[i].toClient, pairs[i].client, Clock::now(), true);
        // Events still pending on later pairs are reported again by the next ppoll, since poll is
        // level-triggered.
        drop(i, Cut::kClose);
        break;
      }
    }
    // Due data of every pair goes out after the reads, within the wait computed above.
    const auto now = Clock::now();
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      if (!release(pairs[i].toServer, pairs[i].server, now, false) ||
          !release(pairs[i].toClient, pairs[i].client, now, false)) {
        // At most one failing pair is dropped per round, and the others release next round.
        drop(i, Cut::kClose);
        break;
      }
    }
  }
  while (!pairs.empty()) drop(0, Cut::kClose);
  // Stalled sockets get a plain close only here, when the proxy stops.
  for (const auto& p : stalled) {
    close(p.client);
    close(p.server);
  }
}

// Each ASCII character is widened to UTF-16LE by appending a zero byte, so "SQL" is searched as
// "S\0Q\0L\0". The search starts at 1-based packet from (0 counts as 1). Text split across two
// packets is not found.
std::size_t FirstPacketWith(const std::vector<std::string>& log, const std::string& asciiText, std::size_t from) {
  std::string wide;
  for (char c : asciiText) {
    wide += c;
    wide += '\0';
  }
  for (std::size_t i = from == 0 ? 0 : from - 1; i < log.size(); ++i)
    if (log[i].find(wide) != std::string::npos) return i + 1;
  return 0;
}

}  // namespace xemy::test
