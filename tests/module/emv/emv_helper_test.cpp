// CEmvHelper against the in-memory server and the real helper library.
#include <gtest/gtest.h>

#include "module/emv/emv_helper.h"
#include "host/error_chain.h"
#include "tests/module/areas/system/system_fixture.h"

namespace xemy::testing {
namespace {

// The twelve column names Names() hands to gInsertRecord. Their order matches the twelve values
// each row from gFillValuesClientFields carries, as the INSERT text in the insert test shows:
// flEMVTable first, dlSetupTyp last.
const std::vector<std::string> kNames = {"flEMVTable", "dlClientType", "dlPageKey", "dlFieldSortnr",
                                         "dlFilter",   "dlListType",   "dbEMV",     "dbPflicht",
                                         "dcFieldname", "dcCaption",   "dcTmpTblField", "dlSetupTyp"};

// Each test gets a fresh CapturingServer, publics object and helper. SetUp sets up publics on the
// server first and then hands both to the helper, so every server call the helper makes is
// recorded and can be read back through Calls().
struct HelperFixture : ::testing::Test {
  CapturingServer server;
  std::unique_ptr<IDBUPublics> publics = NewDBUPublics();
  CEmvHelper helper;

  void SetUp() override {
    publics->gConstructor(server);
    helper.gConstructor(server, *publics);
  }
  // Only the names are filled; values starts empty, and gInsertRecord fills it row by row.
  RecordData Names() const {
    RecordData d;
    d.names = kNames;
    return d;
  }
  // Passing an empty EmvRows makes gInsertRecord write the helper's own collected rows, as the
  // insert test proves. The existence check is off (false), so the two trailing indexes are not
  // used here.
  void Insert() {
    RecordData d = Names();
    EmvRows none;
    helper.gInsertRecord("tEMVClientFields", d, none, false, 0, 0);
  }
  // Renders each recorded call as "op|arguments", the form all expected call lists below use.
  std::vector<std::string> Calls() const { return RenderCalls(server.Calls()); }
  // Adds a server rule that raises DBUError 2627 with source "srvDBU" and description "D" on the
  // nth call of op whose text matches args. An empty args matches any call of that op, as the
  // Possible failure test relies on.
  void Fail(const std::string& op, const std::string& args, int nth = 0) {
    server.AddRule({op, args, nth, std::nullopt, DBUError(2627, "srvDBU", "D")});
  }
};

// Before any fill, plArrayIdx is -1 because it holds the index of the last filled slot. The row
// list always has 1001 slots, indexes 0 to 1000, all empty.
TEST_F(HelperFixture, ConstructorLeavesResetValuesAndAnEmptyListOf1001Positions) {
  EXPECT_EQ(helper.plKey, 0);
  EXPECT_EQ(helper.plArrayIdx, -1);
  EXPECT_EQ(helper.plSortNr, 0);
  EXPECT_EQ(helper.plSetupTyp, 0);
  ASSERT_EQ(helper.Rows().size(), 1001u);
  for (const auto& r : helper.Rows()) EXPECT_FALSE(r.has_value());
}

// Each fill adds 20 to plSortNr before storing it. Traced: 2300 gives 2320 for the first row and
// 2340 for the second. plKey counts the filled rows (2), and plArrayIdx points at the last one
// (1). Placeholder text such as #counter# or #WJ# is stored unchanged.
TEST_F(HelperFixture, RowsAreNumberedFromTheStartPlus20AndHoldTwelveValues) {
  helper.plIdTempTable = 25;
  helper.plManType = 7;
  helper.plPage = 515;
  helper.plFilter = 3;
  helper.plListtype = 13;
  helper.plSortNr = 2300;
  helper.gFillValuesClientFields("Feld", "Spalte#counter#", "Titel#WJ#");
  helper.gFillValuesClientFields("Feld 2", "Spalte2", "Titel 2");
  EXPECT_EQ(helper.plKey, 2);
  EXPECT_EQ(helper.plArrayIdx, 1);
  EXPECT_EQ(helper.plSortNr, 2340);
  // The row layout is: table id, man type, page, sort number, filter, list type, the constants 1
  // and 0, then the first argument, the third and the second, each wrapped in single quotes, and
  // finally plSetupTyp.
  const EmvRow first = {25, 7, 515, 2320, 3, 13, 1, 0, std::string("'Feld'"), std::string("'Titel#WJ#'"),
                        std::string("'Spalte#counter#'"), 0};
  ASSERT_TRUE(helper.Rows()[0].has_value());
  EXPECT_EQ(*helper.Rows()[0], first);
  ASSERT_TRUE(helper.Rows()[1].has_value());
  // Index 3 is dlFieldSortnr, the second row's value after two steps of 20.
  EXPECT_EQ(std::get<std::int32_t>((*helper.Rows()[1])[3]), 2340);
  EXPECT_FALSE(helper.Rows()[2].has_value());
}

// When the caption argument is empty, the caption slot (index 9) takes the quoted first argument
// instead.
TEST_F(HelperFixture, AnEmptyCaptionTakesTheQuotedFieldName) {
  helper.gFillValuesClientFields("Kundennummer", "Bk_KdNr#counter#", "");
  EXPECT_EQ(std::get<std::string>((*helper.Rows()[0])[9]), "'Kundennummer'");
}

// Traced: plSortNr 100 gives 120, 140 and 160. plFilter was never set and shows as 0. Row B had an
// empty caption, so its caption becomes 'B'. One gExecute is issued per filled slot, in slot
// order.
TEST_F(HelperFixture, InsertWithEmptyValuesWritesTheCollectedRowsInOrderAndHandsThemBack) {
  helper.plIdTempTable = 7;
  helper.plManType = 7;
  helper.plPage = 5;
  helper.plListtype = 4;
  helper.plSortNr = 100;
  helper.plSetupTyp = 2;
  helper.gFillValuesClientFields("A", "a", "x");
  helper.gFillValuesClientFields("B", "b", "");
  helper.gFillValuesClientFields("C", "c", "z");
  RecordData d = Names();
  EmvRows values;
  helper.gInsertRecord("tEMVClientFields", d, values, false, 0, 0);
  // The column list is kNames joined with ", ", followed by each row's values in the same order.
  const std::string head =
      "gExecute|INSERT INTO tEMVClientFields (flEMVTable, dlClientType, dlPageKey, dlFieldSortnr, dlFilter, dlListType, "
      "dbEMV, dbPflicht, dcFieldname, dcCaption, dcTmpTblField, dlSetupTyp) VALUES (";
  EXPECT_EQ(Calls(), (std::vector<std::string>{head + "7, 7, 5, 120, 0, 4, 1, 0, 'A', 'x', 'a', 2)",
                                               head + "7, 7, 5, 140, 0, 4, 1, 0, 'B', 'B', 'b', 2)",
                                               head + "7, 7, 5, 160, 0, 4, 1, 0, 'C', 'z', 'c', 2)"}));
  // The empty values argument comes back filled with the helper's whole 1001-slot list, so slot 2
  // holds row C.
  EXPECT_EQ(values.size(), 1001u);
  EXPECT_TRUE(values[2].has_value());
  // saData keeps the values of the last row written
  EXPECT_EQ(d.values[8], "'C'");
}

// The loop ends at the first empty slot. Row 3 is present but never written because slot 1 before
// it is nullopt.
TEST_F(HelperFixture, InsertStopsAtTheFirstEntryThatIsNoRow) {
  RecordData d;
  d.names = {"id", "name"};
  EmvRows values = {EmvRow{1, std::string("'a'")}, std::nullopt, EmvRow{3, std::string("'c'")}};
  // The last two arguments are column indexes. Here they give id (0) and name (1) for the
  // existence query in the next test; that query is not run here because the check is off.
  helper.gInsertRecord("T", d, values, false, 0, 1);
  EXPECT_EQ(Calls(), std::vector<std::string>{"gExecute|INSERT INTO T (id, name) VALUES (1, 'a')"});
}

TEST_F(HelperFixture, OnlyIfNotExistsSkipsARowWhoseFilterValueIsPresent) {
  // The rule makes gbRecordExists return true only for a query ending in "= 'b'". So row a is
  // checked and then inserted, while row b is checked and then skipped.
  server.AddRule({"gbRecordExists", std::string("= 'b'$"), 0, RuleResult{true}, std::nullopt});
  RecordData d;
  d.names = {"id", "name"};
  EmvRows values = {EmvRow{1, std::string("'a'")}, EmvRow{2, std::string("'b'")}};
  // With the check on, each row first runs SELECT of column 0 FROM the table WHERE column 1 = that
  // row's value in column 1.
  helper.gInsertRecord("T", d, values, true, 0, 1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"gbRecordExists|SELECT id FROM T WHERE name = 'a'",
                                               "gExecute|INSERT INTO T (id, name) VALUES (1, 'a')",
                                               "gbRecordExists|SELECT id FROM T WHERE name = 'b'"}));
}

