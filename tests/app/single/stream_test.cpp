// The --json stream of update --dry-run, read back line by line and checked against the
// build loop's rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "app/common/version_arg.h"
#include "tests/app/program.h"

namespace xemy::apptest {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// Turns every output line into one JSON value. A line that does not parse is reported as a test
// failure and skipped, so the checks after it still run on the lines that did parse.
std::vector<json> ParseStream(const std::string& out) {
  std::vector<json> lines;
  for (const auto& line : Lines(out)) {
    json j;
    try {
      j = json::parse(line);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not a JSON line: " << line;
      continue;
    }
    lines.push_back(std::move(j));
  }
  return lines;
}

// Checks the stream's frame and each build's protocol; collects the build captions seen.
void CheckBuildLoopInto(const std::vector<json>& lines, std::vector<std::string>& builds) {
  // The stream must open with the plan and close with the result. Gtest's ASSERT returns only from
  // this void function, which is why the captions are collected through a reference and not
  // returned.
  ASSERT_GE(lines.size(), 2u) << "stream too short";
  EXPECT_EQ(lines.front()["type"], "plan");
  EXPECT_EQ(lines.back()["type"], "result");
  // Group 1 of each pattern is a build's version text. In the summary, group 2 is the task count
  // and group 3 is "n" or empty: "'19.02.7' abgeschlossen - 1 Aufgabe" gives m[2] "1" and m[3] "".
  const std::regex caption("Aktualisierung auf Build '(.*)'");
  const std::regex summary("Datenbankupdate '(.*)' abgeschlossen - (\\d+) Aufgabe(n?)");

  // The state of the build now running: a caption sets it; the summary checks it and clears it.
  std::optional<std::string> build;  // version text of the build running
  std::optional<std::int64_t> announced;
  std::int64_t sent = 0;
  // Walks only the lines between the plan (index 0) and the result (the last index).
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const json& l = lines[i];
    const std::string type = l.value("type", "");
    // Call lines appear only with --trace-calls; they are checked for shape and leave the build
    // state alone.
    if (type == "call") {
      EXPECT_TRUE(l["op"].is_string() && l["args"].is_string()) << l;
      continue;
    }
    // Every other inner line must be a status line, and the walk stops at the first one that is
    // not.
    ASSERT_EQ(type, "status") << "line " << i + 1 << ": " << l;
    const int event = l["event"].get<int>();
    const json& v = l["value"];
    switch (event) {
      // Initialize carries the step count. Only the first one inside a build counts, and one
      // outside any build is ignored.
      case 0:
        EXPECT_TRUE(v.is_number_integer()) << l;
        if (build && !announced) announced = v.get<std::int64_t>();
        break;
      // A step sent carries no value. It is counted only while a build runs, for the summary to
      // compare.
      case 1:
        EXPECT_TRUE(v.is_null() || v == "") << l;
        if (build) ++sent;
        break;
      // Only an information text matching the caption opens a build. The previous build must have
      // been closed by its summary first, and the count and announcement start again from nothing.
      case 2: {
        ASSERT_TRUE(v.is_string()) << l;
        std::smatch m;
        const std::string text = v.get<std::string>();
        if (std::regex_match(text, m, caption)) {
          EXPECT_FALSE(build) << "build " << *build << " never reported its end";
          build = m[1];
          announced.reset();
          sent = 0;
          builds.push_back(*build);
        }
        break;
      }
      case 3:
        EXPECT_TRUE(v.is_string()) << l;
        break;
      // A log record is three strings. Only one whose first is "Datenbankupdate" closes a build.
      // Its version must match the caption, its count must match both the announcement and the
      // steps sent, and the plural must fit: 4 gives "4 Aufgaben", 1 gives "1 Aufgabe".
      case 5: {
        ASSERT_TRUE(v.is_array() && v.size() == 3) << l;
        for (const auto& t : v) EXPECT_TRUE(t.is_string()) << l;
        if (v[0] != "Datenbankupdate") break;
        ASSERT_TRUE(build) << "build log record outside a build: " << l;
        std::smatch m;
        const std::string text = v[1].get<std::string>();
        ASSERT_TRUE(std::regex_match(text, m, summary)) << text;
        EXPECT_EQ(m[1], *build);
        ASSERT_TRUE(announced) << "build " << *build << " announced no steps";
        EXPECT_EQ(sent, *announced) << "build " << *build << ": steps announced and steps sent differ";
        EXPECT_EQ(std::stoll(m[2]), *announced) << "build " << *build;
        EXPECT_EQ(m[3] == "n", *announced != 1) << text;
        EXPECT_EQ(v[2], "--> OK");
        build.reset();
        break;
      }
      // Event 4 or any other code not handled above fails the test.
      default:
        ADD_FAILURE() << "event code the module does not send: " << l;
    }
  }
  // A build still open here means the stream ended before its summary.
  EXPECT_FALSE(build) << "the last build never reported its end";
}

std::vector<std::string> CheckBuildLoop(const std::vector<json>& lines) {
  std::vector<std::string> builds;
  CheckBuildLoopInto(lines, builds);
  return builds;
}

