// xemydbu fleet on a live server (XEMYDBU_TEST_CONNECTION), against a shell loop of
// `xemydbu update`. On N scratch databases loaded from the baseline (default 20), each
// measurement on a fresh set:
//   - the whole update of all N: the loop, `fleet update --parallel 1`, `--parallel 2`;
//   - the all-current pass (nothing to do) over the same N: the loop and the fleet, time per
//     database (goal under 50 ms, at least 5x faster than the loop);
//   - the fleet's overhead per database beyond the update itself: the wall time of
//     `fleet update --parallel 1` less the time each database's own update took, per database,
//     and the fleet process's own CPU time per database (goal under 50 ms);
//   - the fleet's peak memory at --parallel 8: its own peak resident set, and the peak of it and
//     its running children together (goal under 50 MB for the fleet itself).
//
//   - the all-current pass over M more databases (default 100) that hold only the version
//     record, at the module's last version: the fleet against the loop.
//
//   build/release/bin/bench_live_fleet [databases [more]]   (default 20 100)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/dbu_error.h"
#include "platform/odbc/odbc_server.h"
#include "tests/live/support/live_support.h"

extern char** environ;

namespace {

using namespace xemy;
using Clock = std::chrono::steady_clock;

const std::string kProgram = std::string(XEMY_BIN_DIR) + "/xemydbu";

// Resident set (VmRSS) or its peak (VmHWM) of a process in kB; 0 when it is gone.
long StatusKb(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
  return 0;
}

// The children of a process (from /proc/*/stat).
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    const pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(in, text);
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    if (ppid == parent) out.push_back(pid);
  }
  closedir(d);
  return out;
}

struct Run {
  double seconds = 0;
  int exit = -1;
  double cpuSeconds = 0;  // the program's own, its children's left out (sampled)
  long ownPeakKb = 0;    // the program's own peak resident set
  long groupPeakKb = 0;  // the peak of it and its children together (sampled)
};

