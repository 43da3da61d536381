// xemydbu verify: the release's builds up to the database's version run again over it, through
// the replay server, inside one transaction that is rolled back whatever happens. The database
// before and after the replay is compared: what the replay changed is what the release puts in
// place and the database does not hold.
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
#include "app/verify/replay_run.h"
#include "app/verify/verify.h"

namespace xemy::app {

namespace {

// The replay's differences that are no drift: build 2's script ORs 24 into AGV_AufErfassbar of
// every fee row; a replay reaches the matter build 21 inserts after it as well, which a fresh
// update never does.
struct ReplayArtefact {
  const char* table;
  const char* column;
  const char* keyColumn;
  const char* keysSql;
};
constexpr ReplayArtefact kReplayArtefacts[] = {
    {"angelegenheit_gebvo", "agv_auferfassbar", "ang_id",
     "SELECT Ang_Id FROM dbo.Angelegenheit_v4 WHERE Ang_Name = N'NORVEL Quellnet - Digitaler Finanzbericht'"},
};

std::vector<IgnoredCells> IgnoredFor(IUpdateServer& server, const std::string& table) {
  std::vector<IgnoredCells> out;
  for (const auto& a : kReplayArtefacts) {
    if (table != a.table) continue;
    IgnoredCells cells{a.column, a.keyColumn, {}};
    const RowSet keys = server.gvGetRows(a.keysSql);
    for (const auto& r : keys.Rows())
      if (!r.empty() && r[0]) cells.keys.insert(*r[0]);
    out.push_back(std::move(cells));
  }
  return out;
}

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
    auto found = CompareRows(table, rows, after, replay.Log(), IgnoredFor(server, table));
    out.insert(out.end(), found.begin(), found.end());
  }
  std::stable_sort(out.begin(), out.end(), [](const Finding& a, const Finding& b) { return a.order < b.order; });
  return out;
}

// The replay inside the transaction, and the comparison before it is rolled back.
void Replay(ReplayRun& run, VerifyOutcome& v) {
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
  v.writes = run.Replay().Log().Writes();
}

int Verify(const ReplayView& view, const std::string& connection, const DatabaseConnector& connect,
           Interrupts& interrupts) {
  ReplayRun run(view.o, connection, connect, interrupts, true, [&view](const std::string& line) { view.Show(line); },
                false);
  VerifyOutcome v;
  v.version = FormatVersion(run.Version());
  TrialGuard trial(run.Trial());
  trial.Begin();
  if (run.Version() > run.Base()) Replay(run, v);
  trial.RollBack();
  if (const int sig = interrupts.First()) {
    view.Show(fmt::format("interrupted by {}: nothing was kept; verify stopped before it was done.", SignalName(sig)));
    return InterruptedExit(sig);
  }
  const auto restored = ParseVersion(run.Database().gsGetDBVersion(kVersionKind));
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
