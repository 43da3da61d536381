// Options, exit statuses and messages of the real executable.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/program.h"
#include "module/sql/codepage.h"
#include "module/sql/script_runner.h"

namespace xemy::apptest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct ExitCase {
  std::vector<std::string> args;
  int status;
  std::string message;  // expected in stderr ("" for none)
};

// Every row is a usage or setup error that must end with status 2 and a stderr message naming the
// remedy. The last two rows are controls: the same options, given valid values, succeed with
// status 0 and an empty stderr.
TEST(ExitStatus, UsageAndSetupErrorsAre2AndSayWhatToDo) {
  TempDir dir;
  // The JSON stops right after the op value, so the file fails to parse before any rule is read.
  // The next file parses but names an op that differs from gvGetValue by one letter, so it fails
  // on the operation instead.
  const auto malformed = dir.Write("bad.json", "{\"rules\":[{\"op\":\"gvGetValue\",");
  const auto unknownOp = dir.Write("op.json", R"({"rules":[{"op":"gGetValue","result":"3"}]})");
  // A text file under the module's naming pattern, so the path is found and the failure comes from
  // loading it, not from finding it.
  const auto notAModule = dir.Write("XemyDBU1902.so", "no shared object");
  // The --to rows show how a numeric version is echoed. For example, 190230 is printed as
  // 19.02.30, and 190205 as 19.02.5 with the build's leading zero dropped. A --to equal to --from
  // is still refused, because only the last version 19.02.21 is accepted. --connection is refused
  // with --dry-run and required without it.
  const std::vector<ExitCase> cases = {
      {{}, 2, "xemydbu --help"},
      {{"frobnicate"}, 2, "xemydbu --help"},
      {{"update", "--dry-run", "--colour"}, 2, "--colour"},
      {{"plan", "--from", "neunzehn"}, 2, "--from neunzehn: not a version"},
      {{"plan", "--from", "19.02"}, 2, "not a version"},
      {{"update", "--dry-run", "--from", "19.2.3.4"}, 2, "Write it as a number (190203) or as a text (19.02.3)"},
      {{"update", "--dry-run", "--to", "x"}, 2, "--to x: not a version"},
      {{"update", "--dry-run", "--to", "190230"}, 2, "--to 19.02.30: this module always updates to its last version 19.02.21"},
      {{"update", "--dry-run", "--from", "190205", "--to", "190205"}, 2, "--to 19.02.5: this module always updates"},
      {{"update", "--dry-run", "--install-mode", "-1"}, 2, "--install-mode"},
      {{"update", "--dry-run", "--install-mode", "eins"}, 2, "--install-mode"},
      {{"update", "--dry-run", "--answers", "/nonexistent.json"}, 2, "answers file /nonexistent.json: cannot be read"},
      {{"update", "--dry-run", "--answers", malformed.string()}, 2, "not valid JSON"},
      {{"update", "--dry-run", "--answers", unknownOp.string()}, 2, "unknown operation \"gGetValue\""},
      {{"update", "--dry-run", "--connection", "DSN=x"}, 2, "leave out --connection"},
      {{"update"}, 2, "give --connection STR or set XEMYDBU_CONNECTION"},
      {{"status"}, 2, "give --connection STR or set XEMYDBU_CONNECTION"},
      {{"update", "--connection", "DSN=x", "--from", "190200"}, 2, "belong to --dry-run"},
      {{"update", "--connection", "DSN=x", "--trace-calls"}, 2, "belong to --dry-run"},
      // A trial's flag takes no value: "--trial=false" would run for real.
      {{"repair", "--connection", "DSN=x", "--trial=false"}, 2, "trial was given a disallowed flag override"},
      {{"update", "--connection", "DSN=x", "--trial=false"}, 2, "trial was given a disallowed flag override"},
      {{"--module", "/nonexistent/XemyDBU1902.so", "plan"}, 2, "module file /nonexistent/XemyDBU1902.so not found"},
      {{"plan", "--module", "/nonexistent/XemyDBU1902.so"}, 2, "--module FILE"},
      {{"--module", notAModule.string(), "update", "--dry-run"}, 2, "cannot load module"},
      {{"update", "--dry-run", "--log", "/nonexistent/dir/x.log"}, 2, "log file /nonexistent/dir/x.log cannot be opened"},
      {{"check-script"}, 2, "files"},
      {{"check-script", "/nonexistent.sql"}, 2, "/nonexistent.sql: cannot be read"},
      {{"check-script", dir.Path().string()}, 2, dir.Path().string() + ": cannot be read to its end"},
      {{"plan"}, 0, ""},
      {{"update", "--dry-run", "--answers", kAnswers}, 0, ""},
  };
  // Each case is run on its own, and the joined argument line is attached to every expectation so
  // a failure names its command.
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    // run carries the exit status and the captured stdout and stderr as separate strings.
    const auto run = RunProgram(c.args);
    EXPECT_EQ(run.status, c.status) << line << "\n" << run.err;
    // An empty expected message is checked as an empty stderr, not skipped.
    if (c.message.empty())
      EXPECT_EQ(run.err, "") << line;
    else
      EXPECT_THAT(run.err, HasSubstr(c.message)) << line;
  }
}