// Runs the program with XEMYDBU_CONNECTION set, output to /dev/null, sampling memory.
Run Time(const std::vector<std::string>& args, const std::string& connection, const char* out = "/dev/null") {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("XEMYDBU_CONNECTION=", 0) != 0) env.emplace_back(*e);
  env.push_back("XEMYDBU_CONNECTION=" + connection);
  std::vector<char*> argv, envp;
  argv.push_back(const_cast<char*>(kProgram.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  Run r;
  const auto t = Clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, kProgram.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) return r;
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    r.ownPeakKb = std::max(r.ownPeakKb, StatusKb(pid, "VmHWM:"));
    long group = StatusKb(pid, "VmRSS:");
    for (const pid_t child : ChildrenOf(pid)) group += StatusKb(child, "VmRSS:");
    r.groupPeakKb = std::max(r.groupPeakKb, group);
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    if (const auto close = text.rfind(')'); close != std::string::npos) {
      std::istringstream fields(text.substr(close + 2));
      std::string skip;
      long utime = 0, stime = 0;
      for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
      if (fields >> utime >> stime) r.cpuSeconds = static_cast<double>(utime + stime) / sysconf(_SC_CLK_TCK);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - t).count();
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// N databases from the baseline; dropped when the set goes.
class Fleet {
 public:
  // versionOnly: the version table alone, recording the module's last version.
  Fleet(COdbcUpdateServer& admin, int n, bool versionOnly = false) {
    for (int i = 0; i < n; ++i) {
      dbs_.push_back(std::make_unique<live::ScratchDatabase>(admin, "XemyFleetBench" + std::to_string(i)));
      if (!versionOnly) {
        live::LoadBaseline(admin);
        continue;
      }
      admin.gExecute("CREATE TABLE dbo.tSysDBVersion (dcKind nvarchar(10) NOT NULL PRIMARY KEY, "
                     "dcVersion nvarchar(20) NULL, dlVersion int NULL)");
      admin.gExecute("INSERT INTO dbo.tSysDBVersion (dcKind, dcVersion, dlVersion) VALUES (N'2x3', N'19.02.21', 190221)");
    }
  }
  std::string TargetsFile() const {
    const std::string path = "/tmp/xemydbu-bench-fleet-" + std::to_string(getpid()) + ".txt";
    std::ofstream out(path);
    for (const auto& db : dbs_) out << db->Name() << "\n";
    return path;
  }
  // A shell loop: `xemydbu update` (and more) for each database, one after another.
  Run Loop(const std::vector<std::string>& args) const {
    Run all;
    for (const auto& db : dbs_) {
      const Run one = Time(args, db->ConnectionString());
      all.seconds += one.seconds;
      if (one.exit != 0) all.exit = one.exit;
    }
    if (all.exit == -1) all.exit = 0;
    return all;
  }

 private:
  std::vector<std::unique_ptr<live::ScratchDatabase>> dbs_;
};

void Line(const char* what, const Run& r, int n) {
  std::printf("  %-34s %8.2f s  %7.1f ms/database  exit %d\n", what, r.seconds, r.seconds * 1000 / n, r.exit);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string connection = live::TestConnection();
  if (connection.empty()) {
    std::printf("XEMYDBU_TEST_CONNECTION is not set: nothing to measure\n");
    return 0;
  }
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  try {
    auto admin = COdbcUpdateServer::Open(connection);
    std::string load;
    std::getline(std::ifstream("/proc/loadavg").seekg(0), load);
    std::printf("%d databases from the baseline, %s, load average at start: %s\n", n,
                admin->IsBabelfish() ? "Babelfish for PostgreSQL" : "SQL Server", load.c_str());
    const int more = argc > 2 ? std::max(0, std::atoi(argv[2])) : 100;
    Run loop, p1, p2, loopCurrent, fleetCurrent, p8, loopMore, fleetMore;
    double ownUpdates = 0;  // what the databases' own updates took in the --parallel 1 run
    {
      Fleet f(*admin, n);
      loop = f.Loop({"update"});
      loopCurrent = f.Loop({"update"});
      fleetCurrent = Time({"fleet", "update", "--targets", f.TargetsFile()}, connection);
    }
    {
      Fleet f(*admin, n);
      const std::string json = "/tmp/xemydbu-bench-fleet-" + std::to_string(getpid()) + ".jsonl";
      p1 = Time({"fleet", "update", "--targets", f.TargetsFile(), "--parallel", "1", "--json"}, connection,
                json.c_str());
      std::ifstream in(json);
      for (std::string line; std::getline(in, line);) {
        const auto at = line.find("\"seconds\":");
        if (line.rfind("{\"type\":\"result\"", 0) == 0 && at != std::string::npos)
          ownUpdates += std::atof(line.c_str() + at + 10);
      }
      std::remove(json.c_str());
    }
    {
      Fleet f(*admin, n);
      p2 = Time({"fleet", "update", "--targets", f.TargetsFile(), "--parallel", "2"}, connection);
    }
    {
      Fleet f(*admin, n);
      p8 = Time({"fleet", "update", "--targets", f.TargetsFile(), "--parallel", "8", "--per-server", "8"},
                connection);
    }
    std::printf("whole update of %d databases from 19.02.0:\n", n);
    Line("shell loop of xemydbu update", loop, n);
    Line("fleet update --parallel 1", p1, n);
    Line("fleet update --parallel 2", p2, n);
    Line("fleet update --parallel 8 --per-server 8", p8, n);
    std::printf("all-current pass (nothing to do):\n");
    Line("shell loop of xemydbu update", loopCurrent, n);
    Line("fleet update (default --parallel 4, 2 per server)", fleetCurrent, n);
    std::printf("  fleet vs loop: %.1fx faster (goal 5x); per database %.1f ms (goal 50 ms)\n",
                loopCurrent.seconds / fleetCurrent.seconds, fleetCurrent.seconds * 1000 / n);
    std::printf("fleet overhead per database beyond the update (--parallel 1: %.2f s wall, %.2f s in the "
                "databases' own updates): %.1f ms wall, %.1f ms CPU of the fleet process (goal 50 ms)\n",
                p1.seconds, ownUpdates, (p1.seconds - ownUpdates) * 1000 / n, p1.cpuSeconds * 1000 / n);
    std::printf("peak memory at --parallel 8: the fleet process %.1f MB (goal 50 MB); with its running children "
                "%.1f MB\n",
                p8.ownPeakKb / 1024.0, p8.groupPeakKb / 1024.0);
    if (more > 0) {
      Fleet f(*admin, more, /*versionOnly=*/true);
      loopMore = f.Loop({"update"});
      fleetMore = Time({"fleet", "update", "--targets", f.TargetsFile()}, connection);
      std::printf("all-current pass over %d databases holding the last version's record:\n", more);
      Line("shell loop of xemydbu update", loopMore, more);
      Line("fleet update", fleetMore, more);
      std::printf("  fleet vs loop: %.1fx faster\n", loopMore.seconds / fleetMore.seconds);
    }
  } catch (const DBUError& e) {
    std::printf("failed: %d %s\n", e.Number(), e.Description().c_str());
    return 1;
  }
  return 0;
}
