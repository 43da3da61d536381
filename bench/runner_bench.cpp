// Splitting a large script, measured against two references on the same file: `wc -l` (a
// scan bound by memory speed) and a naive line-regex GO counter in awk. The main figure is
// `xemydbu check-script` end to end (a process reading the file, as wc and awk do), which reads,
// checks the bytes (ScriptLint) and splits in chunks, with and without --json (every statement
// converted and written out); beside it the checks alone in process, each way of scanning, and
// the module's whole-text runner, in memory. Prints throughput ratios and the peak memory of
// check-script and of the whole-text path beside the figures measured before; it asserts no
// timings.
// The runner takes its text over, as the callers that are done with it move it in; each run
// gets a fresh copy of the converted text made outside the timing, so the split works on text
// that is already in memory, as before, and wc -l, awk and check-script read a file that is
// cached.
//
//   bench_runner [--script-mb=N] [--earlier=LABEL:PATH ...] [benchmark flags]
//
// --earlier times another xemydbu (an earlier build, say) on the same script beside this one.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/check_script/script_lint.h"
#include "app/check_script/sqlcmd_reading.h"
#include "module/sql/codepage.h"
#include "module/sql/script_runner.h"

namespace {

std::size_t gScriptMb = 100;
std::vector<std::pair<std::string, std::string>> gEarlier;  // label, xemydbu to time beside this one
std::string gPath;        // the generated script (Windows-1252, CR LF)
std::string gText;        // its text as the module sees it
std::size_t gBatches = 0;  // statements the generator put in
std::string gBytes;       // the script's bytes, for splitting in pieces from memory

// ---- script generator ----------------------------------------------------------------------

const char* const kGoLines[] = {"GO", "go", "\tGO", "GO  ", "GO;", "Go -- Ende", "  gO\t", "\xA0GO", "GO\t\t"};

void Line(std::string& s, std::string_view text) {
  s.append(text);
  s.append("\r\n");
}

void Generate() {
  std::mt19937 rng(1902);
  const std::size_t target = gScriptMb << 20;
  std::string s;
  s.reserve(target + (1 << 16));
  unsigned n = 0;
  while (s.size() < target) {
    ++n;
    const unsigned kind = rng() % 8;
    Line(s, "-- Build 19.02." + std::to_string(n % 99) + ": \xC4nderungen f\xFCr Mandanten\xFC" "bersicht");
    if (rng() % 3 == 0) {
      Line(s, "/* Bis zum Ende dieses Blocks wird nichts ausgef\xFChrt:");
      Line(s, "GO");
      Line(s, "CREATE PROCEDURE pOhneBesitzer" + std::to_string(n));
      Line(s, "-- */ beendet den Block nicht");
      Line(s, "   Stra\xDF" "e, Gr\xF6\xDF" "e, Geb\xFChr */");
    }
    switch (kind) {
      case 0:
      case 1:
        Line(s, "CREATE PROCEDURE [dbo].[pSteuer" + std::to_string(n) + "]");
        Line(s, "\t@lMandant int,");
        Line(s, "\t@sText varchar(255) = 'Gr\xFC\xDF" "e'");
        Line(s, "AS");
        Line(s, "BEGIN");
        for (unsigned i = 0, k = 3 + rng() % 20; i < k; ++i)
          Line(s, "\tUPDATE dbo.tBuchung SET sText = @sText, lStatus = " + std::to_string(i) +
                      " WHERE lMandant = @lMandant AND lJahr = 2019 -- Jahr\xA0" "2019");
        Line(s, "  GOTO Ende");
        Line(s, "Ende:");
        Line(s, "END");
        break;
      case 2:
        Line(s, "CREATE  VIEW vOhneBesitzer" + std::to_string(n) + " AS");  // two spaces: not checked
        Line(s, "SELECT a.lId, a.sName /* Name */, b.sOrt FROM dbo.tAdresse a");
        Line(s, "  INNER JOIN dbo.tOrt b ON b.lId = a.lOrt");
        break;
      case 3:
        Line(s, "\tCREATE FUNCTION fIndented" + std::to_string(n) + "() RETURNS int AS BEGIN RETURN 1 END");
        break;
      case 4:
        Line(s, "UPDATE STATISTICS dbo.tBuchung");
        break;
      default:
        Line(s, "IF NOT EXISTS (SELECT * FROM dbo.tVorlage WHERE sName = 'Geb\xFChrenrechnung " +
                    std::to_string(n) + "')");
        Line(s, "  INSERT INTO dbo.tVorlage (sName, sPfad) VALUES ('Geb\xFChrenrechnung', 'C:\\Vorlagen\\')");
        Line(s, "");
        Line(s, "   ");
        Line(s, "\tSELECT '\x80 ' + CONVERT(varchar(20), GETDATE(), 104)");
        break;
    }
    Line(s, kGoLines[rng() % (sizeof kGoLines / sizeof *kGoLines)]);
    ++gBatches;
  }
  gPath = "/tmp/xemy_bench_runner_" + std::to_string(getpid()) + ".sql";
  std::ofstream(gPath, std::ios::binary).write(s.data(), static_cast<std::streamsize>(s.size()));
  gText = xemy::Cp1252ToUtf8(s);
  gBytes = std::move(s);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

std::size_t FileSize() {
  std::ifstream in(gPath, std::ios::binary | std::ios::ate);
  return static_cast<std::size_t>(in.tellg());
}

// ---- benchmarks ----------------------------------------------------------------------------

// The caller's converted text, to be moved into the runner; not part of the timing.
std::string UntimedCopyOfText(benchmark::State& state) {
  state.PauseTiming();
  std::string text = gText;
  state.ResumeTiming();
  return text;
}

void BM_RunnerSplit(benchmark::State& state) {
  std::size_t count = 0;
  for (auto _ : state) {
    std::string text = UntimedCopyOfText(state);
    xemy::CScriptRunner runner;
    runner.pbSaveStatementsInCollection(true);
    std::string message;
    runner.gbStart(std::move(text), true, message);
    count = runner.poStatementsCollection()->size();
    benchmark::DoNotOptimize(count);
  }
  if (count != gBatches) state.SkipWithError("statement count differs from the generated batches");
  state.counters["statements"] = static_cast<double>(count);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize()));
}