// A reader of the stream learns from its last line why nothing ran; people read stderr.
TEST(ExitStatus, JsonModeEndsWithAResultLineOnSetupErrors) {
  // The answers file cannot be read, so the run fails during setup, before any update step.
  const auto run = RunProgram({"update", "--dry-run", "--json", "--answers", "/nonexistent.json"});
  EXPECT_EQ(run.status, 2);
  // StartsWith means nothing precedes the result object on stdout, no plan and no progress line.
  EXPECT_THAT(run.out, testing::StartsWith(R"({"type":"result","ok":false,"exit":2,"error":")"));
  EXPECT_THAT(run.out, HasSubstr("cannot be read"));
  // A single newline makes that result line the whole of stdout. The same error still reaches
  // stderr for a person.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  EXPECT_THAT(run.err, HasSubstr("cannot be read"));
}

// A number JSON cannot hold is a fault of the file, not of the module.
TEST(ExitStatus, AnAnswersNumberOutOfRangeIsAUsageError) {
  TempDir dir;
  // 1e400 exceeds the largest double (about 1.8e308), so the JSON reader cannot hold it, and
  // reading the answers file fails.
  const auto answers = dir.Write("answers.json", R"({"rules":[{"op":"gvGetValue","result":1e400}]})");
  const auto run = RunProgram({"update", "--dry-run", "--json", "--answers", answers.string()});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_THAT(run.out, testing::StartsWith(R"({"type":"result","ok":false,"exit":2,"error":")"));
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  EXPECT_THAT(run.err, HasSubstr("not valid JSON"));
  // The error must be reported as the file's fault, not passed on as a failure of the module.
  EXPECT_THAT(run.err, Not(HasSubstr("the module failed")));
}

// No --answers is given, so every lookup the module makes goes unanswered.
TEST(ExitStatus, DryRunFailingInBuild21WithoutTheFeeScheduleAnswerIs1) {
  // Without an answer the fee-schedule lookup reads as no row: the office organisation task
  // of build 21 fails on it.
  const auto run = RunProgram({"update", "--dry-run", "--json"});
  // Status 1, not 2: setup succeeded, and it was the update itself that failed.
  EXPECT_EQ(run.status, 1);
  // The result line must carry ok false followed directly by number 13. The output must also name
  // the fee-schedule entry that the lookup missed.
  EXPECT_THAT(run.out, HasSubstr(R"("type":"result","ok":false,"number":13)"));
  EXPECT_THAT(run.out, HasSubstr("GebuehrenVerordnung_v4"));
}

// Every connection names a driver or DSN that does not exist, so the run reaches the error path
// that reports the connection string.
TEST(Password, NeverPrintedWhenTheDatabaseCannotBeReached) {
  // Three forms are covered: PWD=, a braced Password= value holding a semicolon and a doubled
  // closing brace (ODBC's escape for a brace), and a lowercase pwd= key. Masking must therefore
  // respect ODBC braces and key case.
  const std::vector<std::string> connections = {
      "Driver={No Such Driver};Server=db;UID=sa;PWD=Sommer2026!",
      "Driver={No Such Driver};Server=db;UID=sa;Password={Sommer;2026}}x}",
      "DSN=nosuchdsn;UID=sa;pwd=Sommer2026!",
  };
  for (const auto& conn : connections) {
    // Two commands, each given the string by option and by XEMYDBU_CONNECTION, over three strings
    // make twelve runs.
    for (const auto& cmd : {"status", "update"}) {
      const auto viaOption = RunProgram({cmd, "--connection", conn});
      const auto viaEnv = RunProgram({cmd}, {{"XEMYDBU_CONNECTION", conn}});
      for (const auto* run : {&viaOption, &viaEnv}) {
        EXPECT_EQ(run->status, 2) << cmd << " " << run->err;
        EXPECT_THAT(run->err, HasSubstr("cannot connect"));
        // "=***" shows the value is replaced rather than the whole string dropped. The search for
        // "Sommer" covers stdout and stderr together, including the part after the braced
        // semicolon.
        EXPECT_THAT(run->err, HasSubstr("=***"));
        EXPECT_EQ((run->out + run->err).find("Sommer"), std::string::npos) << run->err;
      }
    }
  }
}

// The parser echoes the arguments it did not expect: a mistyped option leaves the connection
// string among them.
TEST(Password, NeverPrintedByTheCommandLinesOwnErrors) {
  // Each command fails in the parser. --conection is misspelled with a separate value and with
  // =value, the bare --connection lacks its value, --to gets a password-like text, and a stray
  // positional equals the password.
  const std::vector<std::vector<std::string>> commands = {
      {"status", "--conection", "Driver=FreeTDS;Server=db;UID=sa;PWD=Sommer2026!"},
      {"update", "--conection=Driver=FreeTDS;Server=db;UID=sa;Password={Sommer;2026}}x}"},
      {"status", "--connection"},  // the value is missing; the environment holds the password
      {"update", "--to", "PWD=Sommer2026!"},
      {"status", "Sommer2026!", "--connection", "Driver=FreeTDS;Server=db;UID=sa;PWD=Sommer2026!"},
  };
  for (const auto& args : commands) {
    // The environment holds a password in every run, so even the missing-value case has one the
    // program could print.
    const auto run = RunProgram(args, {{"XEMYDBU_CONNECTION", "Driver=FreeTDS;Server=db;UID=sa;PWD=Sommer2026!"}});
    EXPECT_EQ(run.status, 2) << args[1] << "\n" << run.err;
    // "xemydbu: " proves the program's own error path printed a message, so the password's absence
    // is not owed to silence.
    EXPECT_THAT(run.err, HasSubstr("xemydbu: ")) << args[1];
    EXPECT_EQ((run.out + run.err).find("Sommer"), std::string::npos) << run.err;
  }
}

// The log and stdout are the administrator's record of a run: a record lost is said, and the
// run ends with status 3 where it would have been 0.
TEST(Record, ALostLogOrStdoutIsSaidAndEndsWith3) {
  // /dev/full can be opened but fails every write, so the log is lost while the dry run itself
  // succeeds.
  const auto log = RunProgram({"update", "--dry-run", "--answers", kAnswers, "--log", "/dev/full"});
  EXPECT_EQ(log.status, 3) << log.err;
  // The outcome still reaches stdout: a lost log changes only the exit status.
  EXPECT_THAT(log.out, HasSubstr("Update finished")) << "the outcome stands";
  EXPECT_THAT(log.err, HasSubstr("could not be written to the log file /dev/full"));

  TempDir dir;
  const auto script = dir.Write("s.sql", "SELECT 1\r\nGO\r\n");
  const std::vector<std::vector<std::string>> commands = {
      {"plan"},
      {"update", "--dry-run", "--answers", kAnswers},
      {"update", "--dry-run", "--json", "--answers", kAnswers},
      {"check-script", "--json", script.string()},
  };
  for (const auto& args : commands) {
    // Here stdout is /dev/full, for plain, JSON and check-script output alike. Each of these would
    // end with 0 otherwise.
    const auto run = RunProgramInto(args, {}, false, "/dev/full");
    EXPECT_EQ(run.status, 3) << args[0] << "\n" << run.err;
    EXPECT_THAT(run.err, HasSubstr("part of the output could not be written to stdout")) << args[0];
  }
  // A failed update keeps its own status.
  const auto failed = RunProgramInto({"update", "--dry-run"}, {}, false, "/dev/full");
  EXPECT_EQ(failed.status, 1) << failed.err;
  EXPECT_THAT(failed.err, HasSubstr("part of the output could not be written to stdout"));
}

TEST(Record, TheLogHoldsSetupFailuresAndIsTheOwnersAlone) {
  TempDir dir;
  const auto path = dir.Path() / "update.log";
  // --from neunzehn is a usage error, yet the log file must still be created and record that the
  // update did not start.
  const auto bad = RunProgram({"update", "--dry-run", "--from", "neunzehn", "--log", path.string()});
  EXPECT_EQ(bad.status, 2) << bad.err;
  EXPECT_THAT(ReadAll(path), HasSubstr("update not started (exit status 2): --from neunzehn: not a version"));
  // The same log path again: an update with neither --dry-run nor a connection is a setup error,
  // recorded the same way.
  const auto noDb = RunProgram({"update", "--log", path.string()});
  EXPECT_EQ(noDb.status, 2) << noDb.err;
  EXPECT_THAT(ReadAll(path), HasSubstr("update not started (exit status 2): update needs a database"));
  // Masking with perms::all keeps only the permission bits, which must be exactly owner read and
  // write (0600).
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  const auto fresh = dir.Path() / "fresh.log";
  // A fresh log from a successful run must get the same owner-only permissions and record the
  // finished update.
  const auto ok = RunProgram({"update", "--dry-run", "--answers", kAnswers, "--log", fresh.string()});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(std::filesystem::status(fresh).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_THAT(ReadAll(fresh), HasSubstr("update finished"));
}

TEST(Plan, ListsTheReleaseLastVersionAndSteps) {
  // --from takes the dotted form. From 19.02.19 to the last version 19.02.21, builds 20 and 21
  // remain, hence two steps.
  const auto run = RunProgram({"plan", "--from", "19.02.19"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("release 19.2, last version 19.02.21 (190221)"));
  EXPECT_THAT(run.out, HasSubstr("Update from 19.02.19 (190219): 2 build steps\n  19.02.20\n  19.02.21\n"));
  // 180521 lies before the release, so every step from 19.02.1 runs, 21 in all. 190300 lies past
  // the last version, so no step runs.
  const auto older = RunProgram({"plan", "--from", "180521"});
  EXPECT_THAT(older.out, HasSubstr("21 build steps\n  19.02.1\n"));
  const auto newer = RunProgram({"plan", "--from", "190300"});
  EXPECT_THAT(newer.out, HasSubstr("0 build steps\n"));
}

// One --version run. Whatever happens to the module, stdout's first line must be the program's
// version.
struct VersionCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string moduleLine;  // regular expression for stdout's second line ("" for none)
  std::string message;     // expected in stderr ("" for none)
};

TEST(Version, TheProgramsVersionAndTheReleaseOfTheModuleItFinds) {
  TempDir dir;
  // The copy is byte for byte the built module; only its name claims release 20.5.
  const auto copy = dir.Path() / "XemyDBU2005.so";
  std::filesystem::copy_file(kModule, copy);
  const auto notAModule = dir.Write("XemyDBU1903.so", "no shared object");
  // The renamed copy reports release 20.5 and last version 20.05.21 from its name alone. --version
  // accepts it without --allow-renamed-module. The two failing cases must still print the version
  // line, but no module line.
  const std::vector<VersionCase> cases = {
      {"beside the program", {"--version"}, 0,
       R"(Module XemyDBU1902 \(.*/XemyDBU1902\.so\), release 19\.2, last version 19\.02\.21 \(190221\))", ""},
      {"named with --module", {"--module", copy.string(), "--version"}, 0,
       R"(Module XemyDBU2005 \(.*/XemyDBU2005\.so\), release 20\.5, last version 20\.05\.21 \(200521\))", ""},
      {"no module file", {"--module", "/nonexistent/XemyDBU1902.so", "--version"}, 2, "",
       "no update module: module file /nonexistent/XemyDBU1902.so not found"},
      {"a file that is no module", {"--version", "--module", notAModule.string()}, 2, "", "cannot load module"},
  };
  for (const auto& c : cases) {
    const auto run = RunProgram(c.args);
    EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.err;
    const auto lines = Lines(run.out);
    ASSERT_FALSE(lines.empty()) << c.name;
    // XEMY_PROJECT_VERSION is a macro given to the test build, and the line must equal it exactly.
    EXPECT_EQ(lines[0], std::string("xemydbu ") + XEMY_PROJECT_VERSION) << c.name;
    if (c.moduleLine.empty()) {
      EXPECT_EQ(lines.size(), 1u) << c.name << "\n" << run.out;
    } else {
      ASSERT_EQ(lines.size(), 2u) << c.name << "\n" << run.out;
      // MatchesRegex must match the whole line, so the module line cannot carry extra text.
      EXPECT_THAT(lines[1], ::testing::MatchesRegex(c.moduleLine)) << c.name;
    }
    if (c.message.empty())
      EXPECT_EQ(run.err, "") << c.name;
    else
      EXPECT_THAT(run.err, HasSubstr(c.message)) << c.name;
  }
}

// The release comes from the module's file name: a copy named XemyDBU2005 serves 20.5.
TEST(Module, ReleaseFollowsTheFileNameOfTheModuleLoaded) {
  TempDir dir;
  const auto copy = dir.Path() / "XemyDBU2005.so";
  std::filesystem::copy_file(kModule, copy);
  // --allow-renamed-module is required here; the next test shows the same command refused without
  // it.
  const auto run = RunProgram({"--module", copy.string(), "--allow-renamed-module", "plan"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("Module XemyDBU2005"));
  EXPECT_THAT(run.out, HasSubstr("release 20.5, last version 20.05.21 (200521)"));
  // Without --from, plan starts at build 0 of the release named by the file, 20.05.0, and lists
  // all 21 steps.
  EXPECT_THAT(run.out, HasSubstr("Update from 20.05.0 (200500): 21 build steps"));
}

// Such a copy would record 20.05.x versions over a 19.2 schema: the program refuses it before
// anything runs, unless told that the copy is meant.
TEST(Module, ARenamedModuleIsRefusedUnlessAllowed) {
  TempDir dir;
  const auto copy = dir.Path() / "XemyDBU2005.so";
  std::filesystem::copy_file(kModule, copy);
  // Offline plan, both database commands and a JSON dry run. The connection points at the local
  // host, so a refusal that came too late would show a connection error.
  const std::vector<std::vector<std::string>> commands = {
      {"plan"},
      {"status", "--connection", "Driver=FreeTDS;Server=127.0.0.1;Port=9;UID=u;PWD=p"},
      {"update", "--connection", "Driver=FreeTDS;Server=127.0.0.1;Port=9;UID=u;PWD=p"},
      {"update", "--dry-run", "--json"},
  };
  for (const auto& command : commands) {
    // --module goes before the subcommand, as a top-level option.
    std::vector<std::string> args{"--module", copy.string()};
    args.insert(args.end(), command.begin(), command.end());
    const auto run = RunProgram(args);
    EXPECT_EQ(run.status, 2) << command[0] << "\n" << run.err;
    EXPECT_THAT(run.err, HasSubstr("is named for release 20.5, but this program was built with the module of release "
                                   "19.2"))
        << command[0];
    EXPECT_THAT(run.err, HasSubstr("--allow-renamed-module")) << command[0];
    EXPECT_THAT(run.err, Not(HasSubstr("cannot connect"))) << "refused before connecting";
    EXPECT_THAT(run.out, Not(HasSubstr("\"type\":\"plan\""))) << "nothing ran";
  }
  // The same copy with the flag completes a dry run with 0, so the refusal comes from the name
  // check alone.
  const auto allowed =
      RunProgram({"--module", copy.string(), "--allow-renamed-module", "update", "--dry-run", "--answers", kAnswers});
  EXPECT_EQ(allowed.status, 0) << allowed.err;
}

TEST(CheckScript, JsonLinesPerStatementAndPerScript) {
  TempDir dir;
  // Windows-1252 bytes: E4 is "ä", 80 the euro sign; lines end in CR LF.
  const auto good = dir.Write("good.sql", "UPDATE t SET x = 'K\xE4se \x80'\r\nGO\r\n"
                                                 "-- comment\r\nCREATE PROCEDURE dbo.p AS SELECT 1\r\ngo\r\n"
                                                 "SELECT \"q\"\\\ttab\r\n");
  // The view lacks the dbo owner, so the owner check stops the script at its second statement.
  // Only SELECT 1 is listed, and SELECT 2 never appears.
  const auto bad = dir.Write("bad.sql", "SELECT 1\r\nGO\r\nCREATE VIEW v AS SELECT 1\r\nGO\r\nSELECT 2\r\n");
  // Both files are checked in one run; the failing second file makes the status 1.
  const auto run = RunProgram({"check-script", "--json", good.string(), bad.string()});
  EXPECT_EQ(run.status, 1) << run.err;
  const auto lines = Lines(run.out);
  const std::string g = "\"" + good.string() + "\"";
  const std::string b = "\"" + bad.string() + "\"";
  const std::vector<std::string> expected = {
      "{\"type\":\"statement\",\"file\":" + g + ",\"n\":1,\"first_line\":1,\"last_line\":1,\"text\":\"UPDATE t SET x = 'K\xC3\xA4se \xE2\x82\xAC'\\r\\n\"}",
      "{\"type\":\"statement\",\"file\":" + g + ",\"n\":2,\"first_line\":4,\"last_line\":4,\"text\":\"CREATE PROCEDURE dbo.p AS SELECT 1\\r\\n\"}",
      "{\"type\":\"statement\",\"file\":" + g + ",\"n\":3,\"first_line\":6,\"last_line\":6,\"text\":\"SELECT \\\"q\\\"\\\\ tab\\r\\n\"}",
      "{\"type\":\"script\",\"file\":" + g + ",\"statements\":3,\"message\":null}",
      "{\"type\":\"statement\",\"file\":" + b + ",\"n\":1,\"first_line\":1,\"last_line\":1,\"text\":\"SELECT 1\\r\\n\"}",
      "{\"type\":\"script\",\"file\":" + b +
          ",\"statements\":1,\"message\":\"In der Zeile \\r\\nCREATE VIEW v AS SELECT 1\\r\\nfehlt die DBO-Angabe!\\r\\n\"}",
  };
  EXPECT_EQ(lines, expected);
}

TEST(CheckScript, PlainCountsAndTheOwnerMessage) {
  TempDir dir;
  // The last statement has neither GO nor a line end and still counts, making 2 statements.
  const auto good = dir.Write("good.sql", "SELECT 1\r\nGO\r\nSELECT 2");
  const auto ok = RunProgram({"check-script", good.string()});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, good.string() + ": 2 statements, owner check passed\n");
  const auto bad = dir.Write("bad.sql", "CREATE FUNCTION f() RETURNS int AS BEGIN RETURN 1 END\r\n");
  // The failing file is listed first, and the good one is still checked after it on its own line.
  const auto failed = RunProgram({"check-script", bad.string(), good.string()});
  EXPECT_EQ(failed.status, 1);
  // 0 statements, because the failing CREATE FUNCTION is the first one. The module's CR LF message
  // lines are each indented by two spaces.
  EXPECT_EQ(failed.out, bad.string() +
                            ": 0 statements, owner check FAILED (the script stops there):\n"
                            "  In der Zeile \n  CREATE FUNCTION f() RETURNS int AS BEGIN RETURN 1 END\n"
                            "  fehlt die DBO-Angabe!\n" +
                            good.string() + ": 2 statements, owner check passed\n");
}

// Scripts longer than the chunks check-script reads: statements and lines cut by a chunk's
// end, a statement longer than a chunk, a file that ends exactly at a chunk's end, and an
// owner check failing in the second chunk. Each must give what the runner gives on the whole.
TEST(CheckScript, ScriptsLongerThanAChunkGiveTheRunnersStatements) {
  // kChunk is 256 KiB, and the loop grows the body until it reaches at least one and a half
  // chunks.
  constexpr std::size_t kChunk = 256 << 10;
  std::string body;
  for (int i = 0; body.size() < kChunk + kChunk / 2; ++i) {
    // Each round adds a comment line and an UPDATE whose literal holds CP1252 bytes. After rounds
    // 0, 3, 6 and so on, a GO follows, so the first batch holds one UPDATE and later batches
    // three.
    body += "-- \xC4nderung " + std::to_string(i) + "\r\n\tUPDATE t SET s = 'Gr\xFC\xDF" "e\xA0" "x', n = " +
            std::to_string(i) + "\r\n";
    if (i % 3 == 0) body += "GO\r\n";
  }
  // This literal alone is 1000 bytes longer than a chunk.
  body += "SELECT '" + std::string(kChunk + 1000, 'y') + "'\r\nGO\r\n";  // longer than a chunk
  std::string exact = body + "SELECT 'Ende";
  // The z padding leaves exactly 3 bytes for the closing quote and CR LF, so exact is 3 × 262144 =
  // 786432 bytes, which the assert checks.
  exact += std::string(3 * kChunk - exact.size() - 3, 'z') + "'\r\n";  // ends at a chunk's end
  // The view without an owner comes after the whole body, so the owner check fails past the first
  // chunk.
  const std::string owner = body + "CREATE VIEW vOhne AS SELECT 1\r\nGO\r\nSELECT 2\r\n";
  ASSERT_EQ(exact.size(), 3 * kChunk);

  TempDir dir;
  for (const auto& [name, bytes] : {std::pair{"exact.sql", exact}, std::pair{"owner.sql", owner}}) {
    const auto path = dir.Write(name, bytes);
    // The expected result comes from a runner given the whole script at once, converted to UTF-8,
    // with statement collection on. passed and message hold its owner verdict.
    CScriptRunner runner;
    runner.pbSaveStatementsInCollection(true);
    std::string message;
    const bool passed = runner.gbStart(Cp1252ToUtf8(bytes), true, message);
    const std::vector<std::string> expected = runner.poStatementsCollection()->ToVector();
    // More than 100 statements make sure the comparison spans many statements, not a trivial
    // script.
    ASSERT_GT(expected.size(), 100u) << name;

    const auto run = RunProgram({"check-script", "--json", path.string()});
    // The no-break space inside the body's string literal is a finding (sqlcmd sends it, the
    // module a space), so the status is 1 either way.
    EXPECT_EQ(run.status, 1) << name << run.err;
    EXPECT_THAT(run.out, HasSubstr("no-break space inside the string literal")) << name;
    const auto lines = Lines(run.out);
    // One JSON line per statement, then the script line.
    ASSERT_EQ(lines.size(), expected.size() + 1) << name;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const auto statement = nlohmann::json::parse(lines[i]);
      ASSERT_EQ(statement["n"], i + 1) << name;
      ASSERT_EQ(statement["text"], expected[i]) << name << ", statement " << i + 1;
    }
    const auto script = nlohmann::json::parse(lines.back());
    EXPECT_EQ(script["statements"], expected.size()) << name;
    // A passing runner expects a null message; a failing one expects its exact text.
    EXPECT_EQ(script["message"], passed ? nlohmann::json() : nlohmann::json(message)) << name;

    // Plain mode must report the same count and verdict as the runner.
    const auto plain = RunProgram({"check-script", path.string()});
    EXPECT_THAT(plain.out, HasSubstr(": " + std::to_string(expected.size()) + " statements, owner check " +
                                     (passed ? "passed" : "FAILED"))) << name;
  }
}

// What an author sees where the module runs something else than sqlcmd: the line, both
// readings, exit status 1; --list shows the statements as the module sends them, with their
// lines; "-" reads the script from standard input.
TEST(CheckScript, SaysWhereTheModuleRunsOtherwiseThanSqlcmd) {
  TempDir dir;
  const auto script = dir.Write("s.sql", "INSERT t VALUES ('a\r\nGO\r\nb')\r\nGO 3\r\n\tSELECT 2\r\n\r\nFROM t\r\n");
  const auto plain = RunProgram({"check-script", script.string()});
  EXPECT_EQ(plain.status, 1) << plain.err;
  EXPECT_THAT(plain.out, HasSubstr("  line 2: this GO line is inside the string literal opened on line 1"));
  EXPECT_THAT(plain.out, HasSubstr("  line 4: GO 3: sqlcmd runs the batch before it 3 times"));

  const auto list = RunProgram({"check-script", "--list", script.string()});
  EXPECT_EQ(list.status, 1);
  // The module splits at the GO inside the literal, so statements 1 and 2 each hold half of it.
  // "GO 3" is only a separator. Statement 3 shows the tab as a space and the empty line dropped.
  EXPECT_THAT(list.out, HasSubstr("-- statement 1, lines 1-1:\nINSERT t VALUES ('a\n-- statement 2, lines 3-3:\nb')\n"
                                  "-- statement 3, lines 5-7:\n SELECT 2\nFROM t\n"));

  const auto json = RunProgram({"check-script", "--json", script.string()});
  const auto lines = Lines(json.out);
  // Three statements plus the report line.
  ASSERT_EQ(lines.size(), 4u) << json.out;
  const auto last = nlohmann::json::parse(lines[2]);
  EXPECT_EQ(last["first_line"], 5);
  EXPECT_EQ(last["last_line"], 7);
  const auto report = nlohmann::json::parse(lines[3]);
  ASSERT_EQ(report["findings"].size(), 2u) << lines[3];
  EXPECT_EQ(report["findings"][1]["line"], 4);

  // --json and --list exclude each other, which is a usage error with status 2.
  const auto both = RunProgram({"check-script", "--json", "--list", script.string()});
  EXPECT_EQ(both.status, 2);
  EXPECT_THAT(both.err, HasSubstr("--json or --list"));
}

TEST(CheckScript, ReadsStandardInput) {
  TempDir dir;
  const auto script = dir.Write("s.sql", "SELECT 1\r\nGO\r\nSELECT 2\r\n");
  // The fifth argument feeds the file to standard input. "-" reads it, and the output names the
  // script "-".
  const auto run = RunProgramInto({"check-script", "-"}, {}, false, nullptr, script.c_str());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "-: 2 statements, owner check passed\n");
  // Giving "-" twice is a usage error.
  const auto twice = RunProgramInto({"check-script", "-", "-"}, {}, false, nullptr, script.c_str());
  EXPECT_EQ(twice.status, 2);
}

TEST(CheckScript, TheCarriedScriptsPass) {
  // Every .sql file in module/sql/scripts goes into one check-script call; with none, the test is
  // skipped.
  std::vector<std::string> args = {"check-script"};
  for (const auto& e : std::filesystem::directory_iterator(SourceFile("module/sql/scripts")))
    if (e.path().extension() == ".sql") args.push_back(e.path().string());
  if (args.size() == 1) GTEST_SKIP() << "no carried scripts yet";
  const auto run = RunProgram(args);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_THAT(run.out, ::testing::Not(HasSubstr("FAILED")));
}

}  // namespace
}  // namespace xemy::apptest

