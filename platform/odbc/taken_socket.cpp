#include "platform/odbc/taken_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>

namespace xemy::odbc {

namespace {

std::optional<struct stat> SocketStat(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  return st;
}

}  // namespace

std::optional<TakenSocket> TakenSocket::Take(int fd) {
  const auto st = SocketStat(fd);
  if (!st) return std::nullopt;
  return TakenSocket(fd, st->st_dev, st->st_ino);
}

bool TakenSocket::StillNamed() const {
  const auto st = SocketStat(fd_);
  return st && st->st_dev == device_ && st->st_ino == inode_;
}

bool TakenSocket::ShutDown() const {
  // The check and the shutdown are two calls: a number closed and given out again between
  // them is not caught, but one reused any time before is.
  if (!StillNamed()) return false;
  return ::shutdown(fd_, SHUT_RDWR) == 0;
}

}  // namespace xemy::odbc