// The same split without keeping the statements: what the scan of the text costs by itself.
void BM_RunnerScanOnly(benchmark::State& state) {
  for (auto _ : state) {
    std::string text = UntimedCopyOfText(state);
    xemy::CScriptRunner runner;
    std::string message;
    benchmark::DoNotOptimize(runner.gbStart(std::move(text), true, message));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize()));
}

// What keeping one string per statement costs by itself: allocate and fill one string per
// statement (copied here from a finished split). Fresh memory costs page faults; the runner
// avoids this by keeping the statements inside the text it took over.
void BM_KeepStatementsFloor(benchmark::State& state) {
  xemy::CScriptRunner reference;
  reference.pbSaveStatementsInCollection(true);
  std::string message;
  reference.gbStart(gText, true, message);
  const xemy::StatementCollection& statements = *reference.poStatementsCollection();
  for (auto _ : state) {
    std::vector<std::string> copy;
    for (const std::string_view s : statements) copy.emplace_back(s);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize()));
}

// As the SQL area does it: bytes from the file, converted, then split.
void BM_RunnerFileToStatements(benchmark::State& state) {
  for (auto _ : state) {
    std::string text = xemy::Cp1252ToUtf8(ReadFile(gPath));
    xemy::CScriptRunner runner;
    runner.pbSaveStatementsInCollection(true);
    std::string message;
    runner.gbStart(std::move(text), true, message);
    benchmark::DoNotOptimize(runner.poStatementsCollection()->size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize()));
}

// Check-script's way, in process: Windows-1252 bytes in chunks of 256 KiB (from memory here,
// so no reading) split with each statement handed over as it is found, in UTF-8 to a sink
// (check-script --json) or only counted (check-script).
class CountingSink : public xemy::StatementSink {
 public:
  std::size_t bytes = 0;
  void Statement(std::string_view text) override { bytes += text.size(); }
};

