// Drift between the database before and after the replay: what differs is named with the write
// that made it; what the release asks for at least, what a replay renumbers and what the run
// itself stamps are no drift.
#include <gtest/gtest.h>

#include "app/verify/drift.h"
#include "app/verify/verify.h"

namespace xemy::app {
namespace {

// Each pair records one write of one table in that build. Order matters, because a table is
// credited to its last write: ta is written in 19.02.1, then 19.02.3.
WriteLog LogOf(std::initializer_list<std::pair<const char*, const char*>> writes) {
  WriteLog log;
  for (const auto& [build, table] : writes) {
    WrittenObjects w;
    w.tables.insert(table);
    log.Record(WriteAt{build, "step", "stmt", 0}, w);
  }
  return log;
}

// Expected values come from after and found ones from before. A column only after is missing, an
// index only before is different, and an equal column gives no finding. The findings come in the
// order column ta.n, column tb.y, index tb(y).
TEST(CompareCatalogue, NamesEachDifferenceWithTheLastWriteOfItsTable) {
  const WriteLog log = LogOf({{"19.02.1", "ta"}, {"19.02.3", "ta"}, {"19.02.2", "tb"}});
  const Catalogue before = {{"column ta.x", "int(4,10,0) NULL"},
                            {"column tb.y", "nvarchar(20,0,0) NULL"},
                            {"index tb(y)", "index"},
                            {"column kunde.z", "int(4,10,0) NULL"}};
  const Catalogue after = {{"column ta.x", "int(4,10,0) NULL"},
                           {"column ta.n", "int(4,10,0) NOT NULL"},
                           {"column tb.y", "nvarchar(40,0,0) NULL"},
                           {"column kunde.z", "int(4,10,0) NULL"}};
  const auto f = CompareCatalogue(before, after, log);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].object, "column ta.n");
  EXPECT_EQ(f[0].kind, Finding::Kind::kMissing);
  EXPECT_EQ(f[0].build, "19.02.3") << "the last write of the table";
  EXPECT_EQ(f[1].object, "column tb.y");
  EXPECT_EQ(f[1].kind, Finding::Kind::kDifferent);
  EXPECT_EQ(f[1].expected, "nvarchar(40,0,0) NULL");
  EXPECT_EQ(f[1].found, "nvarchar(20,0,0) NULL");
  EXPECT_EQ(f[2].object, "index tb(y)");
  EXPECT_EQ(f[2].kind, Finding::Kind::kDifferent) << "the release removes it";
}

// The expected column is nvarchar(200) NULL. Only a found size of 510, wider with the same type
// and nullability, passes; an empty log still allows findings.
TEST(CompareCatalogue, AWiderColumnIsNoDriftButAnotherTypeOrNullabilityIs) {
  const WriteLog log;
  struct Case {
    const char* found;
    bool drift;
  } cases[] = {{"nvarchar(510,0,0) NULL", false},
               {"nvarchar(-1,0,0) NULL", true},  // max is not read as a size here: judged as different
               {"nvarchar(100,0,0) NULL", true},
               {"varchar(510,0,0) NULL", true},
               {"nvarchar(510,0,0) NOT NULL", true}};
  for (const auto& c : cases) {
    const auto f = CompareCatalogue({{"column t.c", c.found}}, {{"column t.c", "nvarchar(200,0,0) NULL"}}, log);
    EXPECT_EQ(!f.empty(), c.drift) << c.found;
  }
}

// Marks the table as existing. A TableRows built any other way keeps its default exists.
TableRows Rows(std::vector<std::string> columns, std::vector<std::string> key,
               std::vector<std::vector<DbCell>> rows, std::set<std::string> identity = {}) {
  TableRows t;
  t.exists = true;
  t.columns = std::move(columns);
  t.key = std::move(key);
  t.rows = std::move(rows);
  t.identity = std::move(identity);
  return t;
}

// Rows are matched by the key id. Row 1 differs only in wert, a row only after is missing with
// every non-key cell (null shown as NULL), and a row only before is different with its cells as
// found.
TEST(CompareRows, ChangedMissingAndRemovedRowsByKey) {
  const WriteLog log = LogOf({{"19.02.2", "t"}});
  const TableRows before = Rows({"id", "name", "wert"}, {"id"}, {{"1", "a", "x"}, {"2", "b", "y"}, {"9", "kunde", "z"}});
  const TableRows after = Rows({"id", "name", "wert"}, {"id"}, {{"1", "a", "X"}, {"2", "b", "y"}, {"3", "c", std::nullopt}});
  const auto f = CompareRows("t", before, after, log);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].object, "row of t (id=1)");
  EXPECT_EQ(f[0].expected, "wert=X");
  EXPECT_EQ(f[0].found, "wert=x");
  EXPECT_EQ(f[1].kind, Finding::Kind::kMissing);
  EXPECT_EQ(f[1].expected, "name=c, wert=NULL");
  EXPECT_EQ(f[2].kind, Finding::Kind::kDifferent);
  EXPECT_EQ(f[2].found, "name=kunde, wert=z");
  for (const auto& x : f) EXPECT_EQ(x.build, "19.02.2");
}

