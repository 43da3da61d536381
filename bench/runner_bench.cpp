// Splitting a large script in check-only collect mode, measured against two references on the
// same file: `wc -l` (a scan bound by memory speed) and a naive line-regex GO counter in awk.
// Prints throughput ratios and the peak memory of the split; it asserts no timings.
// The runner takes its text over, as the callers that are done with it move it in; each run
// gets a fresh copy of the converted text made outside the timing, so the split works on text
// that is already in memory, as before, and wc -l and awk read a file that is cached.
//
//   bench_runner [--script-mb=N] [benchmark flags]
#include <benchmark/benchmark.h>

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

#include "sql/codepage.h"
#include "sql/script_runner.h"

namespace {

std::size_t gScriptMb = 100;
std::string gPath;        // the generated script (Windows-1252, CR LF)
std::string gText;        // its text as the module sees it
std::size_t gBatches = 0;  // statements the generator put in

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

void RunCommand(benchmark::State& state, const std::string& command) {
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize()));
}

void BM_WcL(benchmark::State& state) { RunCommand(state, "wc -l < '" + gPath + "' > /dev/null"); }

void BM_AwkGoSplitter(benchmark::State& state) {
  RunCommand(state, "awk '/^[ \\t]*[Gg][Oo][ \\t]*$/{n++} END{print n}' '" + gPath + "' > /dev/null");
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

Peak MeasurePeak() {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // Start from a clean slate: exec ourselves in measuring mode.
    const std::string fd = std::to_string(fds[1]);
    execl("/proc/self/exe", "bench_runner", "--measure-peak", gPath.c_str(), fd.c_str(), nullptr);
    _exit(127);
  }
  close(fds[1]);
  Peak p;
  const ssize_t got = read(fds[0], &p, sizeof p);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return got == static_cast<ssize_t>(sizeof p) ? p : Peak{};
}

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

// Keeps the throughput of every run so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> bytesPerSecond;  // by wall-clock time
  std::map<std::string, double> cpuSecondsPerIteration;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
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

  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--script-mb=", 12) == 0) gScriptMb = std::strtoul(argv[i] + 12, nullptr, 10);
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
  benchmark::RegisterBenchmark("WcL", BM_WcL)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
  benchmark::RegisterBenchmark("AwkGoSplitter", BM_AwkGoSplitter)
      ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const double split = Find(reporter.bytesPerSecond, "RunnerSplit");
  const double scan = Find(reporter.bytesPerSecond, "RunnerScanOnly");
  const double floor = Find(reporter.bytesPerSecond, "KeepStatementsFloor");
  const double file = Find(reporter.bytesPerSecond, "RunnerFileToStatements");
  const double wc = Find(reporter.bytesPerSecond, "WcL");
  const double awk = Find(reporter.bytesPerSecond, "AwkGoSplitter");
  const double M = 1 << 20;
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("\nload average %.2f %.2f %.2f on %ld cores: wall-clock figures include waiting for a core\n", load[0],
              load[1], load[2], sysconf(_SC_NPROCESSORS_ONLN));
  const double splitCpu = Find(reporter.cpuSecondsPerIteration, "RunnerSplit");
  if (splitCpu > 0)
    std::printf("runner split by its own CPU time (page faults of the statements included): %.0f MB/s\n",
                mb / splitCpu);
  std::printf("wall-clock MB/s: runner split %.0f, runner scan without keeping statements %.0f, "
              "runner file->statements %.0f, wc -l %.0f, awk %.0f\n",
              split / M, scan / M, file / M, wc / M, awk / M);
  if (wc > 0 && awk > 0)
    std::printf("scan without keeping statements: /wc-l %.2f, /awk %.2f\n", scan / wc, scan / awk);
  if (floor > 0)
    std::printf("one string per statement, only allocating and filling them: %.0f MB/s; runner split %.2f x that\n",
                floor / M, split / floor);
  if (wc > 0 && awk > 0)
    std::printf("ratios: split/wc-l %.2f (goal >= 0.25), split/awk %.2f (goal > 1), "
                "file->statements/wc-l %.2f, file->statements/awk %.2f\n",
                split / wc, split / awk, file / wc, file / awk);

  const Peak p = MeasurePeak();
  const double scriptKb = static_cast<double>(FileSize()) / 1024;
  if (p.hwmAfterKb > 0)
    std::printf("peak memory: %.0f MB above the process's start (bytes read, text, statements), "
                "%.2f x script size (goal <= 3); %ld statements\n",
                (p.hwmAfterKb - p.rssBeforeKb) / 1024.0, (p.hwmAfterKb - p.rssBeforeKb) / scriptKb, p.statements);
  else
    std::printf("peak memory: not measured (child failed)\n");
  if (p.splitSeconds > 0)
    std::printf("one run in a fresh process: read+convert %.0f ms, split %.0f ms (%.0f MB/s; split/wc-l %.2f, "
                "split/awk %.2f; read+convert+split/wc-l %.2f, /awk %.2f)\n",
                p.loadSeconds * 1e3, p.splitSeconds * 1e3, mb / p.splitSeconds, mb / p.splitSeconds / (wc / M),
                mb / p.splitSeconds / (awk / M), mb / (p.loadSeconds + p.splitSeconds) / (wc / M),
                mb / (p.loadSeconds + p.splitSeconds) / (awk / M));

  std::remove(gPath.c_str());
  benchmark::Shutdown();
  return 0;
}
