// The bank statement resize task: catalogue sizes, the index around the size changes, and
// what a failure leaves behind.
#include "rewe_fixture.h"

namespace xemy::rewe_test {
namespace {

using Lines = std::vector<std::string>;

// Build 1 with every other task finding its change in place, so that the calls that remain
// are the resize task's.
class ReweResizeTest : public ReweTest {
 protected:
  // Answers every column and record existence check with true, so the other tasks of build 1 find
  // their changes in place; ResizeCalls later drops exactly these two ops from the recorded calls.
  void Quiet() {
    server.AddRule(Answers("gbColumnExists", std::nullopt, true));
    server.AddRule(Answers("gbRecordExists", std::nullopt, true));
  }
  // The index query is answered "1" or "0"; the cases show the task drops and recreates the index
  // only on "1".
  void WithIndex(bool present) {
    server.AddRule(Answers("gvGetValue", Exactly(kIndexQuery), std::string(present ? "1" : "0")));
  }
  // A nullopt size adds no rule, so that catalogue query gets no answer; the last IndexAndSizes
  // case shows an unanswered size counts as 0 and the column is widened.
  void Sizes(std::optional<std::string> kontoNr, std::optional<std::string> blz) {
    if (kontoNr) server.AddRule(Answers("gvGetValue", Exactly(kSizeKontoNr), *kontoNr));
    if (blz) server.AddRule(Answers("gvGetValue", Exactly(kSizeBLZ), *blz));
  }
  // Each remaining call is rendered as "op:args" in call order, so the expected lists compare
  // order as well as content.
  Lines ResizeCalls() const {
    Lines out;
    for (const auto& c : server.Calls())
      if (c.op != "gbColumnExists" && c.op != "gbRecordExists") out.push_back(c.op + ":" + c.args);
    return out;
  }
};

// Target sizes are 255 for dcBKKontoNr and 12 for dcBKBLZ; a size is changed only when the answer
// differs. For example, "50" and "8" both lead to gSetColumnSize, while "255" and "10" change only
// dcBKBLZ to 12. The index is dropped and created whenever it exists, even when no size changes.
TEST_F(ReweResizeTest, IndexAndSizes) {
  struct Case {
    const char* name;
    bool index;
    std::optional<std::string> kontoNr, blz;
    Lines expected;
  };
  const Case cases[] = {
      {"index, both sizes wrong", true, "50", "8",
       {"gvGetValue:" + kIndexQuery, "gExecute:" + kIndexDrop, "gvGetValue:" + kSizeKontoNr,
        "gSetColumnSize:tKontoauszug|dcBKKontoNr|255", "gvGetValue:" + kSizeBLZ, "gSetColumnSize:tKontoauszug|dcBKBLZ|12",
        "gExecute:" + kIndexCreate}},
      {"index, sizes right: still dropped and created", true, "255", "12",
       {"gvGetValue:" + kIndexQuery, "gExecute:" + kIndexDrop, "gvGetValue:" + kSizeKontoNr, "gvGetValue:" + kSizeBLZ,
        "gExecute:" + kIndexCreate}},
      {"no index: sizes changed, index not created", false, "255", "10",
       {"gvGetValue:" + kIndexQuery, "gvGetValue:" + kSizeKontoNr, "gvGetValue:" + kSizeBLZ,
        "gSetColumnSize:tKontoauszug|dcBKBLZ|12"}},
      {"no index, sizes right", false, "255", "12",
       {"gvGetValue:" + kIndexQuery, "gvGetValue:" + kSizeKontoNr, "gvGetValue:" + kSizeBLZ}},
      {"columns missing from the catalogue count as size 0", false, std::nullopt, std::nullopt,
       {"gvGetValue:" + kIndexQuery, "gvGetValue:" + kSizeKontoNr, "gSetColumnSize:tKontoauszug|dcBKKontoNr|255",
        "gvGetValue:" + kSizeBLZ, "gSetColumnSize:tKontoauszug|dcBKBLZ|12"}},
  };
  // Rules, calls and events are cleared per case so one case's answers and recordings cannot leak
  // into the next; the fixture answers are then added again.
  for (const auto& c : cases) {
    server.ClearRules();
    server.ClearCalls();
    sink.events.clear();
    Quiet();
    WithIndex(c.index);
    Sizes(c.kontoNr, c.blz);
    // ASSERT stops the whole test, since the call and event checks below mean nothing for a failed
    // run.
    ASSERT_TRUE(Run(1)) << c.name;
    EXPECT_EQ(ResizeCalls(), c.expected) << c.name;
    // Takes the last three events, which needs at least three of them: one detail status text per
    // column, both naming tKontoauszug, then the "1:" step that closes the task.
    const Lines events = Events();
    EXPECT_EQ(Lines(events.end() - 3, events.end()),
              (Lines{"3:Aktualisiere Tabellen - tKontoauszug", "3:Aktualisiere Tabellen - tKontoauszug", "1:"}))
        << c.name;
  }
}

// The catalogue answers with one row holding a null cell; this is taken as size 0, so dcBKKontoNr
// is widened to 255. Its rule is added directly, so Sizes passes nullopt for it and only answers
// dcBKBLZ with "12", which needs no change.
TEST_F(ReweResizeTest, NullCatalogueSizeCountsAsZero) {
  Quiet();
  WithIndex(false);
  server.AddRule(Answers("gvGetValue", Exactly(kSizeKontoNr), RowSet({{DbCell()}})));
  Sizes(std::nullopt, "12");
  ASSERT_TRUE(Run(1));
  EXPECT_EQ(ResizeCalls(), (Lines{"gvGetValue:" + kIndexQuery, "gvGetValue:" + kSizeKontoNr,
                                  "gSetColumnSize:tKontoauszug|dcBKKontoNr|255", "gvGetValue:" + kSizeBLZ}));
}

// The second status text comes between the two columns.
TEST_F(ReweResizeTest, StatusTextBeforeEachColumn) {
  // Collects detail status texts and, through the call observer, the size changes in one list, so
  // the order between them can be checked.
  struct Timeline : IStatusSink {
    void evSetStatusbar(std::int32_t eEvent, const StatusValue& vParam) override {
      if (eEvent == eStatusDetailInformation) lines.push_back("status " + vParam.Text());
    }
    Lines lines;
  } timeline;
  // This sink replaces the fixture's, so sink.events stays unused in this test.
  area.SetStatusSink(&timeline);
  // The observer runs at call time, so each size change lands in the list between the status texts
  // that come before and after it.
  server.SetCallObserver([&](const ServerCall& c) {
    if (c.op == "gSetColumnSize") timeline.lines.push_back(c.op + ":" + c.args);
  });
  // No size rules are given: both columns count as size 0 and both are changed.
  Quiet();
  WithIndex(false);
  ASSERT_TRUE(Run(1));
  // Only the last four entries are compared; earlier status texts come from the other tasks of
  // build 1.
  const Lines tail(timeline.lines.end() - 4, timeline.lines.end());
  EXPECT_EQ(tail, (Lines{"status Aktualisiere Tabellen - tKontoauszug", "gSetColumnSize:tKontoauszug|dcBKKontoNr|255",
                         "status Aktualisiere Tabellen - tKontoauszug", "gSetColumnSize:tKontoauszug|dcBKBLZ|12"}));
}

// Failures: the statement each carries (a failed size change names the change, not the size
// query before it), and the index put back when it was dropped before a size step failed.
const std::string kSetKontoNr = "gSetColumnSize(\"tKontoauszug\", \"dcBKKontoNr\", 255)";
// The expected statement text for a failed size change, which the error description carries as its
// last line.
const std::string kSetBLZ = "gSetColumnSize(\"tKontoauszug\", \"dcBKBLZ\", 12)";

// Each case expects the description "Serverfehler <n>", an optional line about the index not being
// restored, and then the failed statement, joined by "\r\n". For example, 50555 with no restore
// failure gives "Serverfehler 50555\r\n" followed by kSetKontoNr.
TEST_F(ReweResizeTest, FailuresCarryTheirStatementAndRestoreTheIndex) {
  struct Case {
    const char* name;
    bool index;
    std::vector<ServerRule> failures;
    std::int32_t number;
    std::string statement;
    Lines expected;
    // Empty means no line and no warning: the index was put back or was never dropped.
    std::string notRestored = {};  // the failure's line (and the log's) when the index stays dropped
  };
  // Carries the number and description of the failed create (50504), not of the first failure.
  const std::string indexLost =
      "Der Index IDX_TKONTOAUSZUG__FLWJID_FLBKID_DDABHOLDATUM_DDVALUTADATUM_DDBUC der Tabelle tKontoauszug ließ sich "
      "nach dem Fehler nicht wiederherstellen (Fehler 50504: Serverfehler 50504); die Tabelle kann ohne ihn sein.";
  // In "size query fails after the drop", the unanswered dcBKKontoNr size counts as 0 and is
  // changed. The dcBKBLZ query then fails, the index is created again, and the statement is the
  // query itself. An index query or drop failure stops before any size step, so nothing is
  // created.
  const Case cases[] = {
      {"first size change fails after the drop",
       true,
       {Fails("gSetColumnSize", "dcBKKontoNr", 50555)},
       50555,
       kSetKontoNr,
       {"gvGetValue:" + kIndexQuery, "gExecute:" + kIndexDrop, "gvGetValue:" + kSizeKontoNr,
        "gSetColumnSize:tKontoauszug|dcBKKontoNr|255", "gExecute:" + kIndexCreate}},
      {"second size change fails after the drop",
       true,
       {Fails("gSetColumnSize", "dcBKBLZ", 50556)},
       50556,
       kSetBLZ,
       {"gvGetValue:" + kIndexQuery, "gExecute:" + kIndexDrop, "gvGetValue:" + kSizeKontoNr,
        "gSetColumnSize:tKontoauszug|dcBKKontoNr|255", "gvGetValue:" + kSizeBLZ,
        "gSetColumnSize:tKontoauszug|dcBKBLZ|12", "gExecute:" + kIndexCreate}},
      {"size change fails and putting the index back fails too: the first failure travels on, saying so",
       true,
       {Fails("gSetColumnSize", "dcBKKontoNr", 50555), Fails("gExecute", "^CREATE NONCLUSTERED", 50504)},
       50555,
       kSetKontoNr,
       {"gvGetValue:" + kIndexQuery, "gExecute:" + kIndexDrop, "gvGetValue:" + kSizeKontoNr,
        "gSetColumnSize:tKontoauszug|dcBKKontoNr|255", "gExecute:" + kIndexCreate},
       indexLost},
      {"size query fails after the drop",
       true,
       {Fails("gvGetValue", Exactly(kSizeBLZ), 50557)},
       50557,
       kSizeBLZ,
       {"gvGetValue:" + kIndexQuery, "gExecute:" + kIndexDrop, "gvGetValue:" + kSizeKontoNr,
        "gSetColumnSize:tKontoauszug|dcBKKontoNr|255", "gvGetValue:" + kSizeBLZ, "gExecute:" + kIndexCreate}},
      {"size change fails without an index: nothing to put back",
       false,
       {Fails("gSetColumnSize", "dcBKKontoNr", 50555)},
       50555,
       kSetKontoNr,
       {"gvGetValue:" + kIndexQuery, "gvGetValue:" + kSizeKontoNr, "gSetColumnSize:tKontoauszug|dcBKKontoNr|255"}},
      {"index query fails",
       true,
       {Fails("gvGetValue", "sys\\.indexes", 208)},
       208,
       kIndexQuery,
       {"gvGetValue:" + kIndexQuery}},
      {"drop fails",
       true,
       {Fails("gExecute", "^DROP INDEX", 3701)},
       3701,
       kIndexDrop,
       {"gvGetValue:" + kIndexQuery, "gExecute:" + kIndexDrop}},
      {"create fails after the size changes: tried once",
       true,
       {Fails("gExecute", "^CREATE NONCLUSTERED", 1913)},
       1913,
       kIndexCreate,
       {"gvGetValue:" + kIndexQuery, "gExecute:" + kIndexDrop, "gvGetValue:" + kSizeKontoNr,
        "gSetColumnSize:tKontoauszug|dcBKKontoNr|255", "gvGetValue:" + kSizeBLZ,
        "gSetColumnSize:tKontoauszug|dcBKBLZ|12", "gExecute:" + kIndexCreate}},
  };
  for (const auto& c : cases) {
    server.ClearRules();
    server.ClearCalls();
    sink.events.clear();
    // The failure rules are added before the fixture's answers for each case.
    for (const auto& rule : c.failures) server.AddRule(rule);
    Quiet();
    WithIndex(c.index);
    EXPECT_FALSE(Run(1)) << c.name;
    ASSERT_TRUE(error.has_value()) << c.name;
    EXPECT_EQ(error->number, c.number) << c.name;
    EXPECT_EQ(error->description, "Serverfehler " + std::to_string(c.number) + "\r\n" +
                                      (c.notRestored.empty() ? "" : c.notRestored + "\r\n") + c.statement)
        << c.name;
    // A warning is a log entry whose record has "--> WARNUNG" in its third field, kept as
    // "task|text". Only the case where restoring fails produces one, with the same text as the
    // middle line of the description.
    std::vector<std::string> warnings;
    for (const auto& e : sink.events)
      if (e.code == eStatusLogEntry && e.value.IsRecord() && e.value.Record()[2] == "--> WARNUNG")
        warnings.push_back(e.value.Record()[0] + "|" + e.value.Record()[1]);
    if (c.notRestored.empty())
      EXPECT_TRUE(warnings.empty()) << c.name;
    else
      EXPECT_EQ(warnings, std::vector<std::string>{"mCHANGETABLE_tKontoauszug_V1902_B01|" + c.notRestored}) << c.name;
    // The source names the resize task whichever of its steps failed.
    EXPECT_EQ(error->source, "srvDBU\r\nXemyDBU1902.CDBUpdate_Rewe.mCHANGETABLE_tKontoauszug_V1902_B01") << c.name;
    EXPECT_EQ(ResizeCalls(), c.expected) << c.name;
    EXPECT_EQ(Steps(), 7) << c.name;  // the resize task is the eighth and gets no step
  }
}

}  // namespace
}  // namespace xemy::rewe_test