void BM_StreamSplit(benchmark::State& state, bool toSink) {
  const auto piece = static_cast<std::size_t>(state.range(0));
  std::size_t count = 0;
  CountingSink sink;
  // One splitter for all runs, as for all files.
  xemy::ScriptStreamSplitter splitter(xemy::ScriptEncoding::kCp1252, toSink ? &sink : nullptr);
  for (auto _ : state) {
    splitter.Reset();
    for (std::size_t at = 0; at < gBytes.size(); at += piece) splitter.Add(std::string_view(gBytes).substr(at, piece));
    splitter.Finish();
    count = splitter.Statements();
    benchmark::DoNotOptimize(sink.bytes);
  }
  if (count != gBatches) state.SkipWithError("statement count differs from the generated batches");
  state.counters["buffer_KiB"] = static_cast<double>(splitter.BufferSize()) / 1024;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize()));
}

// check-script's byte checks alone, as check-script feeds them: each 256 KiB piece copied into
// a buffer first (as the file is read into one), the copy included in the time.
void BM_Lint(benchmark::State& state, xemy::app::LintScan scan) {
  constexpr std::size_t kPiece = std::size_t{256} << 10;
  std::vector<char> buffer(kPiece);
  std::size_t lines = 0;
  for (auto _ : state) {
    xemy::app::ScriptLint lint(scan);
    for (std::size_t at = 0; at < gBytes.size(); at += kPiece) {
      const std::size_t n = std::min(kPiece, gBytes.size() - at);
      std::memcpy(buffer.data(), gBytes.data() + at, n);
      lint.Add(buffer.data(), n);
    }
    if (!lint.Finish().empty()) state.SkipWithError("the generated script has findings");
    lines = lint.Facts().lines;
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize()));
}

// The comparison with sqlcmd's reading alone, fed as check-script feeds it (the copy included,
// as above). The generated script parts the two readings in about a third of its batches (a
// "-- */" inside a comment, a GO after a no-break space), so findings are counted here too.
void BM_Sqlcmd(benchmark::State& state, xemy::app::LintScan scan) {
  constexpr std::size_t kPiece = std::size_t{256} << 10;
  std::vector<char> buffer(kPiece);
  std::size_t findings = 0;
  for (auto _ : state) {
    xemy::app::SqlcmdComparison sqlcmd(scan);
    for (std::size_t at = 0; at < gBytes.size(); at += kPiece) {
      const std::size_t n = std::min(kPiece, gBytes.size() - at);
      std::memcpy(buffer.data(), gBytes.data() + at, n);
      sqlcmd.Add(buffer.data(), n);
    }
    findings = sqlcmd.Finish().size();
  }
  state.counters["findings_listed"] = static_cast<double>(findings);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize()));
}

// The copy by itself, to take from the above.
void BM_LintCopyFloor(benchmark::State& state) {
  constexpr std::size_t kPiece = std::size_t{256} << 10;
  std::vector<char> buffer(kPiece);
  for (auto _ : state) {
    for (std::size_t at = 0; at < gBytes.size(); at += kPiece) {
      std::memcpy(buffer.data(), gBytes.data() + at, std::min(kPiece, gBytes.size() - at));
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize()));
}

double ChildCpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Wall-clock time, as a user waits for it; the children's own CPU time goes into a counter,
// which a busy machine disturbs less.
// check-script's exit status 1 (findings) counts as a run done; 2 and worse do not.
void RunCommand(benchmark::State& state, const std::string& command) {
  const double cpuBefore = ChildCpuSeconds();
  for (auto _ : state) {
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
      state.SkipWithError(("failed: " + command).c_str());
  }
  const double cpu = ChildCpuSeconds() - cpuBefore;
  if (cpu > 0)
    state.counters["cpu_MB/s"] =
        static_cast<double>(state.iterations()) * static_cast<double>(FileSize()) / (1 << 20) / cpu;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize()));
}

void BM_WcL(benchmark::State& state) { RunCommand(state, "wc -l < '" + gPath + "' > /dev/null"); }

void BM_AwkGoSplitter(benchmark::State& state) {
  RunCommand(state, "awk '/^[ \\t]*[Gg][Oo][ \\t]*$/{n++} END{print n}' '" + gPath + "' > /dev/null");
}

void BM_CheckScriptOf(benchmark::State& state, const std::string& exe) {
  RunCommand(state, "'" + exe + "' check-script '" + gPath + "' > /dev/null");
}

void BM_CheckScript(benchmark::State& state) {
  RunCommand(state, std::string("'") + XEMYDBU_EXE + "' check-script '" + gPath + "' > /dev/null");
}

