#include "app/common/own_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace xemy::app {

std::string FileKindName(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

std::optional<std::string> WrittenPathProblem(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::nullopt;
  return "it is " + FileKindName(st.st_mode) + ", not a regular file";
}

int OpenWrittenFile(const std::string& path, int flags, mode_t mode, std::string& why) {
  // O_NONBLOCK: a FIFO's open would wait for a reader. It is taken off again for a regular file.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode);
  if (fd < 0) {
    // O_NOFOLLOW's ELOOP, a FIFO's ENXIO, a directory's EISDIR: say what stands there.
    why = WrittenPathProblem(path).value_or(std::strerror(errno));
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "it is " + FileKindName(st.st_mode) + ", not a regular file";
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::string ReadRegularFile(const std::string& path, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    throw ReadFileError(std::strerror(error), error);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw ReadFileError("it is " + FileKindName(st.st_mode) + ", not a regular file");
  }
  const auto tooLarge = [&] {
    ::close(fd);
    return ReadFileError(fmt::format("it is larger than {} bytes", limit));
  };
  if (static_cast<std::size_t>(st.st_size) > limit) throw tooLarge();
  std::string text;
  char buf[65536];
  // One byte past the bound tells a file that grew since it was looked at.
  while (text.size() <= limit) {
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit + 1 - text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      throw ReadFileError(std::strerror(error), error);
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  if (text.size() > limit) throw tooLarge();
  ::close(fd);
  return text;
}

}  // namespace xemy::app
