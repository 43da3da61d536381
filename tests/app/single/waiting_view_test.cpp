// What the administrator sees of a wait: the plain line, the JSON line, and where it happened.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "app/single/lost_connection.h"
#include "app/single/run_view.h"

namespace xemy::app {
namespace {

using ::testing::HasSubstr;

// A blocked wait with a named blocker that holds an open transaction. Each test copies it and
// changes what its case needs.
WaitReport Blocked() {
  WaitReport r;
  r.kind = WaitReport::Kind::kBlocked;
  r.seconds = 35.4;
  r.blocker = ServerSession{"57", "KANZLEI-PC3", "Xemy Office", "KANZLEI\\mueller", true};
  r.statement = "gSetColumnSize tKontoauszug";
  r.where = "build 19.02.1, at 'Aktualisiere Tabellen - tKontoauszug'";
  return r;
}

// Blocked seconds show as whole numbers (35.4 gives "35 s"); a deadlock wait shows one decimal
// (0.43 gives "0.4 s") and its retry out of the maximum. Without a blocker, blocked reads "another
// session", and unseen appends its reason after "the cause cannot be seen".
TEST(WaitingLine, SaysWhoWhereAndWhatForEachKind) {
  WaitReport unnamed = Blocked();
  unnamed.blocker.reset();
  WaitReport unseen = Blocked();
  unseen.kind = WaitReport::Kind::kUnseen;
  unseen.blocker.reset();
  unseen.why = "the login lacks the permission VIEW SERVER STATE";
  WaitReport deadlock = Blocked();
  deadlock.kind = WaitReport::Kind::kDeadlockRetry;
  deadlock.blocker.reset();
  deadlock.seconds = 0.43;
  deadlock.attempt = 2;
  deadlock.maxAttempts = 3;
  deadlock.why = "error 1205: Transaction was deadlocked";
  const struct {
    WaitReport report;
    std::string line;
  } cases[] = {
      {Blocked(),
       "waiting 35 s for session 57 (host KANZLEI-PC3, program Xemy Office, login KANZLEI\\mueller, transaction "
       "open) at build 19.02.1, at 'Aktualisiere Tabellen - tKontoauszug': gSetColumnSize tKontoauszug"},
      {unnamed,
       "waiting 35 s for another session at build 19.02.1, at 'Aktualisiere Tabellen - tKontoauszug': "
       "gSetColumnSize tKontoauszug"},
      {unseen,
       "waiting 35 s: the statement has not finished at build 19.02.1, at 'Aktualisiere Tabellen - tKontoauszug': "
       "gSetColumnSize tKontoauszug; the cause cannot be seen: the login lacks the permission VIEW SERVER STATE"},
      {deadlock,
       "waiting 0.4 s: chosen as a deadlock victim at build 19.02.1, at 'Aktualisiere Tabellen - tKontoauszug': "
       "gSetColumnSize tKontoauszug; the server rolled the unit back, it runs again (retry 2 of 3): error 1205: "
       "Transaction was deadlocked"},
  };
  for (const auto& c : cases) EXPECT_EQ(WaitingLine(c.report), c.line);
}

// The masker learns the password from a connection string. The blocker's program field holds it
// too, and it must not reach the JSON line, while seconds stay unrounded.
TEST(JsonView, AWaitIsOneLineWithTheBlockersFieldsMasked) {
  std::ostringstream out, err;
  Masker mask;
  mask.AddSecretsOf("Driver=FreeTDS;UID=xemy;PWD=Geheim-99");
  Console console(out, err, false, 80);
  JsonView view(console, mask);
  WaitReport r = Blocked();
  r.blocker->program = "isql PWD=Geheim-99";
  view.Waiting(r);
  const auto j = nlohmann::json::parse(out.str());
  EXPECT_EQ(j["type"], "waiting");
  EXPECT_EQ(j["reason"], "blocked");
  EXPECT_EQ(j["seconds"], 35.4);
  EXPECT_EQ(j["session"], "57");
  EXPECT_EQ(j["host"], "KANZLEI-PC3");
  EXPECT_EQ(j["login"], "KANZLEI\\mueller");
  EXPECT_EQ(j["openTransaction"], true);
  EXPECT_EQ(j["statement"], "gSetColumnSize tKontoauszug");
  EXPECT_EQ(j["where"], "build 19.02.1, at 'Aktualisiere Tabellen - tKontoauszug'");
  EXPECT_THAT(out.str(), ::testing::Not(HasSubstr("Geheim-99")));
}

// Records what the host hands on.
class Seen : public IRunView {
 public:
  // Keeps a copy of each report handed on, in arrival order.
  void Waiting(const WaitReport& r) override { reports.push_back(r); }
  std::vector<WaitReport> reports;
};

// The report arrives with an empty where. The host fills it from the last caption and detail it
// passed on: build 19.02.6 and the step text in quotes. The other fields pass through unchanged.
TEST(HostCallback, AWaitIsHandedOnWithTheBuildAndStepItHappenedAt) {
  HostCallback host;
  WhereView where;
  Seen seen;
  host.AddView(&where);
  host.AddView(&seen);
  host.SetWhere(&where);
  host.gSetStatusbar(eStatusInformation, "Aktualisierung auf Build '19.02.6'");
  host.gSetStatusbar(eStatusDetailInformation, "SQL-Update 190206 (Statement 3 von 40)");
  WaitReport r = Blocked();
  r.where.clear();
  host.Waiting(r);
  ASSERT_EQ(seen.reports.size(), 1u);
  EXPECT_EQ(seen.reports.front().where, "build 19.02.6, at 'SQL-Update 190206 (Statement 3 von 40)'");
  EXPECT_EQ(seen.reports.front().blocker->id, "57");
}

}  // namespace
}  // namespace xemy::app