// Rows with the same non-key cells under new key numbers match, 37 and 41 alike. With only 37/10
// before, the 20 row stays unmatched.
TEST(CompareRows, ARowWrittenAgainUnderANewNumberIsNoDrift) {
  const WriteLog log = LogOf({{"19.02.6", "tauftbuchungen"}});
  const TableRows before = Rows({"idauftbu", "betrag"}, {"idauftbu"}, {{"37", "10"}, {"38", "20"}});
  const TableRows after = Rows({"idauftbu", "betrag"}, {"idauftbu"}, {{"41", "20"}, {"42", "10"}});
  EXPECT_TRUE(CompareRows("tauftbuchungen", before, after, log).empty());
  const TableRows lost = Rows({"idauftbu", "betrag"}, {"idauftbu"}, {{"37", "10"}});
  const auto f = CompareRows("tauftbuchungen", lost, after, log);
  ASSERT_EQ(f.size(), 1u) << "one of the two rows is missing";
  EXPECT_EQ(f[0].expected, "betrag=20");
}

// The identity column n and the ddtrecorded stamp are not compared. Counter values are ignored
// only for the table named tlookup, so the same rows under "tother" give one finding.
TEST(CompareRows, IdentityStampsAndCountersAreNoDrift) {
  const WriteLog log;
  const TableRows before = Rows({"n", "ddtrecorded", "x"}, {}, {{"1", "2019-01-01", "a"}}, {"n"});
  const TableRows after = Rows({"n", "ddtrecorded", "x"}, {}, {{"7", "2026-12-13", "a"}}, {"n"});
  EXPECT_TRUE(CompareRows("t", before, after, log).empty());
  const TableRows counterBefore = Rows({"dctable", "id"}, {"dctable"}, {{"tAuftBuchungen", "40"}});
  const TableRows counterAfter = Rows({"dctable", "id"}, {"dctable"}, {{"tAuftBuchungen", "52"}});
  EXPECT_TRUE(CompareRows("tlookup", counterBefore, counterAfter, log).empty());
  EXPECT_EQ(CompareRows("tother", counterBefore, counterAfter, log).size(), 1u) << "only the counters' table";
}

// agv is ignored only on the row whose ang_id is 5, so row 6's change from 1 to 25 still counts.
TEST(CompareRows, AnIgnoredCellOnlyOnTheRowsNamed) {
  const WriteLog log;
  const TableRows before = Rows({"ang_id", "agv"}, {"ang_id"}, {{"5", "1"}, {"6", "1"}});
  const TableRows after = Rows({"ang_id", "agv"}, {"ang_id"}, {{"5", "25"}, {"6", "25"}});
  const auto f = CompareRows("g", before, after, log, {IgnoredCells{"agv", "ang_id", {"5"}}});
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].object, "row of g (ang_id=6)");
}

// A default TableRows stands for an absent table, so both rows after are missing.
TEST(CompareRows, ATableTheReleaseCreatesHasAllItsRowsMissing) {
  const WriteLog log;
  const TableRows after = Rows({"a"}, {}, {{"1"}, {"2"}});
  EXPECT_EQ(CompareRows("neu", TableRows{}, after, log).size(), 2u);
}

