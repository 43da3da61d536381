// xemydbu: runs the release's update module against a customer database, or dry-runs it
// against the in-memory update server.
#include <sys/ioctl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/check_script/check_script.h"
#include "app/common/connection.h"
#include "app/single/commands.h"
#include "app/fleet/fleet.h"
#include "app/verify/verify.h"
#include "app/common/interrupts.h"
#include "app/cli/man_options.h"
#include "app/common/mask.h"
#include "app/common/module_loader.h"
#include "app/common/wait_options.h"

namespace {

using namespace xemy::app;

// Builds the xemydbu command line with CLI11 and runs the command it names. ProgramOptions holds
// the storage for every option and a pointer to each command, and the Add functions bind options
// to those fields. main parses, answers help, reports parse errors with secrets masked, and
// handles the hidden --man-options and --version. RunChosenCommand copies the program-wide
// --module and --allow-renamed-module into the chosen command's options, then dispatches on
// whichever command pointer was parsed. The signal thread starts before anything else, and a lost
// stdout turns exit status 0 into kExitRecordLost.
std::string VersionHelp() { return "VERSION as a number (190203) or a text (19.02.3)"; }

// The fleet's options that each database's run gets as they were given: one line each.
struct PassedOption {
  // name is the long option that is both registered on fleet and handed, with its value, to each
  // database's run; type and help only feed the help text.
  const char* name;
  const char* type;
  const char* help;
};
// Index i here matches ProgramOptions::passed[i]: AddFleetOutput registers entry i into passed[i],
// and RunFleetCommand forwards passed[i] under entry i's name, so the order of these four entries
// is also the order of the forwarded options.
constexpr std::array kPassedOn{
    PassedOption{"--to", "VERSION", "passed to each database's update (see update --to)"},
    PassedOption{"--install-mode", "N", "passed to each database's update (see update --install-mode)"},
    PassedOption{"--lock-wait", "SECONDS", "passed to each database's update (see update --lock-wait)"},
    PassedOption{"--server-timeout", "SECONDS", "passed to each database's update (see update --server-timeout)"},
};

// Checks a wait's seconds as the text stands, before any conversion (so "1e3" or "0x10" are
// refused as well as what the server cannot hold).
CLI::Validator WaitSeconds(const std::string& option) {
  // The callback gets the raw text before CLI11 converts it and returns an error message, or an
  // empty string to accept; value_or turns WaitSecondsMistake's nullopt into that acceptance. The
  // empty description keeps the help line free of a validator tag.
  return CLI::Validator(
      [option](std::string& text) { return WaitSecondsMistake(option, text).value_or(std::string()); }, "");
}

const char* const kConnectionHelp =
    "ODBC connection string (default: env XEMYDBU_CONNECTION); the password is never shown";

// Every option of the program and the command that was chosen.
struct ProgramOptions {
  // Evaluated when ProgramOptions is built; a --module given on the command line replaces it, and
  // RunChosenCommand or RunFleetCommand copies the result into the chosen command's options.
  std::string modulePath = DefaultModulePath();
  bool allowRenamed = false;
  bool version = false;
  bool manOptions = false;
  PlanOptions plan;
  StatusOptions status;
  UpdateOptions update;
  VerifyOptions verify;
  RepairOptions repair;
  // Stays 0 unless --install-mode is given; only then, tested through installModeOpt, is it copied
  // into update.installMode, so otherwise UpdateOptions keeps its own default.
  std::int32_t installMode = 0;
  CheckScriptOptions check;
  FleetOptions fleet;
  // One slot per kPassedOn entry; nullopt means the option was not given and is not passed on.
  std::array<std::optional<std::string>, kPassedOn.size()> passed;
  // Set by AddFleet and tested after parsing: a CLI::App converts to true when its command was
  // given. Fleet's status command has no pointer here; it is the case left over in
  // RunFleetCommand.
  CLI::App* fleetCmd = nullptr;
  CLI::App* fleetUpdate = nullptr;
  CLI::App* fleetTrial = nullptr;
  CLI::App* fleetVerify = nullptr;
  CLI::App* fleetRepair = nullptr;
  bool fleetUpdateTrial = false;  // fleet update --trial: the same as fleet trial
  CLI::App* planCmd = nullptr;
  CLI::App* statusCmd = nullptr;
  CLI::App* updateCmd = nullptr;
  CLI::App* verifyCmd = nullptr;
  CLI::App* repairCmd = nullptr;
  // Kept so RunChosenCommand can tell a given --install-mode from the default 0.
  CLI::Option* installModeOpt = nullptr;
};

void AddProgramOptions(CLI::App& app, ProgramOptions& o) {
  // One command, or --version alone; a missing command is reported after parsing.
  app.require_subcommand(0, 1);
  // Lets the program's own options stand after the command's name as well: an option the command
  // does not know is handed back to this level, as in 'xemydbu update --module FILE'.
  app.fallthrough();
  app.add_option("--module", o.modulePath, "update module file (default: XemyDBU1902.so in ../lib/xemydbu from this program's folder, else "
                 "beside this program)")
      ->type_name("FILE");
  app.add_flag("--allow-renamed-module", o.allowRenamed,
               "load a module whose file name names another release than the one this program was built for "
               "(such a copy serves the release of its name and finds none of this release's scripts)");
  app.add_flag("--version", o.version,
               "the program's version, and the file and release of the module it finds (see --module)");
  // Hidden: prints the manual page's options part, which the build puts into xemydbu.1.
  app.add_flag("--man-options", o.manOptions)->group("");
}

// plan needs no database and takes no --connection; status reads the database's version, so it
// takes one.
void AddPlanAndStatus(CLI::App& app, ProgramOptions& o) {
  o.planCmd = app.add_subcommand("plan", "the module's release, last version and the build steps from VERSION");
  o.planCmd->add_option("--from", o.plan.from, "source version (default: the release's base version); " + VersionHelp())
      ->type_name("VERSION");

  o.statusCmd = app.add_subcommand("status", "the database's version and the steps pending for this module");
  o.statusCmd->add_option("--connection", o.status.connection, kConnectionHelp)->type_name("STR");
  o.statusCmd->add_flag("--json", o.status.json, "one JSON line: the version, the module's last and the builds pending");
}

// Which databases: a targets file or discovery, narrowed by patterns, this runner's share.
void AddFleetTargets(CLI::App& fleet, FleetOptions& f) {
  fleet.add_option("--targets", f.targetsFile,
                   "the databases, one a line ('#' comments): a database name on the server of XEMYDBU_CONNECTION, "
                   "or a whole connection string with its password as PWD=${VARIABLE} from the environment; a "
                   "regular file (reached through links or not) of at most 16 MiB, lines of at most 8192 bytes")
      ->type_name("FILE");
  fleet.add_flag("--discover", f.discover,
                 "every database on the server of XEMYDBU_CONNECTION that holds the suite's version table; a name "
                 "a targets file could not hold (a control character) is listed with why and not run");
  // allow_extra_args(false) makes each --include take one PATTERN, and TakeAll keeps every
  // occurrence, so '--include a* --include b*' gives two patterns while '--include a* b*' does not
  // take b* as a second one.
  fleet.add_option("--include", f.include, "only databases whose name matches PATTERN (*, ?, [...]; repeatable)")
      ->type_name("PATTERN")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  fleet.add_option("--exclude", f.exclude, "no database whose name matches PATTERN (repeatable)")
      ->type_name("PATTERN")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  fleet.add_option("--connection", f.connection,
                   "the server of name targets and of --discover (default: env XEMYDBU_CONNECTION); the password "
                   "is never shown")
      ->type_name("STR");
  fleet.add_option("--shard", f.shard,
                   "run only share K of N of the targets (1 <= K <= N); the same targets give the same shares on "
                   "every machine")
      ->type_name("K/N");
}

// How many at once, and when the run stops starting more.
void AddFleetSchedule(CLI::App& fleet, FleetOptions& f) {
  fleet.add_option("--parallel", f.limits.parallel, "databases at once in all (default 4)")->type_name("N");
  fleet.add_option("--per-server", f.limits.perServer, "databases at once on one server (default 2)")->type_name("M");
  fleet.add_option("--canary", f.limits.canary,
                   "run the first K databases one after another before the rest; a failure there stops the run")
      ->type_name("K");
  fleet.add_option("--max-failures", f.limits.maxFailures,
                   "after N failures start no more databases (the running ones finish); 0: no limit")
      ->type_name("N");
  fleet.add_option("--retry-locked-after", f.limits.retryLockedAfter,
                   "try a database found locked once more at the end, no sooner than SECONDS after (default 15)")
      ->type_name("SECONDS");
  fleet.add_option("--database-timeout", f.databaseTimeout,
                   "stop a database's run still going after SECONDS (it counts as failed)")
      ->type_name("SECONDS");
}

// Where the outcome goes, and what each database's run gets passed on.
void AddFleetOutput(CLI::App& fleet, ProgramOptions& o) {
  FleetOptions& f = o.fleet;
  fleet.add_option("--log-dir", f.logDir,
                   "one log file per database (as update --log writes it) and summary.txt; a link, a folder, a FIFO "
                   "or a device where one of them goes is refused before anything runs")
      ->type_name("DIR");
  fleet.add_option("--metrics", f.metricsFile,
                   "write the run's figures to FILE when it ends, in the Prometheus text format (replaced whole, "
                   "for node_exporter's textfile collector); a link, a folder, a FIFO, a device or a file over 1 MiB "
                   "at FILE is refused before anything runs")
      ->type_name("FILE");
  fleet.add_flag("--json", f.json,
                 "one JSON object per line: every database's lines tagged with \"database\", a result line per "
                 "database and a summary line");
  // Each passed option is registered on fleet itself; the wait options get the same seconds check
  // update applies, so '--lock-wait 1e3' is refused while parsing, before any database starts.
  for (std::size_t i = 0; i < kPassedOn.size(); ++i) {
    auto* passed = fleet.add_option(kPassedOn[i].name, o.passed[i], kPassedOn[i].help)->type_name(kPassedOn[i].type);
    if (IsWaitOption(kPassedOn[i].name)) passed->check(WaitSeconds(kPassedOn[i].name));
  }
}

void AddFleet(CLI::App& app, ProgramOptions& o) {
  auto* fleet = o.fleetCmd = app.add_subcommand(
      "fleet", "update, trial or status of many databases: each runs as its own 'xemydbu update' (or status) in a "
               "process of its own, several at once; a summary at the end. Exit status: 0 every database updated "
               "or current, 1 any other outcome, 2 a usage or setup error (nothing ran), 129, 130 or 143 interrupted by "
               "SIGHUP, SIGINT or SIGTERM (passed on to the running databases, each one's outcome recorded, none "
               "started after it)");
  // Exactly one fleet command is required; this lets RunFleetCommand treat status, the one command
  // without a kept pointer, as the case left over.
  fleet->require_subcommand(1, 1);
  // fallthrough on each fleet command lets fleet's own options (--targets, --parallel and so on)
  // follow the command's name, as in 'fleet update --targets FILE'.
  o.fleetUpdate = fleet->add_subcommand("update", "update every target database (with --trial: run the trial)")
                      ->fallthrough();
  o.fleetUpdate->add_flag("--trial", o.fleetUpdateTrial,
                          "run the trial on every target database, as update --trial does: nothing is kept (the same "
                          "as 'fleet trial')");
  o.fleetTrial = fleet->add_subcommand("trial", "the same as 'fleet update --trial'")->fallthrough();
  fleet->add_subcommand("status", "the version and pending builds of every target database")->fallthrough();
  o.fleetVerify = fleet->add_subcommand("verify", "verify every target database: outcome clean or drifted, with the "
                                                  "number of findings; the findings in each database's log")
                      ->fallthrough();
  o.fleetRepair =
      fleet->add_subcommand("repair", "repair every target database, as xemydbu repair does")->fallthrough();
  AddFleetTargets(*fleet, o.fleet);
  AddFleetSchedule(*fleet, o.fleet);
  AddFleetOutput(*fleet, o);
}

void AddUpdate(CLI::App& app, ProgramOptions& o) {
  UpdateOptions& update = o.update;
  auto* updateCmd = o.updateCmd = app.add_subcommand("update", "update the database from its current version");
  updateCmd->add_option("--connection", update.connection, kConnectionHelp)->type_name("STR");
  updateCmd->add_flag("--dry-run", update.dryRun, "run against the in-memory update server, no database");
  // disable_flag_override makes CLI11 refuse a value given to the flag, as for repair's --trial.
  updateCmd
      ->add_flag("--trial", update.trial,
                 "run the whole update for real inside one transaction and roll it back at the end: "
                 "shows whether it would go through on this database, keeps nothing")
      ->disable_flag_override();
  updateCmd->add_option("--from", update.from, "dry run: source version (default: base version); " + VersionHelp())
      ->type_name("VERSION");
  updateCmd->add_option("--to", update.to,
                        "the module's last version, as a check that it is the one expected; the module runs every "
                        "build it carries above the database's version, so no other target is accepted")
      ->type_name("VERSION");
  o.installModeOpt =
      updateCmd->add_option("--install-mode", o.installMode, "the helper library's install mode (1: record no version)");
  o.installModeOpt->type_name("N");
  updateCmd->add_option("--answers", update.answers, "dry run: JSON file with the in-memory server's answers")
      ->type_name("FILE");
  updateCmd->add_flag("--trace-calls", update.traceCalls, "dry run: show every update server call, SQL included");
  updateCmd->add_flag("--json", update.json, "one JSON object per line on stdout: plan, status, call, result");
  updateCmd->add_option("--lock-wait", update.lockWaitSeconds,
                        "a statement that waits this long for a lock another session holds is cancelled and the "
                        "update stops, naming that session (default 300; 0 waits without limit); a wait is "
                        "reported after 5 s and then every 30 s either way")
      ->type_name("SECONDS")
      ->check(WaitSeconds("--lock-wait"));
  updateCmd->add_option("--server-timeout", update.serverTimeoutSeconds,
                        "a server that has not answered this long (hung, or a network that stopped forwarding) is "
                        "given up like a lost connection (default 120); a statement that works is not cut short")
      ->type_name("SECONDS")
      ->check(WaitSeconds("--server-timeout"));
  updateCmd->add_option("--log", update.logFile, "append every log record with a time stamp to FILE (a new file is made readable by its owner "
                    "only); a record that cannot be written ends the run with a warning and exit status 3")
      ->type_name("FILE");
  // The fleet's: its per-database logs sit in a folder others may write into too.
  updateCmd->add_flag("--log-no-link", update.logOwnFile)->group("");
}

// The options verify and repair share.
void AddReplayOptions(CLI::App& cmd, VerifyOptions& v, const std::string& what) {
  // verify passes o.verify and repair passes o.repair.replay: the same fields held twice, which is
  // why RunChosenCommand fills the module path and allowRenamedModule into both.
  cmd.add_option("--connection", v.connection, kConnectionHelp)->type_name("STR");
  cmd.add_flag("--json", v.json, "one JSON object per line on stdout" + what);
  cmd.add_option("--lock-wait", v.lockWaitSeconds,
                 "a statement that waits this long for a lock another session holds is cancelled and the command "
                 "stops (default 300; 0 waits without limit)")
      ->type_name("SECONDS")
      ->check(WaitSeconds("--lock-wait"));
  cmd.add_option("--server-timeout", v.serverTimeoutSeconds,
                 "a server that has not answered this long is given up (default 120)")
      ->type_name("SECONDS")
      ->check(WaitSeconds("--server-timeout"));
  cmd.add_option("--log", v.logFile, "append what it reports with a time stamp to FILE")->type_name("FILE");
  // An empty group hides the flag from --help and, through Hidden, from the manual page too.
  cmd.add_flag("--log-no-link", v.logOwnFile)->group("");
}

void AddVerify(CLI::App& app, ProgramOptions& o) {
  o.verifyCmd = app.add_subcommand(
      "verify", "whether the database holds everything the release's builds up to its version put in place: they run "
                "again inside a transaction that is rolled back, and what they would change is reported (exit 0 "
                "clean, 1 drift found, 2 could not verify)");
  AddReplayOptions(*o.verifyCmd, o.verify, ": a finding per difference, then the result");
}

void AddRepair(CLI::App& app, ProgramOptions& o) {
  o.repairCmd = app.add_subcommand(
      "repair", "put back what verify finds missing: the release's builds up to the database's version run again "
                "inside one transaction (the office's conversions not), kept as one whole; the version stays, one "
                "history row records the repair");
  // A flag without a value: "--trial=false" would run a real repair.
  o.repairCmd
      ->add_flag("--trial", o.repair.trial,
                 "inside one transaction rolled back at the end: lists what a repair would write, keeps nothing")
      ->disable_flag_override();
  AddReplayOptions(*o.repairCmd, o.repair.replay, ": the result");
}

void AddCheckScript(CLI::App& app, ProgramOptions& o) {
  auto* checkCmd = app.add_subcommand("check-script",
                                      "split build scripts (Windows-1252) as the module will, run the owner check, "
                                      "and name every line the module reads otherwise than sqlcmd");
  checkCmd->add_flag("--json", o.check.json,
                     "one JSON line per statement (with its first and last line in the script) and per script");
  checkCmd->add_flag("--list", o.check.list,
                     "each statement with its lines in the script, as the module will send it to the server");
  // required() makes check-script without a file a parse error, reported by ParseFailure with exit
  // status 2.
  checkCmd->add_option("files", o.check.files, "script files; - reads standard input")
      ->required()
      ->type_name("FILE...");
}

// The width is asked of the terminal only when stdout is one; a pipe or file, a failing ioctl or a
// reported width of 0 all leave 80 columns. Example: 'xemydbu plan | less' gives terminal false
// and 80 columns.
Console StdConsole() {
  int columns = 80;
  winsize ws{};
  const bool terminal = isatty(STDOUT_FILENO) != 0;
  if (terminal && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) columns = ws.ws_col;
  return Console{std::cout, std::cerr, terminal, columns};
}

const char* const kMoreHelp = "Run 'xemydbu --help' or 'xemydbu <command> --help' for the options.";

// Every argument is registered with the masker, as is a set XEMYDBU_CONNECTION, since
// ConnectionFrom with no option returns only the environment's string. The message is masked
// before it goes to stderr, kMoreHelp follows it, and the status is kExitUsage (2).
int ParseFailure(Console& console, const CLI::ParseError& e, int argc, char** argv) {
  // The parser echoes what it did not understand: a mistyped option's connection string too.
  Masker mask;
  if (const auto env = ConnectionFrom(std::nullopt)) mask.AddSecretsOf(*env);
  for (int i = 1; i < argc; ++i) mask.AddSecretsOf(argv[i]);
  console.Err(mask(std::string("xemydbu: ") + e.what()) + "\n" + kMoreHelp);
  return kExitUsage;
}

int RunFleetCommand(ProgramOptions& o, Console& console) {
  FleetOptions& f = o.fleet;
  // `fleet trial` stays as the short spelling of `fleet update --trial`.
  const bool trial = *o.fleetTrial || (*o.fleetUpdate && o.fleetUpdateTrial);
  // The trial test comes first because 'fleet update --trial' also marks fleetUpdate as given, and
  // it must give kTrial, not kUpdate. Example: 'fleet update --trial' sets both *o.fleetUpdate and
  // fleetUpdateTrial, so trial is true. Status has no pointer and is the last case, reached only
  // because fleet requires exactly one command.
  f.command = trial            ? FleetCommand::kTrial
              : *o.fleetUpdate  ? FleetCommand::kUpdate
              : *o.fleetVerify  ? FleetCommand::kVerify
              : *o.fleetRepair  ? FleetCommand::kRepair
                                : FleetCommand::kStatus;
  f.modulePath = o.modulePath;
  f.allowRenamedModule = o.allowRenamed;
  std::error_code ec;
  // The children run this same executable, found through /proc/self/exe; when that link cannot be
  // read, ec is set and program is left as an empty string.
  f.program = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  // Only the options that were given are forwarded, as name and value pairs in kPassedOn's order.
  for (std::size_t i = 0; i < kPassedOn.size(); ++i)
    if (o.passed[i]) f.passed.emplace_back(kPassedOn[i].name, *o.passed[i]);
  // ConnectOdbc is handed in as the way to open a connection, as for the single-database commands.
  return RunFleet(f, console, ConnectOdbc);
}

int RunChosenCommand(ProgramOptions& o, Console& console) {
  // The program-wide --module and --allow-renamed-module are copied into each command's own
  // options before dispatch, since each Run function is given only its command's struct.
  o.plan.modulePath = o.status.modulePath = o.update.modulePath = o.modulePath;
  o.plan.allowRenamedModule = o.status.allowRenamedModule = o.update.allowRenamedModule = o.allowRenamed;
  if (*o.installModeOpt) o.update.installMode = o.installMode;
  // Exactly one command is parsed by now: main refused none, and require_subcommand(0, 1) refuses
  // two.
  if (*o.planCmd) return RunPlan(o.plan, console);
  if (*o.statusCmd) return RunStatus(o.status, console, ConnectOdbc);
  if (*o.updateCmd) return RunUpdate(o.update, console, ConnectOdbc);
  o.verify.modulePath = o.repair.replay.modulePath = o.modulePath;
  o.verify.allowRenamedModule = o.repair.replay.allowRenamedModule = o.allowRenamed;
  if (*o.verifyCmd) return RunVerify(o.verify, console, ConnectOdbc);
  if (*o.repairCmd) return RunRepair(o.repair, console, ConnectOdbc);
  if (*o.fleetCmd) return RunFleetCommand(o, console);
  // check-script is what is left: no other command pointer tested true, and main already ensured
  // that a command was given.
  return RunCheckScript(o.check, console);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace xemy::app;
  // Before any other thread starts: every thread inherits the blocked signals.
  Interrupts::StartSignalThread();
  // Unties std::cout from C stdio; Console's Out and Err flush each record themselves, so output
  // order still holds without the sync.
  std::ios::sync_with_stdio(false);

  CLI::App app{"xemydbu: brings a suite database up to the builds of the update module.\n"
               "Exit status: 0 done, 1 the update or a script check failed, 2 a usage or setup error or "
               "another update running on the database (nothing changed), 3 done, but part of the output or the log "
               "could not be written (a warning on stderr says which), 129 SIGHUP, 130 SIGINT, 143 SIGTERM: interrupted "
               "by that signal (the unit of work in hand rolled back, a trial keeps nothing; a second signal ends "
               "the program at once)."};
  // The order of the Add calls sets the order in which --help and ManOptions list the commands.
  ProgramOptions o;
  AddProgramOptions(app, o);
  AddPlanAndStatus(app, o);
  AddUpdate(app, o);
  AddVerify(app, o);
  AddRepair(app, o);
  AddCheckScript(app, o);
  AddFleet(app, o);
  // Made before parsing, so ParseFailure can already write through it.
  Console console = StdConsole();

  try {
    // CallForHelp and CallForAllHelp derive from CLI::ParseError, so they must be caught first;
    // otherwise --help would be reported as a usage error with exit 2 instead of printing help and
    // exiting 0.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return ParseFailure(console, e, argc, argv);
  }
  // Handled before --version and before the missing-command test, so 'xemydbu --man-options' alone
  // prints the section; it writes straight to std::cout, outside Console.
  if (o.manOptions) {
    std::cout << ManOptions(app) << std::flush;
    return kExitOk;
  }
  // --version needs no command; only the module path is passed, not --allow-renamed-module.
  if (o.version) return RunVersion(VersionOptions{o.modulePath}, console);
  if (app.get_subcommands().empty()) {
    console.Err(std::string("xemydbu: a command is required: plan, status, update, check-script or fleet.\n") + kMoreHelp);
    return kExitUsage;
  }
  int exitStatus = RunChosenCommand(o, console);
  // Whoever reads stdout (a file, a pipe into a log) lacks part of the record: say so.
  if (console.OutLost()) {
    console.Err("xemydbu: WARNING: part of the output could not be written to stdout (a full disk or a closed "
                "output): it is no complete record of this run. The exit status still tells the outcome.");
    // Only a success becomes kExitRecordLost (3); a failure status such as 1 or 2 already tells
    // the outcome and is kept.
    if (exitStatus == kExitOk) exitStatus = kExitRecordLost;
  }
  return exitStatus;
}
