// Files the program writes or reads by a path an operator gives. Such a program often runs as
// root or as a service account, and a folder it writes into may be shared: whatever stands at
// such a path is taken for the file only if it is one. A file written is a regular file or is
// made; a link, a directory, a FIFO or a device in its place is refused, never followed and
// never replaced. A file read may be reached through links (a ConfigMap's files are links),
// but must end at a regular file, and is read up to a bound only.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

namespace xemy::app {

// What a file's mode says it is, for a message: "a symbolic link", "a directory", "a FIFO",
// "a character device", ...; "a regular file" for one.
std::string FileKindName(mode_t mode);

// Why nothing may be written at path: "it is a symbolic link, not a regular file", ... (the thing
// itself, never what a link points to). nullopt where a regular file is, or nothing (a file
// that cannot be made there is the open's to tell).
std::optional<std::string> WrittenPathProblem(const std::string& path);

// Opens path for writing: flags as open(2)'s (O_WRONLY with O_APPEND, O_CREAT, O_TRUNC as
// needed). A link at path is not followed, and anything but a regular file is refused before a
// byte is written (a FIFO without a reader does not hold it up). -1 with why set (the reason
// alone, without the path).
int OpenWrittenFile(const std::string& path, int flags, mode_t mode, std::string& why);

// A file read whole that is no regular file, larger than its bound, or unreadable. what() is
// the reason alone, without the path.
class ReadFileError : public std::runtime_error {
 public:
  explicit ReadFileError(const std::string& why, int error = 0) : std::runtime_error(why), error_(error) {}
  // The errno of a failed open or read; 0 where the file was there but refused.
  int Errno() const { return error_; }

 private:
  int error_;
};

// The whole text of the regular file path ends at (links followed), at most limit bytes.
// Throws ReadFileError: a directory, a FIFO or a device is never read (a FIFO is not waited
// on), nor a file larger than limit (neither a byte past limit).
std::string ReadRegularFile(const std::string& path, std::size_t limit);

}  // namespace xemy::app
