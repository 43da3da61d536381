// fleet verify and fleet repair: each database's own verdict becomes its outcome (clean or
// drifted with the number of findings, repaired), the summary lists the drifted ones, and the
// options only an update takes are refused before anything runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "app/fleet/fleet.h"
#include "app/fleet/fleet_report.h"
#include "app/fleet/run_report.h"
#include "app/single/commands.h"

namespace xemy::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

DatabaseResult Reported(FleetCommand command, const std::vector<std::string>& lines, ProcessEnd end) {
  RunReport report(command);
  for (const auto& l : lines) report.Line(l);
  return report.Finish(end);
}

TEST(FleetVerify, EachVerdictComesToItsOutcome) {
  const std::string finding =
      R"({"type":"finding","build":"19.02.3","task":"t","statement":"s","object":"row of brfunktion","expected":"e","found":"absent","kind":"missing"})";
  struct Case {
    FleetCommand command;
    std::vector<std::string> lines;
    int exit;
    Outcome outcome;
    std::int32_t findings;
  } cases[] = {
      {FleetCommand::kVerify, {R"({"type":"result","ok":true,"clean":true,"version":"19.02.21","findings":0})"}, 0,
       Outcome::kClean, 0},
      {FleetCommand::kVerify,
       {finding, finding, R"({"type":"result","ok":true,"clean":false,"version":"19.02.21","findings":2})"}, 1,
       Outcome::kDrifted, 2},
      {FleetCommand::kVerify, {R"({"type":"result","ok":false,"exit":2,"error":"e","reason":"locked"})"}, 2,
       Outcome::kLocked, 0},
      {FleetCommand::kVerify, {R"({"type":"result","ok":false,"clean":false,"findings":0,"exit":2,"error":"e"})"}, 2,
       Outcome::kFailed, 0},
      {FleetCommand::kRepair, {R"({"type":"result","ok":true,"version":"19.02.21","trial":false,"exit":0})"}, 0,
       Outcome::kRepaired, 0},
      {FleetCommand::kRepair, {R"({"type":"result","ok":false,"version":"19.02.21","exit":1,"error":"e"})"}, 1,
       Outcome::kFailed, 0},
  };
  for (const auto& c : cases) {
    const DatabaseResult r = Reported(c.command, c.lines, ProcessEnd{c.exit});
    EXPECT_EQ(r.outcome, c.outcome) << c.lines.back();
    if (c.outcome == Outcome::kDrifted) EXPECT_EQ(r.steps, c.findings);
  }
}

TEST(FleetVerify, TheSummaryListsTheDriftedOnes) {
  DatabaseResult clean, drifted;
  clean.outcome = Outcome::kClean;
  clean.version = drifted.version = "19.02.21";
  drifted.outcome = Outcome::kDrifted;
  drifted.steps = 3;
  EXPECT_EQ(ResultLine("k_b", drifted), "k_b: drifted at 19.02.21, 3 findings");
  std::vector<FleetSummaryEntry> all{{"k_a", clean}, {"k_b", drifted}};
  const std::string text = SummaryText(FleetCommand::kVerify, all, 2, "");
  EXPECT_THAT(text, HasSubstr("Summary of fleet verify: 2 databases"));
  EXPECT_THAT(text, HasSubstr("  clean            1"));
  EXPECT_THAT(text, HasSubstr("  drifted          1"));
  EXPECT_THAT(text, HasSubstr("Needs attention (1):"));
  EXPECT_THAT(text, HasSubstr("3 findings"));
  EXPECT_THAT(text, Not(HasSubstr("k_a  ")));
  EXPECT_EQ(FleetExit(FleetCommand::kVerify, all), kExitFailed);
  all.resize(1);
  EXPECT_EQ(FleetExit(FleetCommand::kVerify, all), kExitOk);
  EXPECT_THAT(SummaryText(FleetCommand::kVerify, all, 1, ""), HasSubstr("Every database is clean."));
}

TEST(FleetVerify, OptionsOnlyAnUpdateTakesAreRefusedBeforeAnythingRuns) {
  for (const auto command : {FleetCommand::kVerify, FleetCommand::kRepair})
    for (const char* option : {"--to", "--install-mode"}) {
      FleetOptions o;
      o.command = command;
      o.targetsFile = "/nonexistent/targets.txt";
      o.passed = {{option, "1"}};
      std::ostringstream out, err;
      Console console(out, err);
      const int exit = RunFleet(o, console, [](const std::string&) -> DatabaseSession { throw SetupError("none"); });
      EXPECT_EQ(exit, kExitUsage) << option;
      EXPECT_THAT(err.str(), HasSubstr(std::string(option) + " belongs to fleet update")) << err.str();
    }
}

}  // namespace
}  // namespace xemy::app
