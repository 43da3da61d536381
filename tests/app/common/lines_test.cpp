// Line integrity of what people read of an update: stdout and stderr together, in a file
// (`>log 2>&1`) and on a terminal, with every record on a line of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>

#include <algorithm>
#include <cerrno>
#include <regex>

#include "tests/app/program.h"

namespace xemy::apptest {
namespace {

using ::testing::HasSubstr;

// Fails the build-1 script at its 13th statement (the drop of IDX_TMPAUFTRAG_FL_ALL).
constexpr const char* kFailInScript =
    R"({"rules":[{"op":"gExecute","args":"IDX_TMPAUFTRAG_FL_ALL","error":{"number":50999,"description":"Platte voll"}}]})";
// Fails recording version 19.02.5, after four builds.
constexpr const char* kFailRecording =
    R"({"rules":[{"op":"gSetDBVersion","args":"^19\\.02\\.5\\|","error":{"number":50999,"description":"Platte voll"}}]})";

// Each line of the plain output is one record of the shapes the program writes: a header of
// its own, or an indented detail, log record or report line that holds no other record.
void ExpectWholeRecords(const std::string& text, const std::string& what) {
  ASSERT_FALSE(text.empty()) << what;
  EXPECT_EQ(text.back(), '\n') << what << ": the last record ends its line";
  static const std::vector<std::regex> headers = {
      std::regex(R"(XemyDBU1902: update \S+ -> \S+, \d+ build steps? \(dry run, no database\))"),
      std::regex(R"(Aktualisierung auf Build '19\.02\.\d+')"),
      std::regex(R"(Update finished: \d+ builds?, \d+ steps?, [0-9.]+ s\.( Database version: \S+\.)?)"),
      std::regex(R"(Update FAILED after \d+ builds?, \d+ steps?, [0-9.]+ s\.)"),
      std::regex(R"(Error \d+:)"),
      std::regex(R"(Source chain \(innermost first\):)"),
      std::regex(R"(Recorded before the failure:)"),
      std::regex(R"(Database version recorded: \S+\. Builds up to it stay done; fix the cause and run the update again\.)"),
  };
  static const std::regex detail(R"(  SQL-Update \d{6} \(Statement \d+ von \d+\))");
  static const std::vector<std::string> recordStarts = {"XemyDBU1902: update", "Aktualisierung auf Build",
                                                        "Update finished", "Update FAILED", "Source chain",
                                                        "Recorded before", "Database version recorded"};
  for (const auto& line : Lines(text)) {
    if (line.rfind("  ", 0) == 0) {
      for (const auto& start : recordStarts) {
        EXPECT_EQ(line.find(start), std::string::npos) << what << ": two records on one line: " << line;
      }
      if (line.find("SQL-Update") != std::string::npos) {
        EXPECT_TRUE(std::regex_match(line, detail)) << what << ": a detail line that does not end: " << line;
      }
      continue;
    }
    bool known = false;
    for (const auto& h : headers) known = known || std::regex_match(line, h);
    EXPECT_TRUE(known) << what << ": not one whole record: " << line;
  }
}

struct MergedCase {
  const char* name;
  const char* answers;  // nullptr: the example answers
  int status;
  std::string lastOut;  // the line the failure report follows ("" for a run that succeeds)
};

TEST(PlainOutput, StdoutAndStderrInOneFileKeepEveryRecordOnItsOwnLine) {
  const std::vector<MergedCase> cases = {
      {"failure in a script statement", kFailInScript, 1, "  SQL-Update 190201 (Statement 13 von 30)"},
      {"failure recording a version", kFailRecording, 1, "Aktualisierung auf Build '19.02.5'"},
      {"whole update", nullptr, 0, ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string answers = c.answers ? dir.Write("answers.json", c.answers).string() : kAnswers;
    const auto run = RunProgramInto({"update", "--dry-run", "--answers", answers}, {}, true);
    EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.out;
    ExpectWholeRecords(run.out, c.name);
    const auto lines = Lines(run.out);
    if (c.lastOut.empty()) {
      EXPECT_THAT(run.out, HasSubstr("Database version: 19.02.21.")) << c.name;
      continue;
    }
    const auto failed = std::find_if(lines.begin(), lines.end(),
                                     [](const std::string& l) { return l.rfind("Update FAILED after ", 0) == 0; });
    ASSERT_NE(failed, lines.end()) << c.name << "\n" << run.out;
    ASSERT_NE(failed, lines.begin()) << c.name;
    EXPECT_EQ(*(failed - 1), c.lastOut) << c.name;
  }
}

struct TerminalRun {
  bool started = false;
  int status = -1;
  std::string text;  // as the terminal received it, escape sequences included
};

// Runs xemydbu on a pseudo-terminal of 100 columns that is its stdout and stderr alike.
TerminalRun RunOnTerminal(const std::vector<std::string>& args) {
  std::vector<std::string> argv{XEMYDBU_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::vector<std::string> envs = ProgramEnvironment({});
  std::vector<char*> cenv;
  for (auto& e : envs) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  TerminalRun run;
  int master = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 100;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return run;
  if (pid == 0) {
    execve(cargv[0], cargv.data(), cenv.data());
    _exit(127);
  }
  run.started = true;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      run.text.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EIO: the program has closed the terminal
  }
  close(master);
  int st = 0;
  waitpid(pid, &st, 0);
  run.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return run;
}

TEST(TerminalOutput, TheBarWhereAnUpdateStoppedEndsItsLineBeforeTheFailureReport) {
  TempDir dir;
  const auto answers = dir.Write("answers.json", kFailInScript);
  const auto run = RunOnTerminal({"update", "--dry-run", "--answers", answers.string()});
  if (!run.started) GTEST_SKIP() << "no pseudo-terminal on this machine";
  EXPECT_EQ(run.status, 1) << run.text;
  const auto at = run.text.find("Update FAILED after ");
  ASSERT_NE(at, std::string::npos) << run.text;
  // A log of the terminal that drops the control sequences still shows the report on a line
  // of its own, after the bar as it stood.
  const std::string before = run.text.substr(0, at);
  EXPECT_TRUE(std::regex_search(before, std::regex(R"(\] \d+/\d+  SQL-Update 190201 \(Statement 13 von 30\)\r?\n$)")))
      << "ends: " << before.substr(before.size() > 120 ? before.size() - 120 : 0);
}

}  // namespace
}  // namespace xemy::apptest
