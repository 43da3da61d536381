/*
 * Runs several fleet programs at once against a set of suite databases and checks how they shared
 * the work. SuiteDatabases creates the numbered databases and loads the baseline into each one,
 * and WriteTargets lists their names for the runners. RunAllAtOnce spawns every Launch with only
 * its own environment and drains all stdout and stderr pipes in a single poll loop under a
 * two-stage deadline before reaping the children. ResultsOf picks the result lines out of each
 * captured stdout. ExpectEachUpdatedByOne matches those results against the suite databases and
 * then reads each database's version back through a fresh session.
 */
#include "tests/live/support/fleet_runners.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "host/dbu_error.h"
#include "platform/odbc/odbc_text.h"

namespace xemy::live {

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Every connection opened here first gets the program name added to its connection string, so each
// session carries the name of the side that opened it.
std::unique_ptr<COdbcUpdateServer> Session(const std::string& connection, const char* program) {
  return COdbcUpdateServer::Open(odbc::WithApplicationName(connection, program));
}

// Matches on the prefix "NAME=", so "PATHX=..." never counts as PATH. The first matching entry
// wins, and an absent name gives an empty string.
std::string ValueOf(const std::vector<std::string>& env, const std::string& name) {
  for (const auto& e : env)
    if (e.rfind(name + "=", 0) == 0) return e.substr(name.size() + 1);
  return {};
}

// Searches the launch's own PATH, not this process's, because the posix_spawn below does no search
// of its own. Entries are tried in order, and an empty entry means the current folder. A name
// containing '/' is used as it is. A name found nowhere is returned unchanged, so the spawn fails
// with the system's error.
std::string Resolve(const std::string& program, const std::vector<std::string>& env) {
  if (program.find('/') != std::string::npos) return program;
  std::istringstream dirs(ValueOf(env, "PATH"));
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return program;
}

// One spawned runner: its pid (-1 until started), the read ends of its stdout and stderr pipes
// (each -1 once closed), and the output read from them so far.
struct Child {
  int pid = -1;
  int fd[2] = {-1, -1};  // stdout, stderr
  ProgramRun run;
};

// Both pipes are close-on-exec, so no child inherits its own read ends or the pipes meant for
// other children. dup2 onto descriptors 1 and 2 gives the child copies without that flag, and
// stdin is /dev/null.
void Start(const Launch& l, Child& c) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
    throw DBUError(kErrInternal, "live", "pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // These are copies because posix_spawn takes non-const char pointers into the strings, and the
  // vectors must live until the call returns.
  std::vector<std::string> argv = l.argv, env = l.env;
  const std::string program = Resolve(argv.at(0), env);
  std::vector<char*> cargv, cenv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  // The read ends are stored before the error check, so the caller's cleanup closes them even when
  // the spawn failed.
  c.fd[0] = out[0];
  c.fd[1] = err[0];
  if (rc != 0) throw DBUError(kErrInternal, "live", "cannot start " + program + ": " + std::strerror(rc));
  c.pid = pid;
}

// waitpid is retried when a signal interrupts it. The result is the exit status, or -1 when the
// child was ended by a signal.
int Reap(int pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

SuiteDatabases::SuiteDatabases(const std::string& connection, const std::string& prefix, int count)
    : admin_(Session(connection, "xemydbu-livetest")) {
  // Suffixes run from 1 to count; for example, prefix "fleet" and count 3 give fleet1, fleet2 and
  // fleet3, to which ScratchDatabase adds its own suffix.
  for (int i = 1; i <= count; ++i) {
    databases_.push_back(std::make_unique<ScratchDatabase>(*admin_, prefix + std::to_string(i)));
    // ScratchDatabase's constructor has just switched admin_ into the new database, so this
    // baseline lands there. Swapping these two lines would load every baseline into the wrong
    // database.
    LoadBaseline(*admin_);
  }
}

std::vector<std::string> SuiteDatabases::Names() const {
  std::vector<std::string> names;
  for (const auto& d : databases_) names.push_back(d->Name());
  return names;
}

// The process id keeps the folders of concurrent test processes apart. Anything left at this path
// by an earlier process with the same id is removed first.
TempFolder::TempFolder(const std::string& prefix)
    : path_(std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()))) {
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

// The error_code overload keeps the destructor from throwing when removal fails.
TempFolder::~TempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void WriteTargets(const std::filesystem::path& file, const std::vector<std::string>& databases) {
  std::ofstream out(file);
  out << "# the databases of the live test, one a line\n";
  for (const auto& d : databases) out << d << "\n";
  // A file that could not be opened also leaves the stream failed, so that case reaches the throw
  // as well.
  if (!out.flush()) throw DBUError(kErrInternal, "live", "cannot write " + file.string());
}

// children is indexed like launches, and the runs come back in the same order.
std::vector<ProgramRun> RunAllAtOnce(const std::vector<Launch>& launches, int timeoutSeconds) {
  std::vector<Child> children(launches.size());
  try {
    for (std::size_t i = 0; i < launches.size(); ++i) Start(launches[i], children[i]);
  } catch (...) {
    for (auto& c : children) {
      if (c.pid > 0) {
        ::kill(c.pid, SIGKILL);
        Reap(c.pid);
      }
      for (int fd : c.fd)
        if (fd >= 0) ::close(fd);
    }
    throw;
  }
  // SIGTERM at the deadline; SIGKILL once the fleet's own 30 s for its children have passed too.
  const auto termAt = Clock::now() + std::chrono::seconds(timeoutSeconds);
  // For example, with timeoutSeconds of 60, SIGTERM goes out at 60 s and SIGKILL at 100 s.
  const auto killAt = termAt + std::chrono::seconds(40);
  bool termSent = false, killSent = false;
  const auto signalAll = [&](int sig) {
    std::printf("still running after %d s: signal %d to every runner left\n", timeoutSeconds, sig);
    for (auto& c : children)
      if (c.pid > 0) ::kill(c.pid, sig);
  };
  for (;;) {
    // The poll set is rebuilt on every pass from the pipes still open. owner maps each entry back
    // to its child and stream (0 stdout, 1 stderr).
    std::vector<pollfd> polls;
    std::vector<std::pair<std::size_t, int>> owner;
    for (std::size_t i = 0; i < children.size(); ++i)
      for (int s = 0; s < 2; ++s)
        if (children[i].fd[s] >= 0) {
          polls.push_back({children[i].fd[s], POLLIN, 0});
          owner.emplace_back(i, s);
        }
    // The loop ends only when every pipe has reached end of file, not when the processes exit.
    if (polls.empty()) break;
    const auto now = Clock::now();
    if (!termSent && now >= termAt) {
      signalAll(SIGTERM);
      termSent = true;
    }
    if (!killSent && now >= killAt) {
      signalAll(SIGKILL);
      killSent = true;
    }
    const auto next = termSent ? killAt : termAt;
    // poll waits until the next deadline plus 1 ms, so truncation to whole milliseconds cannot
    // wake it just before the deadline and spin; for example, 2.4 ms left gives a wait of 3. Once
    // SIGKILL has been sent no deadline remains, and poll blocks until output arrives or a pipe
    // hangs up.
    const int wait = killSent ? -1
                              : static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::max(next - now, Clock::duration::zero()))
                                                     .count()) + 1;
    const int n = ::poll(polls.data(), polls.size(), wait);
    // EINTR just goes round the loop again. Any other poll error leaves the loop, after which the
    // open pipes are closed and the children reaped.
    if (n < 0 && errno != EINTR) break;
    for (std::size_t p = 0; n > 0 && p < polls.size(); ++p) {
      if (!(polls[p].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const auto [i, s] = owner[p];
      char buf[8192];
      // A hang-up or error also makes the pipe readable, so this read returns 0 or fails, and the
      // pipe is closed below.
      const ssize_t got = ::read(polls[p].fd, buf, sizeof buf);
      if (got > 0) {
        (s == 0 ? children[i].run.out : children[i].run.err).append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(children[i].fd[s]);
        children[i].fd[s] = -1;
      }
    }
  }
  std::vector<ProgramRun> runs;
  for (auto& c : children) {
    for (int fd : c.fd)
      if (fd >= 0) ::close(fd);
    // Blocks until each child has exited, which follows soon after SIGKILL.
    c.run.exitCode = Reap(c.pid);
    runs.push_back(std::move(c.run));
  }
  return runs;
}

// Each line is parsed on its own with exceptions turned off. A line that is not a JSON object
// records a test failure and is skipped, and objects of any other type are ignored. Missing fields
// become empty strings.
std::vector<FleetResult> ResultsOf(const std::string& jsonStream) {
  std::vector<FleetResult> out;
  std::istringstream lines(jsonStream);
  for (std::string line; std::getline(lines, line);) {
    const Json j = Json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
      ADD_FAILURE() << "not a JSON object: " << line;
      continue;
    }
    if (j.value("type", "") != "result") continue;
    out.push_back({j.value("database", ""), j.value("outcome", ""), j.value("from", ""), j.value("to", "")});
  }
  return out;
}