// gInsertRecord does not clear the collected rows, so a second Insert writes the same row again (2
// calls). After gReset the slots are empty and Insert writes nothing, so the count stays at 2.
TEST_F(HelperFixture, WithoutAResetASecondInsertWritesTheRowsAgain) {
  helper.gFillValuesClientFields("A", "a", "");
  Insert();
  Insert();
  EXPECT_EQ(Calls().size(), 2u);
  helper.gReset();
  Insert();
  EXPECT_EQ(Calls().size(), 2u);
}

// gReset clears plKey, plArrayIdx, plSortNr, plSetupTyp and every row slot. It keeps the table id,
// page, filter, list type and man type, so a new group of rows can be filled for the same table.
TEST_F(HelperFixture, ResetKeepsTheGroupFieldsAndClearsTheCounters) {
  helper.plIdTempTable = 43;
  helper.plPage = 555;
  helper.plFilter = 8;
  helper.plListtype = 212;
  helper.plManType = 6;
  helper.plSetupTyp = 4;
  helper.plSortNr = 20;
  helper.gFillValuesClientFields("A", "a", "");
  helper.gReset();
  EXPECT_EQ(helper.plIdTempTable, 43);
  EXPECT_EQ(helper.plPage, 555);
  EXPECT_EQ(helper.plFilter, 8);
  EXPECT_EQ(helper.plListtype, 212);
  EXPECT_EQ(helper.plManType, 6);
  EXPECT_EQ(helper.plKey, 0);
  EXPECT_EQ(helper.plArrayIdx, -1);
  EXPECT_EQ(helper.plSortNr, 0);
  EXPECT_EQ(helper.plSetupTyp, 0);
  EXPECT_FALSE(helper.Rows()[0].has_value());
}