// Every statement written out as a JSON line (to /dev/null).
void BM_CheckScriptJson(benchmark::State& state) {
  RunCommand(state, std::string("'") + XEMYDBU_EXE + "' check-script --json '" + gPath + "' > /dev/null");
}

// ---- peak memory, measured in a fresh child so the parent's allocations do not count -------

long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t len = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, len, field) == 0) return std::atol(line.c_str() + len + 1);
  return -1;
}

struct Peak {
  long rssBeforeKb = 0, hwmAfterKb = 0, statements = 0;
  double loadSeconds = 0, splitSeconds = 0;  // one run in a fresh process
};

// Runs this benchmark anew with args and the write end of a pipe as its last argument, and
// reads one T the fresh process writes there: a new program starts with a clean memory peak.
template <class T>
T FromFreshProcess(std::vector<std::string> args) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    args.insert(args.begin(), "bench_runner");
    args.push_back(std::to_string(fds[1]));
    std::vector<char*> cargv;
    for (auto& a : args) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    execv("/proc/self/exe", cargv.data());
    _exit(127);
  }
  close(fds[1]);
  T value{};
  const ssize_t got = read(fds[0], &value, sizeof value);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return got == static_cast<ssize_t>(sizeof value) ? value : T{};
}

Peak MeasurePeak() { return FromFreshProcess<Peak>({"--measure-peak", gPath}); }

// The child: reads the file the way the SQL area gets its text, then splits.
int MeasurePeakChild(const char* path, int fd) {
  using Clock = std::chrono::steady_clock;
  Peak p;
  p.rssBeforeKb = StatusKb("VmRSS:");
  {
    const auto t0 = Clock::now();
    std::string text = xemy::Cp1252ToUtf8(ReadFile(path));
    const auto t1 = Clock::now();
    xemy::CScriptRunner runner;
    runner.pbSaveStatementsInCollection(true);
    std::string message;
    runner.gbStart(std::move(text), true, message);
    const auto t2 = Clock::now();
    p.statements = static_cast<long>(runner.poStatementsCollection()->size());
    p.hwmAfterKb = StatusKb("VmHWM:");
    p.loadSeconds = std::chrono::duration<double>(t1 - t0).count();
    p.splitSeconds = std::chrono::duration<double>(t2 - t1).count();
  }
  if (write(fd, &p, sizeof p) != static_cast<ssize_t>(sizeof p)) return 1;
  return 0;
}

// Peak memory of one check-script run: the largest resident set of the whole process, the
// program and its libraries included, as the kernel accounts it.
struct ChildPeak {
  long maxRssKb = -1;
  int status = -1;
};

