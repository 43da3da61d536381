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
//
// --rehearsal [databases] (default 102): a rollout as it would be run. Three runners
// `fleet update --json --shard K/3` start at once over the databases, all from the baseline;
// runner 1 gets SIGTERM once half its share has its result, and is started again when it has
// stopped. Then the databases themselves are read: each must record the last version and hold
// one history row for every build of the plan, none twice. Prints the databases updated,
// missed and updated twice, the wall time, and the fleet processes' own CPU time per database
// (their children's left out; goal under 50 ms).
//
//   build/release/bin/bench_live_fleet --rehearsal [databases]
//
// --verify [databases] (default 100): the databases from the baseline are brought up by
// `fleet update`, then `fleet verify` runs over them (--parallel 2, then the default), each
// must come out clean. Prints the wall time per database and the fleet's own CPU.
//
//   build/release/bin/bench_live_fleet --verify [databases]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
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
  double cpuSeconds = 0;  // the program's own, its children's left out
  long ownPeakKb = 0;    // the program's own peak resident set
  long groupPeakKb = 0;  // the peak of it and its children together (sampled)
};

// A process's own CPU time (user and system; its children's are fields of their own), in
// seconds. Read once it has ended and before it is reaped, it is the whole of it.
double OwnCpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  long utime = 0, stime = 0;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  if (!(fields >> utime >> stime)) return 0;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Whether the process has ended; it is left unreaped, its figures still readable.
bool Ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// The exit status of an ended process, which is reaped; -1 when a signal ended it.
int Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts the program with XEMYDBU_CONNECTION set, stdout to out, stderr to err; -1 when it
// could not be started.
pid_t Start(const std::vector<std::string>& args, const std::string& connection, const char* out,
            const char* err = "/dev/null") {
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
  posix_spawn_file_actions_addopen(&fa, 2, err, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, kProgram.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// Runs the program with XEMYDBU_CONNECTION set, output to /dev/null, sampling memory.
Run Time(const std::vector<std::string>& args, const std::string& connection, const char* out = "/dev/null") {
  Run r;
  const auto t = Clock::now();
  const pid_t pid = Start(args, connection, out);
  if (pid < 0) return r;
  while (!Ended(pid)) {
    r.ownPeakKb = std::max(r.ownPeakKb, StatusKb(pid, "VmHWM:"));
    long group = StatusKb(pid, "VmRSS:");
    for (const pid_t child : ChildrenOf(pid)) group += StatusKb(child, "VmRSS:");
    r.groupPeakKb = std::max(r.groupPeakKb, group);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - t).count();
  r.cpuSeconds = OwnCpuSeconds(pid);
  r.exit = Reap(pid);
  return r;
}

// N databases from the baseline; dropped when the set goes.
class Fleet {
 public:
  // versionOnly: the version table alone, recording the module's last version.
  Fleet(COdbcUpdateServer& admin, int n, bool versionOnly = false, const std::string& prefix = "fb_FleetBench") {
    for (int i = 0; i < n; ++i) {
      dbs_.push_back(std::make_unique<live::ScratchDatabase>(admin, prefix + std::to_string(i)));
      if (!versionOnly) {
        live::LoadBaseline(admin);
        continue;
      }
      admin.gExecute("CREATE TABLE dbo.tSysDBVersion (dcKind nvarchar(10) NOT NULL PRIMARY KEY, "
                     "dcVersion nvarchar(20) NULL, dlVersion int NULL)");
      admin.gExecute("INSERT INTO dbo.tSysDBVersion (dcKind, dcVersion, dlVersion) VALUES (N'2x3', N'19.02.21', 190221)");
    }
  }
  ~Fleet() { std::remove(TargetsPath().c_str()); }
  std::string TargetsFile() const {
    const std::string path = TargetsPath();
    std::ofstream out(path);
    for (const auto& db : dbs_) out << db->Name() << "\n";
    return path;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& db : dbs_) names.push_back(db->Name());
    return names;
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
  static std::string TargetsPath() { return "/tmp/xemydbu-bench-fleet-" + std::to_string(getpid()) + ".txt"; }
  std::vector<std::unique_ptr<live::ScratchDatabase>> dbs_;
};

void Line(const char* what, const Run& r, int n) {
  std::printf("  %-34s %8.2f s  %7.1f ms/database  exit %d\n", what, r.seconds, r.seconds * 1000 / n, r.exit);
}


// ---- the rehearsal

// What `xemydbu plan` says: the baseline's version number, the last version, the builds.
struct Plan {
  std::string base;  // 190200
  std::string last;  // 19.02.21
  std::set<std::string> builds;
};

Plan ReadPlan() {
  Plan p;
  FILE* in = popen((kProgram + " plan").c_str(), "r");
  if (!in) return p;
  char buf[512];
  while (std::fgets(buf, sizeof buf, in)) {
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (const auto at = line.find("last version "); at != std::string::npos) {
      const auto from = at + 13;
      p.last = line.substr(from, line.find(' ', from) - from);
    } else if (line.rfind("Update from ", 0) == 0) {
      const auto open = line.find('('), close = line.find(')');
      if (open != std::string::npos && close > open) p.base = line.substr(open + 1, close - open - 1);
    } else if (line.rfind("  ", 0) == 0) {
      p.builds.insert(line.substr(2));
    }
  }
  pclose(in);
  return p;
}

// One runner's process: what it was told, where its output goes, how it ended.
struct Runner {
  Runner(std::string n, std::vector<std::string> a, std::string o, std::string e)
      : name(std::move(n)), args(std::move(a)), out(std::move(o)), err(std::move(e)) {}
  std::string name;
  std::vector<std::string> args;
  std::string out, err;
  pid_t pid = -1;
  bool ended = false;
  int exit = -1;
  double cpuSeconds = 0;
  double endedAt = 0;  // seconds since the rehearsal began
  std::size_t read = 0;  // how far its output was read
  std::string pending;
  int share = -1;  // from its share line
  int results = 0;
  std::map<std::string, int> outcomes;
};

// Reads what a runner wrote since the last look: its share and its results.
void ReadNew(Runner& r) {
  const int fd = ::open(r.out.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buf[65536];
  for (ssize_t got; (got = ::pread(fd, buf, sizeof buf, static_cast<off_t>(r.read))) > 0;) {
    r.read += static_cast<std::size_t>(got);
    r.pending.append(buf, static_cast<std::size_t>(got));
  }
  ::close(fd);
  std::size_t begin = 0;
  for (std::size_t nl; (nl = r.pending.find('\n', begin)) != std::string::npos; begin = nl + 1) {
    const std::string_view line(r.pending.data() + begin, nl - begin);
    // The fleet's own lines; the runs' lines it passes on are many and not needed here.
    if (line.rfind(R"({"type":"result")", 0) != 0 && line.rfind(R"({"type":"share")", 0) != 0) continue;
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded()) continue;
    if (j.value("type", "") == "share") {
      r.share = static_cast<int>(j.value("targets", nlohmann::json::array()).size());
      continue;
    }
    ++r.results;
    ++r.outcomes[j.value("outcome", "?")];
  }
  r.pending.erase(0, begin);
}

// What the databases themselves hold after the runs.
struct Found {
  int updated = 0;  // the last version, every build's history row once
  int missed = 0;   // another version, or a build's row missing
  int twice = 0;    // a build's history row more than once
  std::vector<std::string> problems;
};

Found ReadDatabases(COdbcUpdateServer& admin, const std::vector<std::string>& names, const Plan& plan) {
  Found f;
  for (const auto& name : names) {
    admin.gExecute("USE [" + name + "]");
    const std::string version = admin.gsGetDBVersion("2x3");
    const RowSet rows = admin.gvGetRows("SELECT dcVersion, COUNT(*) FROM dbo.tSysDBVersionHistory WHERE dlVersion > " +
                                        plan.base + " GROUP BY dcVersion");
    std::map<std::string, int> history;
    for (const auto& row : rows.Rows()) history[row.at(0).value_or("")] = std::atoi(row.at(1).value_or("0").c_str());
    std::string twice, missing;
    for (const auto& [build, count] : history)
      if (count > 1 || !plan.builds.count(build)) twice += " " + build + " x" + std::to_string(count);
    for (const auto& build : plan.builds)
      if (!history.count(build)) missing += " " + build;
    if (!twice.empty()) {
      ++f.twice;
      f.problems.push_back(name + ": history rows more than once or not of the plan:" + twice);
    } else if (version != plan.last || !missing.empty()) {
      ++f.missed;
      f.problems.push_back(name + ": at " + version + (missing.empty() ? "" : ", no history row for" + missing));
    } else {
      ++f.updated;
    }
  }
  admin.gExecute("USE [master]");
  return f;
}

// ---- fleet verify over many databases
int VerifyMany(COdbcUpdateServer& admin, const std::string& connection, int n) {
  auto t = Clock::now();
  Fleet f(admin, n, /*versionOnly=*/false, "fb_Verify");
  std::printf("%d databases from the baseline in %.1f s\n", n, std::chrono::duration<double>(Clock::now() - t).count());
  const std::string targets = f.TargetsFile();
  const Run update = Time({"fleet", "update", "--targets", targets, "--parallel", "2"}, connection);
  Line("fleet update --parallel 2", update, n);
  if (update.exit != 0) return 1;
  const Run v2 = Time({"fleet", "verify", "--targets", targets, "--parallel", "2"}, connection);
  Line("fleet verify --parallel 2", v2, n);
  const Run v4 = Time({"fleet", "verify", "--targets", targets}, connection);
  Line("fleet verify (default --parallel 4)", v4, n);
  std::printf("fleet verify over %d databases: %.1f s at --parallel 2, %.1f s at 4 (%.2f and %.2f s per database; "
              "the update %.2f s); the fleet's own CPU %.1f and %.1f ms per database; exit %d and %d "
              "(0: every database clean)\n",
              n, v2.seconds, v4.seconds, v2.seconds / n, v4.seconds / n, update.seconds / n, v2.cpuSeconds * 1000 / n,
              v4.cpuSeconds * 1000 / n, v2.exit, v4.exit);
  return v2.exit == 0 && v4.exit == 0 ? 0 : 1;
}

int Rehearsal(COdbcUpdateServer& admin, const std::string& connection, int n) {
  constexpr int kRunners = 3;
  constexpr double kDeadlineSeconds = 3600;
  const Plan plan = ReadPlan();
  if (plan.base.empty() || plan.last.empty() || plan.builds.empty()) {
    std::printf("failed: `xemydbu plan` named no baseline, last version or builds\n");
    return 1;
  }
  auto t = Clock::now();
  Fleet f(admin, n, /*versionOnly=*/false, "fb_Rehearsal");
  std::printf("%d databases from the baseline in %.1f s; the plan: %s -> %s, %zu builds\n", n,
              std::chrono::duration<double>(Clock::now() - t).count(), plan.base.c_str(), plan.last.c_str(),
              plan.builds.size());
  const std::string targets = f.TargetsFile();
  const std::string stem = "/tmp/xemydbu-bench-rehearsal-" + std::to_string(getpid());
  std::vector<Runner> runners;
  runners.reserve(kRunners + 1);
  for (int k = 1; k <= kRunners; ++k) {
    const std::string shard = std::to_string(k) + "/" + std::to_string(kRunners);
    runners.emplace_back("runner " + shard,
                         std::vector<std::string>{"fleet", "update", "--json", "--targets", targets, "--shard", shard},
                         stem + "-" + std::to_string(k) + ".jsonl", stem + "-" + std::to_string(k) + ".err");
  }
  t = Clock::now();
  const auto now = [&] { return std::chrono::duration<double>(Clock::now() - t).count(); };
  for (auto& r : runners) r.pid = Start(r.args, connection, r.out.c_str(), r.err.c_str());
  bool signalled = false, restarted = false, deadline = false;
  double signalAt = 0;
  int doneAtSignal = 0, shareAtSignal = 0;
  for (;;) {
    bool running = false;
    for (auto& r : runners) {
      if (r.ended) continue;
      if (r.pid < 0) {
        r.ended = true;
        continue;
      }
      if (Ended(r.pid)) {
        r.cpuSeconds = OwnCpuSeconds(r.pid);
        r.exit = Reap(r.pid);
        r.endedAt = now();
        r.ended = true;
        ReadNew(r);
        continue;
      }
      running = true;
    }
    Runner& first = runners.front();
    if (!signalled && !first.ended) {
      ReadNew(first);
      if (first.share > 0 && first.results * 2 >= first.share) {
        ::kill(first.pid, SIGTERM);
        signalled = true;
        signalAt = now();
        doneAtSignal = first.results;
        shareAtSignal = first.share;
      }
    }
    // Once it has stopped, the same runner again: what it finished is current now.
    if (first.ended && !restarted) {
      restarted = true;
      Runner again(first.name + " again", first.args, stem + "-1-again.jsonl", stem + "-1-again.err");
      again.pid = Start(again.args, connection, again.out.c_str(), again.err.c_str());
      runners.push_back(std::move(again));
      continue;
    }
    if (!running) break;
    if (!deadline && now() > kDeadlineSeconds) {
      deadline = true;
      std::printf("still running after %.0f s: SIGTERM to every runner\n", kDeadlineSeconds);
      for (auto& r : runners)
        if (!r.ended && r.pid > 0) ::kill(r.pid, SIGTERM);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const double wall = now();
  const Found found = ReadDatabases(admin, f.Names(), plan);

  std::printf("rehearsal: %d runners `fleet update --json --shard K/%d` over %d databases from the baseline\n",
              kRunners, kRunners, n);
  if (signalled)
    std::printf("  runner 1/%d got SIGTERM at %.1f s with %d of its %d databases done\n", kRunners, signalAt,
                doneAtSignal, shareAtSignal);
  double cpu = 0;
  for (const auto& r : runners) {
    std::string outcomes;
    for (const auto& [outcome, count] : r.outcomes) outcomes += " " + outcome + " " + std::to_string(count);
    std::printf("  %-18s exit %3d at %7.1f s, own CPU %6.2f s, results:%s\n", r.name.c_str(), r.exit, r.endedAt,
                r.cpuSeconds, outcomes.c_str());
    cpu += r.cpuSeconds;
  }
  std::printf("databases updated %d, missed %d, updated twice %d (read from the databases: version %s and one "
              "history row per build)\n",
              found.updated, found.missed, found.twice, plan.last.c_str());
  for (const auto& p : found.problems) std::printf("  %s\n", p.c_str());
  std::printf("wall time %.1f s (%.2f s per database)\n", wall, wall / n);
  std::printf("the fleet's own CPU (%zu runner processes, their children left out): %.2f s, %.1f ms per database "
              "(goal under 50 ms)\n",
              runners.size(), cpu, cpu * 1000 / n);
  for (const auto& r : runners) {
    std::remove(r.out.c_str());
    std::remove(r.err.c_str());
  }
  return found.updated == n && !deadline ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) {
  const std::string connection = live::TestConnection();
  if (connection.empty()) {
    std::printf("XEMYDBU_TEST_CONNECTION is not set: nothing to measure\n");
    return 0;
  }
  // The modes of their own: the option, the databases by default and at least.
  struct Mode {
    const char* option;
    int (*run)(COdbcUpdateServer&, const std::string&, int);
    int databases, least;
  };
  constexpr Mode kModes[] = {{"--rehearsal", Rehearsal, 102, 3}, {"--verify", VerifyMany, 100, 1}};
  for (const Mode& mode : kModes) {
    if (argc < 2 || std::string(argv[1]) != mode.option) continue;
    try {
      auto admin = COdbcUpdateServer::Open(connection);
      std::string load;
      std::getline(std::ifstream("/proc/loadavg").seekg(0), load);
      std::printf("%s, load average at start: %s\n", admin->IsBabelfish() ? "Babelfish for PostgreSQL" : "SQL Server",
                  load.c_str());
      return mode.run(*admin, connection, argc > 2 ? std::max(mode.least, std::atoi(argv[2])) : mode.databases);
    } catch (const DBUError& e) {
      std::printf("failed: %d %s\n", e.Number(), e.Description().c_str());
      return 1;
    }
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
