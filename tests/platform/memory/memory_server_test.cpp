/*
 * Checks the in-memory update server, which answers queries with default values or with rules
 * added through AddRule, and records each call as an operation name plus an argument text in
 * Calls(). Rules are tried in the order added and may answer with a value or raise a DBUError. A
 * unit opened with BeginUnit keeps or restores the stored versions, and it shows in the trace only
 * when unit tracing is on. Status events go to subscribers in the order they subscribed, and an
 * Unsubscribe takes effect during delivery.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/memory/memory_server.h"

namespace xemy {
namespace {

using ::testing::ElementsAre;

// With no rules, the queries answer false, an empty text, empty rows and 0. The queries are
// recorded too, so the five queries fill entries 0 to 4 and the four schema calls fill entries 5
// to 8, which makes nine.
TEST(MemoryServer, AnswersDefaultsAndRecordsEveryCallRendered) {
  CMemoryUpdateServer s;
  EXPECT_FALSE(s.gbRecordExists("SELECT 1"));
  EXPECT_FALSE(s.gbColumnExists("t", "c"));
  EXPECT_EQ(s.gvGetValue("SELECT x"), "");
  EXPECT_TRUE(s.gvGetRows("SELECT y").Empty());
  EXPECT_EQ(s.glGetMaxId("t", "id"), 0);
  s.gCreateDbTable("t", "Tabelle", {DBUField{5, 4, 0, "", "", "id"}, DBUField{0, 10, 20, "", "", "name"}});
  s.gCreateIndex("t", {DBUIndexField{"id", 0}}, 2);
  s.gCreateForeignKey("p", "t", "pid", "id", -1);
  s.gSetColumnSize("t", "name", 255);
  ASSERT_EQ(s.Calls().size(), 9u);
  // Arguments are joined with '|'. A list argument is reduced to its names joined by commas, so
  // the two fields of the table become "id,name".
  EXPECT_EQ(s.Calls()[5], (ServerCall{"gCreateDbTable", "t|Tabelle|id,name"}));
  EXPECT_EQ(s.Calls()[6], (ServerCall{"gCreateIndex", "t|id|2"}));
  EXPECT_EQ(s.Calls()[7], (ServerCall{"gCreateForeignKey", "p|t|pid|id|-1"}));
  EXPECT_EQ(s.Calls()[8], (ServerCall{"gSetColumnSize", "t|name|255"}));
}

// A rule applies when its op matches, with "*" matching any op, and its pattern is found somewhere
// in the SQL. A third number of n makes the rule answer only on its own n-th match, and 0 means
// every match. Rule 1 matches Rf_ID 84 as its first match, so rule 2 answers "0" (false). Rule 1's
// second match (85) answers true. Its third match (89) falls through to rule 2 again.
TEST(MemoryServer, FirstApplicableRuleWinsAndNthCountsTheRulesOwnMatches) {
  CMemoryUpdateServer s;
  s.AddRule(ServerRule{"gbRecordExists", std::string("BRFunktion"), 2, RuleResult(true), std::nullopt});
  s.AddRule(ServerRule{"*", std::string("BRFunktion"), 0, RuleResult(std::string("0")), std::nullopt});
  s.AddRule(ServerRule{"gvGetValue", std::string("^SELECT COUNT"), 0, RuleResult(std::int64_t{3}), std::nullopt});
  EXPECT_FALSE(s.gbRecordExists("SELECT Rf_ID FROM BRFunktion WHERE Rf_ID = 84"));  // second rule: "0"
  EXPECT_TRUE(s.gbRecordExists("SELECT Rf_ID FROM BRFunktion WHERE Rf_ID = 85"));   // second match of rule 1
  EXPECT_FALSE(s.gbRecordExists("SELECT Rf_ID FROM BRFunktion WHERE Rf_ID = 89"));
  // The anchored pattern shows that patterns are regular expressions. The integer result 3 comes
  // back as the text "3".
  EXPECT_EQ(s.gvGetValue("SELECT COUNT(*) FROM tEMVTables"), "3");
  // Rule 3 does not match because the text does not start with SELECT COUNT, so the "*" rule
  // answers instead.
  EXPECT_EQ(s.gvGetValue("SELECT BRFunktion"), "0");
}

// A rule that carries an error instead of a result throws that DBUError with its number and
// source. The call is recorded before it fails.
TEST(MemoryServer, ErrorRulesRaiseTheirFailure) {
  CMemoryUpdateServer s;
  s.AddRule(ServerRule{"gCreateIndex", std::string("tOnlineKonto"), 0, std::nullopt,
                       DBUError(50504, "srvDBU", "Index vorhanden")});
  try {
    s.gCreateIndex("tOnlineKonto", {DBUIndexField{"flIdPs", 0}}, 0);
    FAIL();
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Number(), 50504);
    EXPECT_EQ(e.Source(), "srvDBU");
  }
  EXPECT_EQ(s.Calls().size(), 1u) << "a failing call is recorded too";
}

TEST(MemoryServer, RowsAndVersionsAnswer) {
  CMemoryUpdateServer s;
  // A rule with no pattern matches any SQL for its op. Rows hold optional cells, and std::nullopt
  // stands for a NULL value.
  s.AddRule(ServerRule{"gvGetRows", std::nullopt, 0, RuleResult(RowSet({{DbCell("1"), DbCell("a")}, {DbCell("2"), std::nullopt}})),
                       std::nullopt});
  RowSet rows = s.gvGetRows("SELECT id, f FROM t");
  ASSERT_EQ(rows.RowCount(), 2u);
  EXPECT_EQ(rows.At(1, 0), DbCell("a"));
  EXPECT_EQ(rows.At(1, 1), std::nullopt);
  // SetStoredVersion seeds the version kept under a key. gSetDBVersion takes the version first and
  // the key second, and it overwrites that version.
  s.SetStoredVersion("2x3", "19.02.0");
  EXPECT_EQ(s.gsGetDBVersion("2x3"), "19.02.0");
  s.gSetDBVersion("19.02.4", "2x3");
  EXPECT_EQ(s.gsGetDBVersion("2x3"), "19.02.4");
}

// A unit keeps the versions recorded in it when committed and restores those before it when
// rolled back or when its commit fails; a commit or rollback without an open unit does nothing.
TEST(MemoryServer, UnitsKeepOrRestoreTheVersions) {
  // One unit scenario: whether it ends by commit, whether the commit is made to fail, the version
  // expected afterwards for a traced run, and the operations the traced trace must hold.
  struct Case {
    const char* name;
    bool commit;
    bool failCommit;
    const char* version;  // afterwards
    std::vector<std::string> ops;
  };
  const Case cases[] = {
      {"committed", true, false, "19.02.5", {"BeginUnit", "gSetDBVersion", "CommitUnit"}},
      {"rolled back", false, false, "19.02.4", {"BeginUnit", "gSetDBVersion", "RollBackUnit"}},
      {"commit fails", true, true, "19.02.4", {"BeginUnit", "gSetDBVersion", "CommitUnit"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each scenario runs once untraced and once traced, because only a traced unit goes through
    // the trace and the rules.
    for (bool traced : {false, true}) {
      CMemoryUpdateServer s;
      s.SetTraceUnits(traced);
      // The error rule targets CommitUnit itself. Only a traced commit consults the rules, so only
      // that run throws.
      if (c.failCommit) s.AddRule(ServerRule{"CommitUnit", std::nullopt, 0, std::nullopt, DBUError(50506, "srv", "weg")});
      s.SetStoredVersion("2x3", "19.02.4");
      s.BeginUnit();
      s.gSetDBVersion("19.02.5", "2x3");
      // When a traced commit fails, it restores the version from before the unit, 19.02.4, just as
      // a rollback does.
      if (c.commit && traced && c.failCommit) {
        EXPECT_THROW(s.CommitUnit(), DBUError);
      } else if (c.commit) {
        s.CommitUnit();
      } else {
        s.RollBackUnit();
      }
      // Nothing open any more: neither call changes a thing or shows in the trace.
      s.RollBackUnit();
      s.CommitUnit();
      std::vector<std::string> ops;
      for (const auto& call : s.Calls()) ops.push_back(call.op);
      if (traced) {
        EXPECT_EQ(ops, c.ops);
        EXPECT_EQ(s.gsGetDBVersion("2x3"), c.version);
      } else {
        // Untraced, BeginUnit, CommitUnit and RollBackUnit leave no entry, so gSetDBVersion is the
        // only recorded call.
        EXPECT_THAT(ops, ElementsAre("gSetDBVersion")) << "untraced units leave the trace to the tasks";
        // Untraced, rules cannot reach the commit.
        EXPECT_EQ(s.gsGetDBVersion("2x3"), c.commit ? "19.02.5" : "19.02.4");
      }
    }
  }
}

// AddRule checks a rule when it is added. An op that names no known operation, or a pattern that
// does not compile, throws std::invalid_argument at that point rather than later on a call.
TEST(MemoryServer, RejectsUnknownOperationsAndBadPatterns) {
  CMemoryUpdateServer s;
  EXPECT_THROW(s.AddRule(ServerRule{"gExecuteNow", std::nullopt, 0, std::nullopt, std::nullopt}), std::invalid_argument);
  EXPECT_THROW(s.AddRule(ServerRule{"*", std::string("(unclosed"), 0, std::nullopt, std::nullopt}),
               std::invalid_argument);
}

// Logs each event with the listener's name as a prefix. onDetail lets a test act while a detail
// event is still being delivered.
class Listener : public IUpdateServerEvents {
 public:
  explicit Listener(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
  void StatusInitialize(std::int32_t n) override { log_.push_back(name_ + ":init:" + std::to_string(n)); }
  void StatusUpdate() override { log_.push_back(name_ + ":update"); }
  void StatusInformation(const std::string& s) override { log_.push_back(name_ + ":info:" + s); }
  void StatusDetailInformation(const std::string& s) override {
    log_.push_back(name_ + ":detail:" + s);
    if (onDetail) onDetail();
  }
  std::function<void()> onDetail;

 private:
  // The log is shared by both listeners and held by reference, so it must outlive them.
  std::vector<std::string>& log_;
  std::string name_;
};

// A second Subscribe of a does not make it hear events twice. Delivery follows subscription order,
// so a's handler runs before b's and can remove b. That is why b misses the detail event and the
// update that follows.
TEST(MemoryServer, EventsReachSubscribersUntilTheyLetGo) {
  CMemoryUpdateServer s;
  std::vector<std::string> log;
  Listener a(log, "a"), b(log, "b");
  s.Subscribe(&a);
  s.Subscribe(&b);
  s.Subscribe(&a);  // once is enough
  // a lets b go while an event is delivered: b must not hear it any more.
  a.onDetail = [&] { s.Unsubscribe(&b); };
  s.FireStatusInitialize(3);
  s.FireStatusDetailInformation("x");
  s.FireStatusUpdate();
  EXPECT_THAT(log, ElementsAre("a:init:3", "b:init:3", "a:detail:x", "a:update"));
}

}  // namespace
}  // namespace xemy