// The query asks tEMVClientFields for any record with flEMVTable equal to plIdTempTable and the
// given dcTmpTblField text, placeholders included. The result is true when none exists and false
// once one does.
TEST_F(HelperFixture, PossibleAsksForTheOneTemplateOfTheTable) {
  helper.plIdTempTable = 24;
  EXPECT_TRUE(helper.gbInsertDataClientFieldsPossible("ReweKt_nKass#counter#"));
  server.AddRule({"gbRecordExists", std::string("'ReweKt_nKass#counter#'"), 0, RuleResult{true}, std::nullopt});
  EXPECT_FALSE(helper.gbInsertDataClientFieldsPossible("ReweKt_nKass#counter#"));
  EXPECT_EQ(Calls().front(), "gbRecordExists|SELECT TOP 1 * FROM tEMVClientFields WHERE flEMVTable = 24 AND "
                             "dcTmpTblField = 'ReweKt_nKass#counter#'");
}

// The server's DBUError is raised again with its number kept. Its source gets the VersionStamp
// prefix and the helper's method line appended, and its description gets a blank line and then the
// failing query.
TEST_F(HelperFixture, PossibleHandsItsQueryToTheFailure) {
  helper.plIdTempTable = 8;
  Fail("gbRecordExists", "");
  try {
    helper.gbInsertDataClientFieldsPossible("X");
    FAIL() << "no failure";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Number(), 2627);
    EXPECT_EQ(e.Source(), VersionStamp() + "srvDBU\r\nXemyDBU1902.CEmvHelper.gbInsertDataClientFieldsPossible");
    EXPECT_EQ(e.Description(),
              "D\r\n\r\nSELECT TOP 1 * FROM tEMVClientFields WHERE flEMVTable = 8 AND dcTmpTblField = 'X'");
  }
}

