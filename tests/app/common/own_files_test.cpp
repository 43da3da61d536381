// Files written and read by a path an operator gives: what stands at the path is taken for the
// file only if it is one. Every case is built in a scratch folder (links, FIFOs, a socket);
// links that point into /dev are refused before anything is opened through them, and the
// test makes sure the system's files are as they were.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "app/common/own_files.h"
#include "tests/app/program.h"

namespace xemy::app {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// What stands at the path a case looks at, made in its own scratch folder.
struct Scratch {
  apptest::TempDir dir;
  fs::path At(const std::string& name) const { return dir.Path() / name; }
  fs::path File(const std::string& name, const std::string& text) const { return dir.Write(name, text); }
  fs::path Link(const std::string& name, const fs::path& to) const {
    fs::create_symlink(to, At(name));
    return At(name);
  }
  fs::path Fifo(const std::string& name) const {
    EXPECT_EQ(::mkfifo(At(name).c_str(), 0600), 0) << std::strerror(errno);
    return At(name);
  }
  fs::path Folder(const std::string& name) const {
    fs::create_directory(At(name));
    return At(name);
  }
  fs::path Socket(const std::string& name) const {
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string p = At(name).string();
    EXPECT_LT(p.size(), sizeof a.sun_path);
    std::strncpy(a.sun_path, p.c_str(), sizeof a.sun_path - 1);
    EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
    ::close(s);
    return At(name);
  }
};

std::string Read(const fs::path& p) { return apptest::ReadAll(p); }

// The system's files the cases point links at: as they were after the test.
void ExpectDevicesUntouched() {
  for (const char* dev : {"/dev/null", "/dev/zero"}) {
    struct stat st {};
    ASSERT_EQ(::lstat(dev, &st), 0) << dev;
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << dev << " is no longer a device";
  }
}

struct WrittenCase {
  const char* what;
  std::function<fs::path(const Scratch&)> make;
  const char* refused;  // the reason's words, nullptr: written, and it then holds `holds`
  const char* holds = "";
};

TEST(OwnFiles, AFileWrittenIsARegularFileOrMadeAndNothingElseIsFollowedOrReplaced) {
  const WrittenCase cases[] = {
      {"nothing there", [](const Scratch& s) { return s.At("new.log"); }, nullptr, "new\n"},
      {"a regular file", [](const Scratch& s) { return s.File("old.log", "earlier\n"); }, nullptr, "earlier\nnew\n"},
      {"a link to a regular file",
       [](const Scratch& s) { return s.Link("x.log", s.File("victim", "keep me\n")); }, "a symbolic link"},
      {"a link to nothing", [](const Scratch& s) { return s.Link("x.log", s.At("made-through-link")); },
       "a symbolic link"},
      {"a link to /dev/null", [](const Scratch& s) { return s.Link("x.log", "/dev/null"); }, "a symbolic link"},
      {"a directory", [](const Scratch& s) { return s.Folder("x.log"); }, "a directory"},
      {"a FIFO nobody reads", [](const Scratch& s) { return s.Fifo("x.log"); }, "a FIFO"},
      {"a socket", [](const Scratch& s) { return s.Socket("x.sock"); }, "a socket"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch s;
    const fs::path path = c.make(s);
    const auto before = fs::symlink_status(path).type();
    const auto problem = WrittenPathProblem(path.string());
    std::string why;
    const auto start = std::chrono::steady_clock::now();
    const int fd = OpenWrittenFile(path.string(), O_WRONLY | O_APPEND | O_CREAT, 0600, why);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "the open waited";
    if (!c.refused) {
      EXPECT_EQ(problem, std::nullopt);
      ASSERT_GE(fd, 0) << why;
      EXPECT_EQ(::write(fd, "new\n", 4), 4);
      ::close(fd);
      EXPECT_EQ(Read(path), c.holds) << "appended";
      continue;
    }
    EXPECT_EQ(fd, -1);
    if (fd >= 0) ::close(fd);
    ASSERT_TRUE(problem.has_value());
    EXPECT_THAT(*problem, HasSubstr(c.refused));
    EXPECT_THAT(why, HasSubstr(c.refused));
    // Left as it was: the link a link, its target unwritten.
    EXPECT_FALSE(fs::exists(s.At("made-through-link")));
    if (fs::exists(s.At("victim"))) {
      EXPECT_EQ(Read(s.At("victim")), "keep me\n");
    }
    EXPECT_EQ(fs::symlink_status(path).type(), before);
  }
  ExpectDevicesUntouched();
}

TEST(OwnFiles, AFileReadMayBeReachedThroughLinksButEndsAtARegularFileOfBoundedSize) {
  struct Case {
    const char* what;
    std::function<fs::path(const Scratch&)> make;
    const char* refused;  // nullptr: read, and it holds "k1\n"
  } cases[] = {
      {"a regular file", [](const Scratch& s) { return s.File("t.txt", "k1\n"); }, nullptr},
      // A ConfigMap mounts t.txt -> ..data/t.txt, ..data -> ..2026_12_14/.
      {"a ConfigMap's file",
       [](const Scratch& s) {
         s.Folder("..2026_12_14");
         s.File("..2026_12_14/t.txt", "k1\n");
         s.Link("..data", "..2026_12_14");
         return s.Link("t.txt", "..data/t.txt");
       },
       nullptr},
      {"a file exactly at the bound", [](const Scratch& s) { return s.File("t.txt", "k1\n" + std::string(61, '#')); },
       nullptr},
      {"a file one byte over the bound", [](const Scratch& s) { return s.File("t.txt", "k1\n" + std::string(62, '#')); },
       "larger than 64 bytes"},
      {"a directory", [](const Scratch& s) { return s.Folder("t.txt"); }, "a directory"},
      {"a FIFO nobody writes", [](const Scratch& s) { return s.Fifo("t.txt"); }, "a FIFO"},
      {"a link to /dev/zero", [](const Scratch& s) { return s.Link("t.txt", "/dev/zero"); }, "a character device"},
      {"nothing there", [](const Scratch& s) { return s.At("t.txt"); }, "No such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch s;
    const fs::path path = c.make(s);
    const auto start = std::chrono::steady_clock::now();
    if (!c.refused) {
      EXPECT_THAT(ReadRegularFile(path.string(), 64), ::testing::StartsWith("k1\n"));
    } else {
      try {
        ReadRegularFile(path.string(), 64);
        ADD_FAILURE() << "read";
      } catch (const ReadFileError& e) {
        EXPECT_THAT(e.what(), HasSubstr(c.refused));
      }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "the read waited";
  }
  ExpectDevicesUntouched();
}

// The bound holds for what is read, not only for the size the file says it has (a file that
// grows meanwhile; /proc's files say 0 and hold more).
TEST(OwnFiles, AFileHoldingMoreThanItsSizeSaidIsRefusedAtTheBound) {
  struct stat st {};
  ASSERT_EQ(::stat("/proc/self/status", &st), 0);
  ASSERT_EQ(st.st_size, 0) << "this check needs a file whose size says less than it holds";
  try {
    ReadRegularFile("/proc/self/status", 16);
    ADD_FAILURE() << "read past its bound";
  } catch (const ReadFileError& e) {
    EXPECT_THAT(e.what(), HasSubstr("larger than 16 bytes"));
  }
  EXPECT_THAT(ReadRegularFile("/proc/self/status", 1 << 20), HasSubstr("Name:"));
}

}  // namespace
}  // namespace xemy::app