// Runs check-script and waits for it. Called in a freshly started helper (below): a new
// program starts out with the peak of the memory it was started from, which for a child of
// this benchmark would be the whole script held in memory.
ChildPeak SpawnCheckScript(const char* path, bool json, const char* exe) {
  std::vector<std::string> argv = {exe, "check-script"};
  if (json) argv.push_back("--json");
  argv.push_back(path);
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  ChildPeak peak;
  pid_t pid = 0;
  if (posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ) == 0) {
    int st = 0;
    rusage ru{};
    if (wait4(pid, &st, 0, &ru) == pid) {
      peak.maxRssKb = ru.ru_maxrss;
      peak.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  return peak;
}

int CheckScriptPeakChild(const char* path, bool json, const char* exe, int fd) {
  const ChildPeak peak = SpawnCheckScript(path, json, exe);
  return write(fd, &peak, sizeof peak) == static_cast<ssize_t>(sizeof peak) ? 0 : 1;
}

ChildPeak CheckScriptPeak(const std::string& path, bool json, const std::string& exe = XEMYDBU_EXE) {
  return FromFreshProcess<ChildPeak>({"--check-script-peak", path, json ? "1" : "0", exe});
}

// The first `bytes` of the script as a file of its own.
std::string PrefixFile(std::size_t bytes, const char* tag) {
  const std::string path = gPath + "." + tag;
  std::ofstream(path, std::ios::binary).write(gBytes.data(), static_cast<std::streamsize>(std::min(bytes, gBytes.size())));
  return path;
}

// Keeps the throughput of every run so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> bytesPerSecond;  // by wall-clock time
  std::map<std::string, double> cpuSecondsPerIteration;
  std::map<std::string, double> childCpuMbPerSecond;  // commands by their own CPU time
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (const auto cpu = r.counters.find("cpu_MB/s"); cpu != r.counters.end() && r.run_type == Run::RT_Iteration)
        childCpuMbPerSecond[r.benchmark_name()] = cpu->second.value;
      const auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end() && r.run_type == Run::RT_Iteration) {
        bytesPerSecond[r.benchmark_name()] = it->second.value;
        cpuSecondsPerIteration[r.benchmark_name()] = r.cpu_accumulated_time / static_cast<double>(r.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

double Find(const std::map<std::string, double>& m, const std::string& prefix) {
  for (const auto& [name, value] : m)
    if (name.rfind(prefix, 0) == 0) return value;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--measure-peak") == 0) return MeasurePeakChild(argv[2], std::atoi(argv[3]));
  if (argc == 6 && std::strcmp(argv[1], "--check-script-peak") == 0)
    return CheckScriptPeakChild(argv[2], std::strcmp(argv[3], "1") == 0, argv[4], std::atoi(argv[5]));

  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--script-mb=", 12) == 0) gScriptMb = std::strtoul(argv[i] + 12, nullptr, 10);
    else if (std::strncmp(argv[i], "--earlier=", 10) == 0 && std::strchr(argv[i] + 10, ':'))
      gEarlier.emplace_back(std::string(argv[i] + 10, std::strchr(argv[i] + 10, ':')), std::strchr(argv[i] + 10, ':') + 1);
    else args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());

  Generate();
  const double mb = static_cast<double>(FileSize()) / (1 << 20);
  std::printf("script: %s, %.1f MB, %zu statements\n", gPath.c_str(), mb, gBatches);

  benchmark::RegisterBenchmark("RunnerSplit", BM_RunnerSplit)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
  benchmark::RegisterBenchmark("RunnerScanOnly", BM_RunnerScanOnly)
      ->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
  benchmark::RegisterBenchmark("KeepStatementsFloor", BM_KeepStatementsFloor)
      ->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
  benchmark::RegisterBenchmark("RunnerFileToStatements", BM_RunnerFileToStatements)
      ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
  benchmark::RegisterBenchmark("StreamSplit", BM_StreamSplit, false)
      ->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
  benchmark::RegisterBenchmark("StreamSplitToSink", BM_StreamSplit, true)
      ->Arg(256 << 10)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
  // In process, by the CPU time of this thread, which a busy machine disturbs less.
  benchmark::RegisterBenchmark("Lint/best", BM_Lint, xemy::app::LintScan::kBest)
      ->Unit(benchmark::kMillisecond)->Iterations(5);
  benchmark::RegisterBenchmark("Lint/sse2", BM_Lint, xemy::app::LintScan::kSse2)->Unit(benchmark::kMillisecond)->Iterations(5);
  benchmark::RegisterBenchmark("Lint/bytewise", BM_Lint, xemy::app::LintScan::kBytewise)
      ->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::RegisterBenchmark("Sqlcmd/best", BM_Sqlcmd, xemy::app::LintScan::kBest)
      ->Unit(benchmark::kMillisecond)->Iterations(5);
  benchmark::RegisterBenchmark("Sqlcmd/bytewise", BM_Sqlcmd, xemy::app::LintScan::kBytewise)
      ->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::RegisterBenchmark("LintCopyFloor", BM_LintCopyFloor)->Unit(benchmark::kMillisecond)->Iterations(5);
  benchmark::RegisterBenchmark("WcL", BM_WcL)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
  benchmark::RegisterBenchmark("AwkGoSplitter", BM_AwkGoSplitter)
      ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
  benchmark::RegisterBenchmark("CheckScript", BM_CheckScript)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
  for (const auto& [label, exe] : gEarlier)
    benchmark::RegisterBenchmark(("EarlierCheckScript/" + label).c_str(), BM_CheckScriptOf, exe)
        ->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
  benchmark::RegisterBenchmark("CheckScriptJson", BM_CheckScriptJson)
      ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const double split = Find(reporter.bytesPerSecond, "RunnerSplit");
  const double scan = Find(reporter.bytesPerSecond, "RunnerScanOnly");
  const double floor = Find(reporter.bytesPerSecond, "KeepStatementsFloor");
  const double file = Find(reporter.bytesPerSecond, "RunnerFileToStatements");
  const double stream = Find(reporter.bytesPerSecond, "StreamSplit/262144");
  const double streamSink = Find(reporter.bytesPerSecond, "StreamSplitToSink/262144");
  const double wc = Find(reporter.bytesPerSecond, "WcL");
  const double awk = Find(reporter.bytesPerSecond, "AwkGoSplitter");
  const double check = Find(reporter.bytesPerSecond, "CheckScript/");
  const double checkJson = Find(reporter.bytesPerSecond, "CheckScriptJson");
  const double M = 1 << 20;
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("\nload average %.2f %.2f %.2f on %ld cores: wall-clock figures include waiting for a core\n", load[0],
              load[1], load[2], sysconf(_SC_NPROCESSORS_ONLN));

  std::printf("\ncheck-script end to end (a process reading the %.0f MB file), wall-clock MB/s: %.0f plain, %.0f with "
              "--json; wc -l %.0f, awk %.0f\n",
              mb, check / M, checkJson / M, wc / M, awk / M);
  if (wc > 0 && awk > 0)
    std::printf("ratios: check-script/wc-l %.2f (goal >= 0.8), check-script/awk %.2f (goal >= 2); "
                "with --json /wc-l %.2f, /awk %.2f\n",
                check / wc, check / awk, checkJson / wc, checkJson / awk);
  const double checkCpu = Find(reporter.childCpuMbPerSecond, "CheckScript/");
  const double wcCpu = Find(reporter.childCpuMbPerSecond, "WcL");
  const double awkCpu = Find(reporter.childCpuMbPerSecond, "AwkGoSplitter");
  if (checkCpu > 0 && wcCpu > 0 && awkCpu > 0)
    std::printf("by the processes' own CPU time, MB/s: check-script %.0f, wc -l %.0f, awk %.0f "
                "(check-script/wc-l %.2f, /awk %.2f)\n",
                checkCpu, wcCpu, awkCpu, checkCpu / wcCpu, checkCpu / awkCpu);
  for (const auto& [label, exe] : gEarlier) {
    const double earlier = Find(reporter.bytesPerSecond, "EarlierCheckScript/" + label);
    const double earlierCpu = Find(reporter.childCpuMbPerSecond, "EarlierCheckScript/" + label);
    if (earlier > 0 && wc > 0 && awk > 0 && earlierCpu > 0 && wcCpu > 0 && awkCpu > 0)
      std::printf("%s (%s), MB/s: %.0f wall-clock (/wc-l %.2f, /awk %.2f), %.0f by CPU time (/wc-l %.2f, /awk %.2f); "
                  "this one: %.0f (%.2f, %.2f), %.0f (%.2f, %.2f)\n",
                  label.c_str(), exe.c_str(), earlier / M, earlier / wc, earlier / awk, earlierCpu, earlierCpu / wcCpu,
                  earlierCpu / awkCpu, check / M, check / wc, check / awk, checkCpu, checkCpu / wcCpu, checkCpu / awkCpu);
  }
  // Measured before on the same 100 MB script and machine, by the processes' own CPU time.
  std::printf("before, by CPU time, MB/s: check-script without the byte checks 1992 (0.88 of wc -l, 2.3 x awk, "
              "4.8 MB); with the checks a byte at a time 235 (wc -l 4943, awk 858: 0.05 of wc -l, 0.27 x awk, "
              "13 MB)\n");
  const double lint = Find(reporter.bytesPerSecond, "Lint/best");
  const double lintSse2 = Find(reporter.bytesPerSecond, "Lint/sse2");
  const double lintBytewise = Find(reporter.bytesPerSecond, "Lint/bytewise");
  const double copyFloor = Find(reporter.bytesPerSecond, "LintCopyFloor");
  if (lint > 0 && copyFloor > 0) {
    // Seconds per byte of the checks alone, the copy taken out.
    auto alone = [&](double withCopy) { return withCopy > 0 && withCopy < copyFloor ? 1 / (1 / withCopy - 1 / copyFloor) : 0; };
    std::printf("the byte checks in process (256 KiB pieces, the copy into the buffer taken out), MB/s: %.0f "
                "the widest way the processor has, %.0f with SSE2, %.0f a byte at a time\n",
                alone(lint) / M, alone(lintSse2) / M, alone(lintBytewise) / M);
    const double sqlcmd = Find(reporter.bytesPerSecond, "Sqlcmd/best");
    const double sqlcmdBytewise = Find(reporter.bytesPerSecond, "Sqlcmd/bytewise");
    std::printf("the comparison with sqlcmd's reading in process (the same way), MB/s: %.0f with AVX2 where the "
                "processor has it, %.0f its blocks classified a byte at a time\n",
                alone(sqlcmd) / M, alone(sqlcmdBytewise) / M);
  }
  if (stream > 0)
    std::printf("in process, split in 256 KiB pieces from memory: %.0f MB/s counting, %.0f MB/s handing every "
                "statement over in UTF-8\n",
                stream / M, streamSink / M);

  const ChildPeak empty = CheckScriptPeak(PrefixFile(0, "empty"), false);
  const ChildPeak tenth = CheckScriptPeak(PrefixFile(gBytes.size() / 10, "tenth"), false);
  const ChildPeak whole = CheckScriptPeak(gPath, false);
  const ChildPeak wholeJson = CheckScriptPeak(gPath, true);
  std::printf("check-script peak memory (whole process): %.1f MB on the %.0f MB script (goal < 8), %.1f MB with "
              "--json, %.1f MB on its first tenth, %.1f MB on an empty script\n",
              whole.maxRssKb / 1024.0, mb, wholeJson.maxRssKb / 1024.0, tenth.maxRssKb / 1024.0,
              empty.maxRssKb / 1024.0);
  for (const auto& [label, exe] : gEarlier)
    std::printf("%s peak memory: %.1f MB on the %.0f MB script\n", label.c_str(),
                CheckScriptPeak(gPath, false, exe).maxRssKb / 1024.0, mb);
  if (whole.status > 1 || wholeJson.status > 1 || tenth.status > 1 || empty.status != 0)
    std::printf("check-script exited with %d, %d, %d, %d: the figures above are not to be trusted\n", whole.status,
                wholeJson.status, tenth.status, empty.status);
  std::remove((gPath + ".empty").c_str());
  std::remove((gPath + ".tenth").c_str());

  std::printf("\nthe module's whole-text runner, wall-clock MB/s: split %.0f, scan without keeping statements %.0f, "
              "file->statements %.0f\n",
              split / M, scan / M, file / M);
  const double splitCpu = Find(reporter.cpuSecondsPerIteration, "RunnerSplit");
  if (splitCpu > 0)
    std::printf("runner split by its own CPU time (page faults of the statements included): %.0f MB/s\n",
                mb / splitCpu);
  if (wc > 0 && awk > 0)
    std::printf("ratios: split/wc-l %.2f, split/awk %.2f, scan/wc-l %.2f, scan/awk %.2f, file->statements/wc-l %.2f, "
                "/awk %.2f\n",
                split / wc, split / awk, scan / wc, scan / awk, file / wc, file / awk);
  if (floor > 0)
    std::printf("one string per statement, only allocating and filling them: %.0f MB/s; runner split %.2f x that\n",
                floor / M, split / floor);

  const Peak p = MeasurePeak();
  const double scriptKb = static_cast<double>(FileSize()) / 1024;
  if (p.hwmAfterKb > 0)
    std::printf("whole-text peak memory: %.0f MB above the process's start (bytes read, text, statements), "
                "%.2f x script size; %ld statements\n",
                (p.hwmAfterKb - p.rssBeforeKb) / 1024.0, (p.hwmAfterKb - p.rssBeforeKb) / scriptKb, p.statements);
  else
    std::printf("whole-text peak memory: not measured (child failed)\n");
  if (p.splitSeconds > 0)
    std::printf("whole text, one run in a fresh process: read+convert %.0f ms, split %.0f ms (%.0f MB/s)\n",
                p.loadSeconds * 1e3, p.splitSeconds * 1e3, mb / p.splitSeconds);

  std::remove(gPath.c_str());
  benchmark::Shutdown();
  return 0;
}