// A column's finding names the write that named the column, not a later write of its table; a
// column no write named falls to the table's last write.
TEST(Drift, AColumnIsCreditedToTheWriteThatNamedIt) {
  // Both writes define tkontoauszug, and the last argument lists the words each write named.
  // dcbkkontonr is credited to 19.02.1 although 19.02.21 came later; y, which no write named,
  // falls to 19.02.21.
  WriteLog log;
  WrittenObjects table;
  table.defined = {"tkontoauszug"};
  log.Record(WriteAt{"19.02.1", "Aktualisiere Tabellen - tKontoauszug", "gSetColumnSize tKontoauszug.dcBKKontoNr", 0},
             table, {"dcbkkontonr"});
  log.Record(WriteAt{"19.02.21", "SQL-Update 190221 (Statement 3 von 21)", "ALTER TABLE tKontoauszug ADD x", 0}, table,
             {"alter", "table", "tkontoauszug", "add", "x"});
  const Catalogue before = {{"column tkontoauszug.dcbkkontonr", "nvarchar(60,0,0) NULL"},
                            {"column tkontoauszug.y", "int(4,10,0) NULL"}};
  const Catalogue after = {{"column tkontoauszug.dcbkkontonr", "nvarchar(510,0,0) NULL"},
                           {"column tkontoauszug.y", "int(4,10,0) NOT NULL"}};
  const auto found = CompareCatalogue(before, after, log);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].object, "column tkontoauszug.dcbkkontonr");
  EXPECT_EQ(found[0].build, "19.02.1") << found[0].statement;
  EXPECT_EQ(found[1].build, "19.02.21") << "named by no write: the table's last";
}

// Exit 0 means clean, 1 findings, 2 a failed replay, and a set interrupted value is the exit even
// with a failure. In the text lines ESC becomes a space and CRLF a literal \n. Not-judged lines
// come first under their heading and the verdict last, and passing false drops the verdict line.
TEST(VerifyReport, ExitAndResultFollowTheFindings) {
  VerifyOutcome clean;
  clean.version = "19.02.21";
  EXPECT_EQ(VerifyExit(clean), 0);
  EXPECT_NE(VerifyJsonLines(clean).back().find(R"("clean":true)"), std::string::npos);
  VerifyOutcome drift = clean;
  drift.findings.push_back(Finding{Finding::Kind::kMissing, "19.02.3", "Aktualisiere Tabellen - tEMVBank",
                                   "gAddColumns tEMVBank", "column temvbank.bk_kdnr_1", "int(4,10,0) NULL", "absent", 1});
  EXPECT_EQ(VerifyExit(drift), 1);
  const auto json = VerifyJsonLines(drift);
  ASSERT_EQ(json.size(), 2u);
  EXPECT_EQ(json[0],
            R"({"type":"finding","build":"19.02.3","task":"Aktualisiere Tabellen - tEMVBank","statement":"gAddColumns tEMVBank","object":"column temvbank.bk_kdnr_1","expected":"int(4,10,0) NULL","found":"absent","kind":"missing"})");
  EXPECT_NE(json[1].find(R"("findings":1,"missing":1,"different":0,"unknown":0,"notJudged":[],"exit":1)"), std::string::npos) << json[1];
  const auto lines = VerifyLines(drift);
  EXPECT_EQ(lines.front(), "build 19.02.3");
  VerifyOutcome failed = clean;
  failed.failure = "the replay failed";
  EXPECT_EQ(VerifyExit(failed), 2);
  EXPECT_NE(VerifyJsonLines(failed).back().find(R"("ok":false)"), std::string::npos);
  VerifyOutcome stopped = failed;
  stopped.interrupted = 130;
  EXPECT_EQ(VerifyExit(stopped), 130) << "a signal's exit, even with a failure";
  EXPECT_NE(VerifyJsonLines(stopped).back().find(R"("interrupted":true,"exit":130)"), std::string::npos)
      << VerifyJsonLines(stopped).back();
  VerifyOutcome raw = clean;
  raw.findings.push_back(Finding{Finding::Kind::kDifferent, "19.02.1", "t", "s", "row of applikationen (app_id=3702)",
                                 "app_class=A", "app_class=x\x1b[2J\r\ny", 1});
  const auto rawLines = VerifyLines(raw);
  ASSERT_GE(rawLines.size(), 4u);
  EXPECT_EQ(rawLines[3], "            found:    app_class=x [2J\\ny") << "no control byte reaches the terminal";
  VerifyOutcome office = clean;
  office.notJudged = {"orders without a state: the office's orders (the office's data since build 19.02.1)"};
  EXPECT_EQ(VerifyExit(office), 0) << "what is not judged is no finding";
  EXPECT_NE(VerifyJsonLines(office).back().find(R"("notJudged":["orders without a state)"), std::string::npos);
  const auto officeLines = VerifyLines(office);
  ASSERT_GE(officeLines.size(), 3u);
  EXPECT_EQ(officeLines[0], "not judged, the office's rows once converted:");
  EXPECT_EQ(officeLines.back().rfind("clean:", 0), 0u);
  EXPECT_EQ(VerifyLines(office, false).size(), officeLines.size() - 1) << "without the verdict";
}

}  // namespace
}  // namespace xemy::app