// 1001 fills use slots 0 to 1000. The next one fails with kErrSubscriptOutOfRange. The source is
// stamped and ends with the internal mFillValuesClientFields line, and the description carries no
// appended text with line breaks.
TEST_F(HelperFixture, The1002ndRowWithoutResetFails) {
  for (int i = 0; i <= 1000; ++i) helper.gFillValuesClientFields("F", "c", "");
  EXPECT_EQ(helper.plArrayIdx, 1000);
  EXPECT_TRUE(helper.Rows()[1000].has_value());
  try {
    helper.gFillValuesClientFields("F", "c", "");
    FAIL() << "no failure";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Number(), kErrSubscriptOutOfRange);
    const std::string tail = "\r\nXemyDBU1902.CEmvHelper.mFillValuesClientFields";
    ASSERT_GE(e.Source().size(), tail.size());
    EXPECT_EQ(e.Source().substr(e.Source().size() - tail.size()), tail);
    EXPECT_TRUE(IsStamped(e.Source()));
    EXPECT_EQ(e.Description().find("\r\n"), std::string::npos);
  }
}

// The rule hits the gExecute whose text contains 'B'. Row A is written; row B is recorded as an
// attempt and raises; row C is never tried. Unlike the Possible query, gInsertRecord leaves the
// description at "D" with no SQL appended.
TEST_F(HelperFixture, AFailedInsertKeepsTheRowsWrittenBefore) {
  helper.gFillValuesClientFields("A", "a", "");
  helper.gFillValuesClientFields("B", "b", "");
  helper.gFillValuesClientFields("C", "c", "");
  Fail("gExecute", "'B'");
  try {
    Insert();
    FAIL() << "no failure";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Source(), VersionStamp() + "srvDBU\r\nXemyDBU1902.CEmvHelper.gInsertRecord");
    EXPECT_EQ(e.Description(), "D");
  }
  const auto calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NE(calls[0].find("'A'"), std::string::npos);
}

// ---- gCreateTable

std::vector<EmvFieldDef> Definitions() {
  // Each definition gives name, type, size, attributes, description and default, as the field
  // checks below show. A nullopt description or default reaches the server as an empty string.
  return {
      {"flPerson", 4, 0, 2, std::nullopt, std::nullopt},
      {"dcName", 10, 50, 0, std::string("Name"), std::nullopt},
      {"dlFlag", 20, 0, 2, std::string("Kennzeichen"), std::string("0")},
  };
}

// lMax is the last definition index used, so 2 takes all three fields. The existence of the first
// field decides whether the table is created. The table is then registered under System, and with
// the key flag set an index on the first field follows.
TEST_F(HelperFixture, CreateTableBuildsTheRecordsUpToLMaxRegistersAndKeys) {
  helper.gCreateTable("tEMVNeu", "Neu", Definitions(), 2, true);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"gbColumnExists|tEMVNeu|flPerson",
                                               "gCreateDbTable|tEMVNeu|Neu|flPerson,dcName,dlFlag",
                                               "gRegisterTable|System|tEMVNeu|0", "gCreateIndex|tEMVNeu|flPerson|2"}));
  const auto& f = server.FieldsFor("tEMVNeu");
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[1].lSize, 50);
  EXPECT_EQ(f[1].sDescription, "Name");
  EXPECT_EQ(f[1].sDefault, "");
  EXPECT_EQ(f[2].sDefault, "0");
  EXPECT_EQ(f[2].lType, 20);
  EXPECT_EQ(f[0].lAttributes, 2);
}

