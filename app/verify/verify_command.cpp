// xemydbu verify: the release's builds up to the database's version run again over it, through
// the replay server, inside one transaction that is rolled back whatever happens; the office's
// conversions do not run (release_line.h). The database before and after the replay is compared:
// what the replay changed is what the release puts in place and the database does not hold.
#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "app/common/connection.h"
#include "app/common/exit_status.h"
#include "app/common/version_arg.h"
#include "app/common/wait_options.h"
#include "app/single/command_support.h"
#include "app/single/database_target.h"
#include "app/single/trial.h"
#include "app/verify/release_line.h"
#include "app/verify/replay_run.h"
#include "app/verify/verify.h"

namespace xemy::app {

namespace {

// Every difference between the database as it was and as the replay left it.
std::vector<Finding> Differences(IUpdateServer& server, const Catalogue& before, const ReplayServer& replay) {
  const Catalogue catalogue = ReadCatalogue(server);
  std::vector<Finding> out = CompareCatalogue(before, catalogue, replay.Log());
  for (const auto& [table, rows] : replay.TablesBefore()) {
    // Columns the replay added are the catalogue's finding; the rows compare by the columns
    // both states have, read by the earlier read's columns while every one of them is there.
    bool sameColumns = true;
    for (const auto& c : rows.columns) sameColumns = sameColumns && catalogue.count("column " + table + "." + c);
    const std::string name = replay.ServerName(table);
    const TableRows after = sameColumns ? ReadTableAgain(server, name, rows) : ReadTable(server, name);
    auto found = CompareRows(table, rows, after, replay.Log());
    out.insert(out.end(), found.begin(), found.end());
  }
  std::stable_sort(out.begin(), out.end(), [](const Finding& a, const Finding& b) { return a.order < b.order; });
  return out;
}

// What the replay did not run: the office's conversions, named once each as not judged; a write
// nobody placed on either side is a finding that cannot be judged.
void NoteSkipped(const ReplayServer& replay, VerifyOutcome& v) {
  for (const auto& s : replay.Skipped()) {
    if (!s.line) {
      v.findings.push_back(Finding{Finding::Kind::kUnknown, s.at.build, s.at.task, s.at.statement,
                                   "rows the statement writes", "judged", kUnlisted, s.at.order});
      continue;
    }
    const std::string note = fmt::format("{} (the office's data since build {})", s.line->why, s.at.build);
    if (std::find(v.notJudged.begin(), v.notJudged.end(), note) == v.notJudged.end()) v.notJudged.push_back(note);
  }
}

}  // namespace

void ReplayAndCompare(ReplayRun& run, VerifyOutcome& v) {
  TableShapes tables;
  const Catalogue before = ReadCatalogue(run.Database(), &tables);
  try {
    run.RunBuilds(std::move(tables));
  } catch (const std::exception& e) {
    const WriteAt at = run.Host().Where();
    v.failure = fmt::format("the replay failed at build {}, {}: {}", at.build, at.task, DescribeFailure(AsDBUError(e)));
  }
  try {
    v.findings = Differences(run.Database(), before, run.Replay());
  } catch (const std::exception& e) {
    if (!v.failure) v.failure = "the database could not be compared: " + DescribeFailure(AsDBUError(e));
  }
  NoteSkipped(run.Replay(), v);
  v.writes = run.Replay().Log().Writes();
}

namespace {

int Verify(const ReplayView& view, const std::string& connection, const DatabaseConnector& connect,
           Interrupts& interrupts) {
  // --json: the plan and every status line of the replay, as update --json writes them.
  std::optional<JsonView> json;
  if (view.o.json) json.emplace(view.c, view.mask);
  ReplayRun run(view.o, connection, connect, interrupts, "verify", [&view](const std::string& line) { view.Show(line); },
                false, json ? &*json : nullptr);
  if (json) {
    PlanInfo plan = run.Plan();
    plan.trial = true;
    json->Plan(plan);
  }
  VerifyOutcome v;
  v.version = FormatVersion(run.Version());
  TrialGuard trial(run.Trial());
  trial.Begin();
  if (run.Version() > run.Base()) ReplayAndCompare(run, v);
  try {
    trial.RollBack();
  } catch (const std::exception& e) {
    // What the replay met comes first: the rollback's trouble is often only its effect.
    const std::string rollback = "the rollback: " + DescribeFailure(AsDBUError(e));
    v.failure = v.failure ? *v.failure + "\n" + rollback : rollback;
  }
  if (const int sig = interrupts.First()) {
    const std::string line =
        fmt::format("interrupted by {}: nothing was kept; verify stopped before it was done.", SignalName(sig));
    if (!view.o.json) {
      view.Show(line);
      return InterruptedExit(sig);
    }
    v.failure = line;
    v.interrupted = InterruptedExit(sig);
  }
  const auto restored =
      v.interrupted ? std::optional<std::int32_t>(run.Version()) : ParseVersion(run.Database().gsGetDBVersion(kVersionKind));
  if (!restored || *restored != run.Version())
    v.failure = "after the verify's rollback the database does not report its version " + v.version +
                ": check the database before anything else.";
  for (const auto& line : view.o.json ? VerifyJsonLines(v) : VerifyLines(v)) view.c.Out(view.mask(line));
  if (view.log)
    for (const auto& line : VerifyLines(v)) view.log->Note(line);
  return VerifyExit(v);
}

}  // namespace

int RunVerify(const VerifyOptions& o, Console& c, const DatabaseConnector& connect) {
  Interrupts& interrupts = o.interrupts ? *o.interrupts : Interrupts::Process();
  return RunReplayCommand(o, c, "verify", [&](const ReplayView& view, const std::string& connection) {
    return Verify(view, connection, connect, interrupts);
  });
}

}  // namespace xemy::app
