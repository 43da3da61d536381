#include "app/fleet/fleet.h"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "app/common/connection.h"
#include "app/common/exit_status.h"
#include "app/common/mask.h"
#include "app/common/module_loader.h"
#include "app/common/own_files.h"
#include "app/common/version_arg.h"
#include "app/common/wait_options.h"
#include "app/fleet/discovery.h"
#include "app/fleet/fleet_report.h"
#include "app/fleet/fleet_run.h"
#include "app/fleet/fleet_targets.h"
#include "app/fleet/log_names.h"
#include "app/fleet/metrics.h"
#include "app/single/commands.h"
#include "app/single/run_view.h"

namespace xemy::app {

namespace {

std::optional<std::string> EnvValue(const std::string& name) {
  if (const char* v = std::getenv(name.c_str())) return std::string(v);
  return std::nullopt;
}

int FleetUsage(Console& c, const Masker& mask, const std::string& message, bool json) {
  if (json) WriteSetupResult(c, mask, message);
  c.Err("xemydbu: " + mask(message));
  return kExitUsage;
}

// A targets file may be reached through links (a ConfigMap's files are), never anything but a
// regular file: a FIFO would hold the fleet up, /dev/zero would fill its memory.
std::string ReadTargetsFile(const std::string& path) {
  try {
    return ReadRegularFile(path, kTargetsFileLimit);
  } catch (const ReadFileError& e) {
    throw SetupError(fmt::format("the targets file {} cannot be read ({}).", path, e.what()));
  }
}

// The options' own mistakes, found before anything is read or connected.
std::optional<std::string> OptionsMistake(const FleetOptions& o, bool haveServer) {
  if (o.targetsFile.has_value() == o.discover)
    return "fleet needs its databases: give --targets FILE or --discover (one of them).";
  if (o.limits.parallel < 1 || o.limits.perServer < 1) return "--parallel and --per-server must be 1 or more.";
  if (o.limits.canary < 0 || o.limits.maxFailures < 0) return "--canary and --max-failures must be 0 or more.";
  if (o.limits.retryLockedAfter < 0) return "--retry-locked-after must be 0 or more seconds.";
  if (o.databaseTimeout && *o.databaseTimeout <= 0) return "--database-timeout must be more than 0 seconds.";
  // Each database's update would refuse them; refused here once, before anything runs.
  const bool replay = o.command == FleetCommand::kVerify || o.command == FleetCommand::kRepair;
  for (const auto& [name, value] : o.passed)
    if (replay && !IsWaitOption(name)) {
      return name + " belongs to fleet update; fleet " + FleetCommandName(o.command) +
             " takes the database's own version.";
    } else if (IsWaitOption(name)) {
      if (auto mistake = WaitOptionMistake(name, value)) return mistake;
    } else if (name == "--install-mode" && (value.empty() || value.find_first_not_of("0123456789") != std::string::npos ||
                                            value.size() > 9)) {
      return "--install-mode " + value + ": must be 0 or more.";
    }
  if (o.shard && !ParseShard(*o.shard))
    return "--shard " + *o.shard + ": write K/N, runner K of N (1 <= K <= N), such as 2/4.";
  if (o.discover && !haveServer)
    return "--discover looks on the server of XEMYDBU_CONNECTION (or --connection); neither is set.";
  return std::nullopt;
}

std::vector<std::string> Narrowed(const FleetOptions& o, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& n : names)
    if (Selected(o.include, o.exclude, n)) out.push_back(n);
  return out;
}

std::vector<FleetTarget> DiscoverTargets(const FleetOptions& o, const std::string& base, Console& c,
                                         const Masker& mask, const DatabaseConnector& connect) {
  Discovery found;
  try {
    DatabaseSession db = connect(base);
    found = DiscoverDatabases(*db.server);
  } catch (const SetupError&) {
    throw;
  } catch (const std::exception& e) {
    throw SetupError(std::string("cannot list the databases of the server: ") + e.what());
  }
  // The patterns narrow what is shown as well as what runs.
  Discovery shown{found.serverName, Narrowed(o, found.suite), Narrowed(o, found.others), Narrowed(o, found.unknown), {}};
  // A name a targets file could not hold is not run on either; the others run.
  for (auto* names : {&shown.suite, &shown.unknown})
    std::erase_if(*names, [&](const std::string& name) {
      const auto problem = DatabaseNameProblem(name);
      if (problem) shown.refused.emplace_back(name, *problem);
      return problem.has_value();
    });
  ShowDiscovery(o, c, mask, found, shown);
  std::vector<FleetTarget> targets;
  for (const auto* names : {&shown.suite, &shown.unknown})
    for (const auto& name : *names)
      targets.push_back(FleetTarget{name, ServerKey(base), WithDatabase(base, name), 0,
                                    DiscoveredIdentity(found.serverName, name)});
  if (targets.empty()) throw SetupError("no suite database to run on the server.");
  return targets;
}

// The targets from the file or from discovery, narrowed by --include/--exclude; their
// passwords join the masker.
std::vector<FleetTarget> LoadTargets(const FleetOptions& o, const std::optional<std::string>& base, Console& c,
                                     Masker& mask, const DatabaseConnector& connect) {
  if (!o.targetsFile) return DiscoverTargets(o, *base, c, mask, connect);
  std::vector<FleetTarget> targets;
  try {
    targets = ParseTargets(ReadTargetsFile(*o.targetsFile), base, EnvValue);
  } catch (const TargetsError& e) {
    throw SetupError(fmt::format("the targets file {} has mistakes; nothing was run:\n{}", *o.targetsFile, e.what()));
  }
  for (const auto& t : targets) mask.AddSecretsOf(t.connection);
  if (o.include.empty() && o.exclude.empty()) return targets;
  std::erase_if(targets, [&](const FleetTarget& t) { return !Selected(o.include, o.exclude, t.database); });
  if (targets.empty()) throw SetupError("--include/--exclude leave no database of the targets file.");
  return targets;
}

// The module's last version; a --to other than it is refused here once, not by every database.
std::int32_t ModuleTarget(const FleetOptions& o) {
  std::int32_t last = 0;
  try {
    last = ModuleLastVersion(o.modulePath, o.allowRenamedModule);
  } catch (const SetupError& e) {
    throw SetupError(std::string("no update module: ") + e.what());
  }
  for (const auto& [name, value] : o.passed)
    if (name == "--to")
      if (const auto mistake = ToOptionMistake(value, last)) throw SetupError(*mistake);
  return last;
}

void MakeLogDir(const FleetOptions& o) {
  if (!o.logDir) return;
  std::error_code ec;
  // A folder the fleet makes holds the databases' logs: only its owner reads them.
  const bool existed = std::filesystem::exists(*o.logDir, ec);
  std::filesystem::create_directories(*o.logDir, ec);
  if (!ec && !existed)
    std::filesystem::permissions(*o.logDir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                 ec);
  if (ec || !std::filesystem::is_directory(*o.logDir))
    throw SetupError(fmt::format("--log-dir {}: cannot make the folder ({}).", *o.logDir, ec.message()));
}

// Every file the run is to write, looked at before anything runs: whatever stands where one goes
// and is no regular file is refused, each named, so that nothing is followed or replaced.
void CheckWrittenFiles(const FleetOptions& o, const std::vector<FleetTarget>& targets) {
  std::vector<std::string> problems;
  if (o.metricsFile)
    if (auto problem = MetricsPathProblem(*o.metricsFile)) problems.push_back(std::move(*problem));
  if (o.logDir) {
    std::vector<std::pair<const char*, std::string>> paths{{"the summary file", SummaryPath(o)}};
    // status writes no log of a database.
    if (o.command != FleetCommand::kStatus)
      for (const auto& name : LogNames(targets))
        paths.emplace_back("the log file", (std::filesystem::path(*o.logDir) / name).string());
    for (const auto& [what, path] : paths)
      if (const auto problem = WrittenPathProblem(path))
        problems.push_back(fmt::format("{} {} cannot be written ({}); whatever stands there is left alone.", what,
                                       path, *problem));
  }
  if (problems.empty()) return;
  std::string text = "the run would write where it must not; nothing was run:";
  for (const auto& p : problems) text += "\n  " + p;
  throw SetupError(text);
}

// More runners than databases: this one has none. Its summary and metrics say so all the same,
// so that a runner that had nothing to do is told from one that never ran.
int EndEmptyShare(const FleetOptions& o, Console& c) {
  if (o.json) c.Out(EmptyShareSummaryLine());
  const std::string summary = SummaryText(o.command, {}, 0, "");
  if (!o.json) c.Out(summary);
  const bool written = WriteSummaryFile(o, c, summary) && WriteMetrics(o, c, {}, 0, true);
  return written ? kExitOk : kExitRecordLost;
}

}  // namespace

int RunFleet(const FleetOptions& o, Console& c, const DatabaseConnector& connect) {
  Masker mask;
  const std::optional<std::string> base = ConnectionFrom(o.connection);
  if (base) mask.AddSecretsOf(*base);
  if (const auto mistake = OptionsMistake(o, base.has_value())) return FleetUsage(c, mask, *mistake, o.json);
  std::vector<FleetTarget> targets;
  std::int32_t last = 0;
  try {
    targets = LoadTargets(o, base, c, mask, connect);
    if (o.shard) {
      const std::size_t all = targets.size();
      targets = ShareOf(targets, *ParseShard(*o.shard));
      ShowShare(o, c, mask, all, targets);
    }
    MakeLogDir(o);
    CheckWrittenFiles(o, targets);
    if (targets.empty()) return EndEmptyShare(o, c);
    last = ModuleTarget(o);
  } catch (const SetupError& e) {
    return FleetUsage(c, mask, e.what(), o.json);
  }
  const auto versions = ReadVersions(targets, connect);
  return RunTargets(o, c, mask, std::move(targets), versions, last);
}

}  // namespace xemy::app