void ExpectEachUpdatedByOne(const std::vector<ProgramRun>& runs, const std::vector<std::string>& runnerNames,
                            const SuiteDatabases& databases) {
  // runs and runnerNames are parallel: runnerNames[r] labels runs[r].
  std::map<std::string, std::vector<std::string>> seen;  // database -> "runner: outcome from -> to"
  for (std::size_t r = 0; r < runs.size(); ++r) {
    EXPECT_EQ(runs[r].exitCode, 0) << runnerNames[r] << "\n" << runs[r].out << runs[r].err;
    for (const auto& res : ResultsOf(runs[r].out))
      seen[res.database].push_back(runnerNames[r] + ": " + res.outcome + " " + res.from + " -> " + res.to);
  }
  for (const auto& db : databases.Databases()) {
    const auto it = seen.find(db->Name());
    if (it == seen.end()) {
      ADD_FAILURE() << db->Name() << " was missed: no runner reported it";
      continue;
    }
    std::string all;
    for (const auto& s : it->second) all += "\n  " + s;
    if (it->second.size() != 1) {
      ADD_FAILURE() << db->Name() << " was reported by more than one runner:" << all;
    } else {
      // A single report must show the runner prefix followed by "updated 19.02.0 -> 19.02.21"; any
      // other outcome or version fails here.
      EXPECT_NE(it->second.front().find(": updated 19.02.0 -> 19.02.21"), std::string::npos) << db->Name() << all;
    }
    // Erasing each suite database leaves in seen only results for names outside the suite, which
    // are reported below.
    seen.erase(it);
  }
  for (const auto& [name, lines] : seen) ADD_FAILURE() << "a result for a database not in the targets: " << name;

  for (const auto& db : databases.Databases()) {
    // A fresh session per database, opened with that database's own connection string, reads the
    // state the runners left behind.
    auto reader = Session(db->ConnectionString(), "xemydbu-livetest-reader");
    EXPECT_EQ(reader->gsGetDBVersion("2x3"), "19.02.21") << db->Name();
    // One row of the history per update that reached the last version.
    EXPECT_EQ(reader->gvGetValue("SELECT COUNT(*) FROM dbo.tSysDBVersionHistory WHERE dlVersion = 190221"), "1")
        << db->Name() << " updated exactly once";
  }
}

// Counts the ranks from 0 to count-1 with rank % n == k-1. For example, count 10, k 2, n 3 gives
// ranks 1, 4 and 7, so 3. A k outside 1..n gives 0.
int ShareSize(int count, int k, int n) {
  int size = 0;
  for (int rank = 0; rank < count; ++rank) size += rank % n == k - 1 ? 1 : 0;
  return size;
}

}  // namespace xemy::live