namespace xemy::apptest {
namespace {

// Through the real ODBC path to a database that is no SQL Server (SQLite's ODBC driver):
// the lock is the first thing an update asks for, and its failure stops the update cleanly.
TEST(OdbcPath, AnUpdateThatCannotTakeTheLockStopsBeforeAnythingElse) {
  TempDir dir;
  // The connection carries a password so the test can check it is not printed on this path either.
  const std::string conn = "Driver=SQLite3;Database=" + (dir.Path() / "x.db").string() + ";PWD=Sommer2026!";
  const auto run = RunProgram({"update", "--connection", conn});
  // These messages mean the SQLite ODBC driver could not be loaded, so the test is skipped rather
  // than failed.
  if (run.err.find("Can't open lib") != std::string::npos || run.err.find("not found") != std::string::npos)
    GTEST_SKIP() << "SQLite's ODBC driver is not installed: " << run.err;
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_THAT(run.err, HasSubstr("cannot take the update lock on the database"));
  // The error names srvDBU.TryAcquireAppLock as where it stopped, and stdout stays empty, so
  // nothing ran before the lock.
  EXPECT_THAT(run.err, HasSubstr("at srvDBU.TryAcquireAppLock"));
  EXPECT_EQ(run.err.find("Sommer"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace xemy::apptest
