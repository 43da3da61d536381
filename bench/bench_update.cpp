// A whole dry-run update from 19.02.0 to the module's last build, in process: the module
// loaded from its file, the helper library and the in-memory server answering from the
// example answers file. Prints time per update and per server call, then the server calls
// of each build as a table.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <streambuf>

#include "app/single/answers.h"
#include "app/single/commands.h"
#include "app/common/module_loader.h"
#include "app/common/version_arg.h"
#include "platform/memory/memory_server.h"

namespace {

using namespace xemy;
using namespace xemy::app;

const std::string kModule = std::string(XEMY_BIN_DIR) + "/XemyDBU1902.so";
const std::string kAnswers = std::string(XEMY_SOURCE_DIR) + "/examples/dryrun-answers.json";
constexpr std::int32_t kFrom = 190200;

LoadedModule& Module() {
  static LoadedModule module(kModule);
  return module;
}

const std::vector<ServerRule>& Answers() {
  static const std::vector<ServerRule> rules = LoadAnswers(kAnswers);
  return rules;
}

// Counts what a host would show and attributes server calls to the build running.
class CountingHost : public IMMCInterface {
 public:
  void gSetStatusbar(std::int32_t eEvent, const StatusValue& vParam) override {
    ++events;
    if (eEvent == eStatusInformation && vParam.IsText() && vParam.Text().starts_with(kCaption)) {
      ++build;
      steps[build];
    }
    if (eEvent == eStatusInitialize && vParam.IsLong()) steps[build] = vParam.Long();
  }
  static constexpr std::string_view kCaption = "Aktualisierung auf Build '";
  std::int64_t events = 0;
  int build = 0;  // ordinal of the build running, 0 before the first
  std::map<int, std::int32_t> steps;
};

struct UpdateFigures {
  std::size_t calls = 0;
  std::int64_t events = 0;
  bool ok = true;
};

UpdateFigures RunOnce(CountingHost& host, std::map<int, std::size_t>* callsPerBuild) {
  CMemoryUpdateServer server;
  for (const auto& r : Answers()) server.AddRule(r);
  if (callsPerBuild) server.SetCallObserver([&](const ServerCall&) { ++(*callsPerBuild)[host.build]; });
  IDBUpdate* entry = Module().CreateEntry();
  UpdateFigures f;
  entry->gConstructor(host, server);
  const std::int32_t steps = entry->plTasks(kFrom);
  try {
    entry->gDBU(kFrom, Module().Release().BaseVersion() + steps);
  } catch (const std::exception&) {
    f.ok = false;
  }
  entry->gDestructor();
  Module().DestroyEntry(entry);
  f.calls = server.Calls().size();
  f.events = host.events;
  return f;
}

void BM_DryRunUpdate(benchmark::State& state) {
  UpdateFigures f;
  for (auto _ : state) {
    CountingHost host;
    f = RunOnce(host, nullptr);
    benchmark::DoNotOptimize(f);
  }
  if (!f.ok) state.SkipWithError("the dry run failed; check the answers file");
  state.counters["server_calls"] = static_cast<double>(f.calls);
  state.counters["host_events"] = static_cast<double>(f.events);
  state.counters["time_per_call"] = benchmark::Counter(static_cast<double>(f.calls),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_DryRunUpdate)->Unit(benchmark::kMillisecond);

// Discards what it is given: the cost of rendering the stream without the terminal's.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The whole command as people run it: update --dry-run --trace-calls --json.
void BM_DryRunCommandJson(benchmark::State& state) {
  NullBuffer nullBuffer;
  std::ostream null(&nullBuffer);
  UpdateOptions o;
  o.modulePath = kModule;
  o.dryRun = true;
  o.answers = kAnswers;
  o.traceCalls = true;
  o.json = true;
  int status = 0;
  for (auto _ : state) {
    Console c{null, null, false, 80};
    status = RunUpdate(o, c, [](const std::string&) -> DatabaseSession { return {}; });
  }
  if (status != kExitOk) state.SkipWithError("the dry run command failed");
}
BENCHMARK(BM_DryRunCommandJson)->Unit(benchmark::kMillisecond);

void PrintCallsPerBuild() {
  CountingHost host;
  std::map<int, std::size_t> calls;
  const UpdateFigures f = RunOnce(host, &calls);
  std::printf("\nServer calls per build (dry run from %s, example answers%s)\n", FormatVersion(kFrom).c_str(),
              f.ok ? "" : ", FAILED");
  std::printf("%-10s %7s %13s\n", "build", "steps", "server calls");
  std::size_t total = 0;
  for (const auto& [ordinal, count] : calls) {
    total += count;
    const std::string name = ordinal == 0 ? "(start)" : FormatVersion(kFrom + ordinal);
    const auto steps = host.steps.count(ordinal) ? host.steps.at(ordinal) : 0;
    std::printf("%-10s %7d %13zu\n", name.c_str(), steps, count);
  }
  std::printf("%-10s %7s %13zu\n", "total", "", total);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Module();
    Answers();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_update: %s\n", e.what());
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintCallsPerBuild();
  return 0;
}
