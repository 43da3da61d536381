// xemydbu repair: verify's replay inside one transaction, kept as a whole when it put anything
// back (or, with --trial, rolled back and listed), and recorded with one history row.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "app/common/exit_status.h"
#include "app/common/version_arg.h"
#include "app/protocol/line_protocol.h"
#include "app/single/commands.h"
#include "app/single/trial.h"
#include "app/verify/replay_run.h"
#include "host/work_unit.h"
#include "platform/odbc/tsql_builder.h"

namespace xemy::app {

namespace {

// The history row that says a repair ran: the version it leaves, the module with "(repair)".
void RecordRepair(ReplayRun& run) {
  // The version is formatted once for dcVersion, while dlVersion takes the raw number. The insert
  // runs as its own work unit, and the module name gains " (repair)". The server fills in the time
  // and the machine.
  const std::string version = FormatVersion(run.Version());
  AsWorkUnit(&run.Database(), [&] {
    run.Database().gExecute(
        "INSERT INTO tSysDBVersionHistory (dlVersion, dcVersion, ddtRecorded, dcModule, dcModuleVersion, dcMachine) "
        "VALUES (" + std::to_string(run.Version()) + ", " + tsql::Text(version) + ", GETDATE(), " +
        tsql::Text(run.ModuleName() + " (repair)") + ", " + tsql::Text(ProgramVersion()) + ", HOST_NAME())");
  });
}

// What a repair did, for its result.
struct RepairOutcome {
  std::string version;
  std::size_t written = 0;  // findings put back (or, in a trial, that would be)
  bool recorded = false;    // the history row was written
  // Set when the replay, the commit, a rollback or the version check failed. Several causes are
  // joined by newlines, with the replay's own cause first.
  std::optional<std::string> failure;
};

// With --json, writes one result object whose ok field is the absence of a failure. Otherwise
// prints one of four sentences: failure, trial, nothing found, or findings kept.
void ShowResult(const ReplayView& view, const RepairOptions& o, const RepairOutcome& r) {
  if (o.replay.json) {
    nlohmann::ordered_json j;
    j[line::kType] = line::type::kResult;
    j[line::field::kOk] = !r.failure;
    j[line::field::kVersion] = r.version;
    j[line::field::kTrial] = o.trial;
    j[line::field::kFindings] = r.written;
    j[line::field::kExit] = r.failure ? kExitFailed : kExitOk;
    if (r.failure) j[line::field::kError] = *r.failure;
    view.c.Out(view.mask(line::Text(j)));
    if (view.log) view.log->Note(line::Text(j));
    return;
  }
  if (r.failure)
    view.Show("repair FAILED: " + *r.failure + " Nothing of the repair was kept.");
  else if (o.trial)
    view.Show(fmt::format("repair trial done: a repair would write the {} findings above; nothing was kept (the "
                          "database is back at {}).",
                          r.written, r.version));
  else if (r.written == 0)
    view.Show("nothing to repair: the database holds everything the release puts in place up to " + r.version +
              (r.recorded ? "; one history row records the repair." : "."));
  else
    view.Show(fmt::format("repair done: the {} findings above were put back as one whole; the database stays at "
                          "{}; one history row records the repair.",
                          r.written, r.version));
}

int Repair(const ReplayView& view, const RepairOptions& o, const std::string& connection,
           const DatabaseConnector& connect, Interrupts& interrupts) {
  // Progress lines are dropped under --json, where the JSON view carries the replay's events
  // instead.
  const auto show = [&view](const std::string& line) {
    if (!view.o.json) view.Show(line);
  };
  std::optional<JsonView> json;
  if (o.replay.json) json.emplace(view.c, view.mask);
  // The true argument makes the host show each build it finished. The JSON view, when there is
  // one, gets the plan and every event.
  ReplayRun run(o.replay, connection, connect, interrupts, "repair", show, true, json ? &*json : nullptr);
  if (json) {
    PlanInfo plan = run.Plan();
    plan.trial = o.trial;
    json->Plan(plan);
  }
  RepairOutcome r;
  r.version = FormatVersion(run.Version());
  // At or below the release's base no build would run. Nothing is replayed, no history row is
  // written, and the verdict is still success.
  if (run.Version() <= run.Base()) {
    show("the database is at " + r.version + ", before the release's first build: nothing was written.");
    ShowResult(view, o, r);
    return kExitOk;
  }
  show(fmt::format("repair: the builds {} to {} run again over the database inside one transaction (the office's "
                   "conversions not); {}; its version stays {}.",
                   FormatVersion(run.Base() + 1), r.version,
                   o.trial ? "it is rolled back at the end" : "what they put back is kept as one whole, or nothing is",
                   r.version));
  VerifyOutcome v;
  v.version = r.version;
  // One transaction spans the whole replay, so everything the builds put back is kept or dropped
  // together.
  TrialGuard whole(run.Trial());
  whole.Begin();
  // A replay failure lands in v.failure instead of being thrown, so the decision below can see it.
  ReplayAndCompare(run, v);
  r.failure = v.failure;
  r.written = v.findings.size();
  try {
    // Only a replay that succeeded with findings, outside a trial, is kept. Its history row goes
    // into the same transaction and is committed with the repairs.
    if (!r.failure && r.written > 0 && !o.trial) {
      RecordRepair(run);
      whole.Commit();
      r.recorded = true;
    }
    // Undoes the replay in every other case, trials included. It is also reached after a commit.
    whole.RollBack();
    // A clean database keeps nothing of the replay, only the row that says a repair looked.
    if (!r.failure && r.written == 0 && !o.trial) {
      RecordRepair(run);
      r.recorded = true;
    }
  } catch (const std::exception& e) {
    // What the replay met comes first: the rollback's or commit's trouble is often its effect.
    const std::string more = DescribeFailure(AsDBUError(e));
    r.failure = r.failure ? *r.failure + "\n" + more : more;
    r.recorded = false;
  }
  try {
    // A second rollback outside the first try. It still runs when the block above threw before its
    // own rollback.
    whole.RollBack();
  } catch (const std::exception& e) {
    const std::string more = DescribeFailure(AsDBUError(e));
    r.failure = r.failure ? *r.failure + "\n" + more : more;
  }
  // A signal overrides every other result: the findings are not printed and the exit code is the
  // signal's. Under --json the message goes out as the result's failure.
  if (const int sig = interrupts.First()) {
    const std::string line = fmt::format("interrupted by {}: nothing of the repair was kept.", SignalName(sig));
    if (o.replay.json) {
      r.failure = line;
      ShowResult(view, o, r);
    } else {
      view.Show(line);
    }
    return InterruptedExit(sig);
  }
  // Read back after the transaction has ended. A version other than the one the replay started
  // from is a failure even when the repair went well.
  const auto now = ParseVersion(run.Database().gsGetDBVersion(kVersionKind));
  if (!r.failure && (!now || *now != run.Version()))
    r.failure = "the database no longer reports its version " + r.version + ": check it before anything else.";
  // Findings reach the console as JSON or text, and the log always gets the text form.
  for (const auto& line : o.replay.json ? VerifyJsonLines(v, false) : VerifyLines(v, false))
    view.c.Out(view.mask(line));
  if (view.log)
    for (const auto& line : VerifyLines(v, false)) view.log->Note(line);
  ShowResult(view, o, r);
  return r.failure ? kExitFailed : kExitOk;
}

}  // namespace

int RunRepair(const RepairOptions& o, Console& c, const DatabaseConnector& connect) {
  // Uses the options' interrupts when given, else the process-wide ones. RunReplayCommand opens
  // the log, checks the options and masks the connection before Repair runs.
  Interrupts& interrupts = o.replay.interrupts ? *o.replay.interrupts : Interrupts::Process();
  return RunReplayCommand(o.replay, c, "repair", [&](const ReplayView& view, const std::string& connection) {
    return Repair(view, o, connection, connect, interrupts);
  });
}

}  // namespace xemy::app