// The args of each traced gSetDBVersion, in stream order, such as "19.02.1|2x3". The list is empty
// without --trace-calls.
std::vector<std::string> Recorded(const std::vector<json>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l["type"] == "call" && l["op"] == "gSetDBVersion") out.push_back(l["args"]);
  return out;
}

// One version text per number from first to last inclusive, e.g. 190201 to 190203 gives "19.02.1",
// "19.02.2", "19.02.3". It is empty when first > last.
std::vector<std::string> VersionTexts(std::int32_t first, std::int32_t last, const std::string& suffix = "") {
  std::vector<std::string> out;
  for (std::int32_t v = first; v <= last; ++v) out.push_back(app::FormatVersion(v) + suffix);
  return out;
}

// From 190200 to 190221 is 21 steps, and each build from 19.02.1 to 19.02.21 must appear once as a
// caption.
TEST(JsonStream, DryRunFrom190200FollowsTheBuildLoop) {
  const auto run = RunProgram({"update", "--dry-run", "--answers", kAnswers, "--trace-calls", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const auto lines = ParseStream(run.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), json::parse(R"({"type":"plan","from":190200,"to":190221,"steps":21})"));
  EXPECT_EQ(lines.back(), json::parse(R"({"type":"result","ok":true})"));
  EXPECT_EQ(CheckBuildLoop(lines), VersionTexts(190201, 190221));
  // Every build below the target is recorded by the module, the target by the host at the end.
  EXPECT_EQ(Recorded(lines), VersionTexts(190201, 190221, "|2x3"));
  // The keys come in the documented order.
  EXPECT_EQ(Lines(run.out).front(), R"({"type":"plan","from":190200,"to":190221,"steps":21})");
  // Compared as raw text, because parsed JSON equality ignores key order; here "type" must precede
  // "event".
  EXPECT_THAT(Lines(run.out)[1], ::testing::StartsWith(R"({"type":"status","event":)"));
}

// Without --trace-calls no call line appears, yet all 21 builds still keep the loop's rules.
TEST(JsonStream, CallsOnlyWithTraceCalls) {
  const auto run = RunProgram({"update", "--dry-run", "--answers", kAnswers, "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = ParseStream(run.out);
  for (const auto& l : lines) EXPECT_NE(l["type"], "call");
  EXPECT_EQ(CheckBuildLoop(lines).size(), 21u);
}

// --from 19.02.3 reads as 190203, which leaves 190221 − 190203 = 18 steps, starting at build
// 19.02.4.
TEST(JsonStream, FromALaterBuildStartsAboveIt) {
  const auto run = RunProgram({"update", "--dry-run", "--from", "19.02.3", "--answers", kAnswers, "--trace-calls", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = ParseStream(run.out);
  EXPECT_EQ(lines.front(), json::parse(R"({"type":"plan","from":190203,"to":190221,"steps":18})"));
  EXPECT_EQ(CheckBuildLoop(lines), VersionTexts(190204, 190221));
}

// Install mode 1 runs all 21 builds but records no version, neither per build nor at the end.
TEST(JsonStream, InstallModeOneRecordsNoVersion) {
  const auto run = RunProgram({"update", "--dry-run", "--install-mode", "1", "--answers", kAnswers, "--trace-calls", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = ParseStream(run.out);
  EXPECT_EQ(CheckBuildLoop(lines).size(), 21u);
  EXPECT_TRUE(Recorded(lines).empty());
}

// At the target already, the plan has 0 steps, and the run succeeds without --answers. A database
// above the module's top, 19.03.0, also ends with status 0 in text mode.
TEST(JsonStream, AnUpToDateDatabaseGetsAnEmptyPlan) {
  const auto run = RunProgram({"update", "--dry-run", "--from", "190221", "--trace-calls", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = ParseStream(run.out);
  EXPECT_EQ(lines.front()["steps"], 0);
  EXPECT_TRUE(CheckBuildLoop(lines).empty());
  EXPECT_TRUE(Recorded(lines).empty());
  EXPECT_EQ(lines.back(), json::parse(R"({"type":"result","ok":true})"));
  const auto text = RunProgram({"update", "--dry-run", "--from", "19.03.0"});
  EXPECT_EQ(text.status, 0);
  EXPECT_THAT(text.out, HasSubstr("nothing to do, the database is at 19.03.0 and this module goes up to 19.02.21"));
}

// A server failure in build 5: the builds before it stay recorded, the result line carries
// the failure, the exit status is 1.
TEST(JsonStream, AFailureEndsTheStreamWithItsNumberDescriptionAndSource) {
  // The only rule makes gSetDBVersion fail with 50999 when its args begin with "19.02.5|", so the
  // failure hits build 5's version record.
  TempDir dir;
  const auto answers = dir.Write("fail.json", R"({"rules":[
      {"op":"gSetDBVersion","args":"^19\\.02\\.5\\|","error":{"number":50999,"description":"Platte voll"}}]})");
  const auto run = RunProgram({"update", "--dry-run", "--answers", answers.string(), "--trace-calls", "--json"});
  EXPECT_EQ(run.status, 1) << run.err;
  const auto lines = ParseStream(run.out);
  ASSERT_FALSE(lines.empty());
  const json& result = lines.back();
  EXPECT_EQ(result["type"], "result");
  EXPECT_EQ(result["ok"], false);
  EXPECT_EQ(result["number"], 50999);
  EXPECT_THAT(result["description"].get<std::string>(), HasSubstr("Platte voll"));
  // The source joins the frames with CRLF, from the server side through mUpdateBuild with the
  // build number to gDBU.
  const std::string source = result["source"];
  EXPECT_THAT(source, ::testing::StartsWith("srvDBU\r\n"));
  EXPECT_THAT(source, HasSubstr("XemyDBU1902.CDBUpdate.mUpdateBuild (5)\r\n"));
  EXPECT_THAT(source, ::testing::EndsWith("XemyDBU1902.CDBUpdate.gDBU"));
  // The failing version was attempted, nothing after it.
  EXPECT_EQ(Recorded(lines), VersionTexts(190201, 190205, "|2x3"));
}

// Text mode may write only line feeds and bytes from 0x20 up, so UTF-8 letters pass. The summary
// may show any step count and duration.
TEST(TextOutput, PlainLinesWithoutControlCharactersAndASummary) {
  const auto run = RunProgram({"update", "--dry-run", "--answers", kAnswers});
  ASSERT_EQ(run.status, 0) << run.err;
  for (char c : run.out)
    ASSERT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << "control character " << int(c);
  EXPECT_THAT(run.out, HasSubstr("Aktualisierung auf Build '19.02.1'\n"));
  EXPECT_THAT(run.out, HasSubstr("  SQL-Update 190221 (Statement 21 von 21)\n"));
  EXPECT_THAT(run.out, HasSubstr("Datenbankupdate '19.02.7' abgeschlossen - 1 Aufgabe --> OK\n"));
  EXPECT_THAT(run.out, ::testing::ContainsRegex("Update finished: 21 builds, [0-9]+ steps, [0-9.]+ s\\. "
                                                "Database version: 19\\.02\\.21\\."));
}

// Starting at 190220 runs only the last build. The traced SQL is shown indented after "> gExecute:
// " and must still hold no control characters.
TEST(TextOutput, TracedSqlIsSplitIntoPlainLines) {
  const auto run = RunProgram({"update", "--dry-run", "--from", "190220", "--answers", kAnswers, "--trace-calls"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("    > gExecute: "));
  for (char c : run.out) ASSERT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20);
}

// The same build-5 failure in text mode goes to stderr. The source frames are one per line, and
// builds 1 to 4 stay recorded, so 19.02.4 is the version the database holds.
TEST(TextOutput, AFailureReportsNumberDescriptionSourceLinesAndWhatWasRecorded) {
  TempDir dir;
  const auto answers = dir.Write("fail.json", R"({"rules":[
      {"op":"gSetDBVersion","args":"^19\\.02\\.5\\|","error":{"number":50999,"description":"Platte voll"}}]})");
  const auto run = RunProgram({"update", "--dry-run", "--answers", answers.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("Error 50999:\n  Platte voll\n"));
  EXPECT_THAT(run.err, HasSubstr("  srvDBU\n"));
  EXPECT_THAT(run.err, HasSubstr("  XemyDBU1902.CDBUpdate.mUpdateBuild (5)\n  XemyDBU1902.CDBUpdate.gDBU\n"));
  EXPECT_THAT(run.err, HasSubstr("Recorded before the failure:\n"));
  EXPECT_THAT(run.err, HasSubstr("Datenbankupdate '19.02.4' abgeschlossen"));
  EXPECT_THAT(run.err, ::testing::Not(HasSubstr("'19.02.5' abgeschlossen")));
  EXPECT_THAT(run.err, HasSubstr("Database version recorded: 19.02.4."));
  EXPECT_THAT(run.err, HasSubstr("4 builds"));
}

// Two runs write to one log file. Every line needs a UTC ISO-8601 stamp with milliseconds, and 2 ×
// 21 build summaries shows the second run appended rather than overwrote.
TEST(LogFile, AppendsEveryLogRecordWithATimeStamp) {
  TempDir dir;
  const auto log = dir.Path() / "update.log";
  for (int i = 0; i < 2; ++i) {
    const auto run = RunProgram({"update", "--dry-run", "--answers", kAnswers, "--json", "--log", log.string()});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  const auto lines = Lines(ReadAll(log));
  const std::regex stamped("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z .*");
  std::size_t buildRecords = 0;
  for (const auto& l : lines) {
    EXPECT_TRUE(std::regex_match(l, stamped)) << l;
    if (l.find("Datenbankupdate | Datenbankupdate '19.02.") != std::string::npos) ++buildRecords;
  }
  EXPECT_EQ(buildRecords, 42u) << "two runs of 21 builds, appended";
}

}  // namespace
}  // namespace xemy::apptest