// lMax 1 takes only the definitions at indexes 0 and 1. With the key flag false, no gCreateIndex
// call is made.
TEST_F(HelperFixture, CreateTableUsesOnlyTheDefinitionsUpToLMaxAndNoKeyUnlessAsked) {
  helper.gCreateTable("tEMVNeu", "Neu", Definitions(), 1, false);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"gbColumnExists|tEMVNeu|flPerson",
                                               "gCreateDbTable|tEMVNeu|Neu|flPerson,dcName",
                                               "gRegisterTable|System|tEMVNeu|0"}));
}

// Once the first column is found, gCreateDbTable is skipped, but registering and the index still
// run. A kErrCreateExists failure from gCreateIndex is swallowed, so the call returns normally.
TEST_F(HelperFixture, CreateTableOverAnExistingTableStillRegistersAndKeys) {
  server.AddRule({"gbColumnExists", std::nullopt, 0, RuleResult{true}, std::nullopt});
  server.AddRule({"gCreateIndex", std::nullopt, 0, std::nullopt, DBUError(kErrCreateExists, "srvDBU", "D")});
  helper.gCreateTable("tEMVNeu", "Neu", Definitions(), 2, true);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"gbColumnExists|tEMVNeu|flPerson", "gRegisterTable|System|tEMVNeu|0",
                                               "gCreateIndex|tEMVNeu|flPerson|2"}));
}

// Each case builds its own server, publics and helper so that the rules of earlier cases do not
// apply. Ignored numbers let the run go on through gCreateIndex. Any other number is raised again
// with a stamped source and the gCreateTable line, and no server call follows gCreateDbTable.
TEST_F(HelperFixture, CreateTableIgnoresOnly50504And50016) {
  struct Case {
    std::int32_t number;
    bool ignored;
  };
  for (const Case c : {Case{kErrCreateExists, true}, Case{kErrTableExists, true}, Case{kErrColumnExists, false},
                       Case{kErrDropMissing, false}}) {
    SCOPED_TRACE(c.number);
    CapturingServer s;
    auto p = NewDBUPublics();
    p->gConstructor(s);
    CEmvHelper h;
    h.gConstructor(s, *p);
    s.AddRule({"gCreateDbTable", std::nullopt, 0, std::nullopt, DBUError(c.number, "srvDBU", "D")});
    if (c.ignored) {
      EXPECT_NO_THROW(h.gCreateTable("tEMVNeu", "Neu", Definitions(), 2, true));
      EXPECT_EQ(RenderCalls(s.Calls()).back(), "gCreateIndex|tEMVNeu|flPerson|2");
    } else {
      try {
        h.gCreateTable("tEMVNeu", "Neu", Definitions(), 2, true);
        ADD_FAILURE() << "no failure";
      } catch (const DBUError& e) {
        EXPECT_EQ(e.Number(), c.number);
        EXPECT_EQ(e.Source(), VersionStamp() + "srvDBU\r\nXemyDBU1902.CEmvHelper.gCreateTable");
      }
      EXPECT_EQ(s.Calls().back().op, "gCreateDbTable");
    }
  }
}

// Three definitions have indexes 0 to 2, so lMax 3 fails with kErrSubscriptOutOfRange. The source
// ends with the gCreateTable line, and no table is created.
TEST_F(HelperFixture, CreateTableWithLMaxBeyondTheDefinitionsFails) {
  try {
    helper.gCreateTable("tEMVNeu", "Neu", Definitions(), 3, false);
    FAIL() << "no failure";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Number(), kErrSubscriptOutOfRange);
    const std::string tail = "XemyDBU1902.CEmvHelper.gCreateTable";
    EXPECT_EQ(e.Source().substr(e.Source().size() - tail.size()), tail);
  }
  // found out while the records are built, after the check
  EXPECT_EQ(Calls(), std::vector<std::string>{"gbColumnExists|tEMVNeu|flPerson"});
}

}  // namespace
}  // namespace xemy::testing
