// xemydbu repair: the replay of verify, kept (or, with --trial, rolled back), and recorded.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "app/common/exit_status.h"
#include "app/common/version_arg.h"
#include "app/protocol/line_protocol.h"
#include "app/single/commands.h"
#include "app/single/trial.h"
#include "app/verify/replay_run.h"
#include "host/work_unit.h"

namespace xemy::app {

namespace {

std::string Quoted(const std::string& text) {
  std::string out = "N'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The history row that says a repair ran: the version it leaves, the module with "(repair)".
void RecordRepair(ReplayRun& run) {
  const std::string version = FormatVersion(run.Version());
  AsWorkUnit(&run.Database(), [&] {
    run.Database().gExecute(
        "INSERT INTO tSysDBVersionHistory (dlVersion, dcVersion, ddtRecorded, dcModule, dcModuleVersion, dcMachine) "
        "VALUES (" + std::to_string(run.Version()) + ", " + Quoted(version) + ", GETDATE(), " +
        Quoted(run.ModuleName() + " (repair)") + ", " + Quoted(ProgramVersion()) + ", HOST_NAME())");
  });
}

void ShowResult(const ReplayView& view, const RepairOptions& o, const std::string& version,
                const std::optional<std::string>& failure) {
  if (o.replay.json) {
    nlohmann::ordered_json r;
    r[line::kType] = line::type::kResult;
    r[line::field::kOk] = !failure;
    r[line::field::kVersion] = version;
    r[line::field::kTrial] = o.trial;
    r[line::field::kExit] = failure ? kExitFailed : kExitOk;
    if (failure) r[line::field::kError] = *failure;
    view.c.Out(view.mask(line::Text(r)));
    if (view.log) view.log->Note(line::Text(r));
    return;
  }
  if (failure)
    view.Show("repair FAILED: " + *failure);
  else if (o.trial)
    view.Show("repair trial done: it would go through; nothing was kept (the database is back at " + version + ").");
  else
    view.Show("repair done: the database stays at " + version +
              "; one history row records the repair. 'xemydbu verify' shows whether anything is still missing.");
}

int Repair(const ReplayView& view, const RepairOptions& o, const std::string& connection,
           const DatabaseConnector& connect, Interrupts& interrupts) {
  const auto show = [&view](const std::string& line) {
    if (!view.o.json) view.Show(line);
  };
  ReplayRun run(o.replay, connection, connect, interrupts, false, show, true);
  const std::string version = FormatVersion(run.Version());
  if (run.Version() <= run.Base()) {
    show("nothing to repair: the database is at " + version + ", before the release's first build.");
    ShowResult(view, o, version, std::nullopt);
    return kExitOk;
  }
  show(fmt::format("repair: the builds {} to {} run again over the database{}; its version stays {}.",
                   FormatVersion(run.Base() + 1), version,
                   o.trial ? ", inside one transaction rolled back at the end" : "", version));
  std::optional<std::string> failure;
  TrialGuard trial(o.trial ? run.Trial() : nullptr);
  trial.Begin();
  try {
    run.RunBuilds();
    RecordRepair(run);
  } catch (const std::exception& e) {
    const WriteAt at = run.Host().Where();
    failure = fmt::format("at build {}, {}: {}", at.build, at.task, DescribeFailure(AsDBUError(e)));
  }
  trial.RollBack();
  if (const int sig = interrupts.First()) {
    view.Show(fmt::format("interrupted by {}: the unit of work in hand was rolled back{}.", SignalName(sig),
                          o.trial ? ", and the whole trial" : "; what ran before it stays"));
    return InterruptedExit(sig);
  }
  const auto now = ParseVersion(run.Database().gsGetDBVersion(kVersionKind));
  if (!failure && (!now || *now != run.Version()))
    failure = "the database no longer reports its version " + version + ": check it before anything else.";
  ShowResult(view, o, version, failure);
  return failure ? kExitFailed : kExitOk;
}

}  // namespace

int RunRepair(const RepairOptions& o, Console& c, const DatabaseConnector& connect) {
  Interrupts& interrupts = o.replay.interrupts ? *o.replay.interrupts : Interrupts::Process();
  return RunReplayCommand(o.replay, c, "repair", [&](const ReplayView& view, const std::string& connection) {
    return Repair(view, o, connection, connect, interrupts);
  });
}

}  // namespace xemy::app
