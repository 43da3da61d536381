// A socket descriptor remembered with the socket it named when it was taken. The number alone
// is not enough: by the time it is used the driver may have closed it and the system given the
// number to another file, which a shutdown would then cut.
#pragma once

#include <sys/types.h>

#include <optional>

namespace xemy::odbc {

class TakenSocket {
 public:
  // The socket fd names now; none when fd names no socket.
  static std::optional<TakenSocket> Take(int fd);

  int Descriptor() const noexcept { return fd_; }
  // Whether the descriptor still names the socket taken: a socket on the same device with the
  // same inode.
  bool StillNamed() const;
  // Shuts both directions of the socket down, and only while the descriptor still names it;
  // false when it names another file by now (or nothing), which is then left untouched.
  bool ShutDown() const;

 private:
  TakenSocket(int fd, dev_t device, ino_t inode) : fd_(fd), device_(device), inode_(inode) {}
  int fd_;
  dev_t device_;
  ino_t inode_;
};

}  // namespace xemy::odbc
