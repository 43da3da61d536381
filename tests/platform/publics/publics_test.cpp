/*
 * Tests the database update publics against an in-memory update server. The fixture's SetUp binds
 * the publics to that server, each test calls one operation, and it then checks either the SQL
 * text the server recorded for gExecute or the value a configured server rule answered. The tests
 * range from SQL literal formatting to failing once the server is detached, plus the process-wide
 * install mode.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/publics.h"
#include "platform/memory/memory_server.h"

namespace xemy {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class PublicsTest : public ::testing::Test {
 protected:
  void SetUp() override { publics->gConstructor(server); }
  // Executed keeps only the gExecute arguments, in call order, so lookups and other server calls
  // do not show up in the expectations.
  std::vector<std::string> Executed() const {
    std::vector<std::string> out;
    for (const auto& c : server.Calls())
      if (c.op == "gExecute") out.push_back(c.args);
    return out;
  }
  CMemoryUpdateServer server;
  // server is declared before publics, so it is constructed first and destroyed after publics.
  std::unique_ptr<IDBUPublics> publics = NewDBUPublics();
};

TEST_F(PublicsTest, InsertRecordDataSendsNamesAndLiteralValuesAsGiven) {
  RecordData r;
  // The values are already SQL literals: the text keeps its own quotes and NULL is the keyword.
  // The expected statement joins them unchanged, in order, with ", ".
  r.Add("Rf_ID", "84");
  r.Add("Rf_Name", "'Bearbeitungsstatus Rechnungswesen'");
  r.Add("Rf_Helpfile", "NULL");
  publics->gInsertRecordData("BRFunktion", r);
  EXPECT_THAT(Executed(), ElementsAre("INSERT INTO BRFunktion (Rf_ID, Rf_Name, Rf_Helpfile) VALUES (84, "
                                      "'Bearbeitungsstatus Rechnungswesen', NULL)"));
}

TEST_F(PublicsTest, InsertRecordDataRefusesARecordWithoutMatchingValues) {
  RecordData r;
  // Two names but one value. The throw must come before anything reaches the server, which the
  // empty call log checks.
  r.names = {"a", "b"};
  r.values = {"1"};
  EXPECT_THROW(publics->gInsertRecordData("t", r), DBUError);
  EXPECT_TRUE(server.Calls().empty());
}

TEST_F(PublicsTest, AppendSqlValueFormatsEachKindAndDoublesQuotes) {
  std::string list;
  publics->gAppendSqlValue(list, SqlValue(std::int64_t{1850}), false);
  publics->gAppendSqlValue(list, SqlValue(std::string("Zedez-Servicegebühr")), false);
  publics->gAppendSqlValue(list, SqlValue(std::string("")), false);
  publics->gAppendSqlValue(list, SqlValue(std::string("O'Neill")), false);
  // An empty SqlValue renders as NULL and the empty string as ''. Values are separated by ", "
  // with no trailing separator.
  publics->gAppendSqlValue(list, SqlValue(), true);
  EXPECT_EQ(list, "1850, 'Zedez-Servicegebühr', '', 'O''Neill', NULL");
}

TEST_F(PublicsTest, PropStringIsAPropcolDocumentAsSqlLiteral) {
  // Each row is name, type code, default, value: lDocType becomes VALUE="7" DEFAULT="0". The & and
  // " are XML-escaped, and the single quote is doubled because the whole document is wrapped as
  // one SQL string literal.
  PropRows rows{{"lDocType", 3, "0", "7"}, {"sOutSecName", 8, "", "A&B \"x\" O'Neill"}};
  EXPECT_EQ(publics->gsBuildPropString(7198, rows),
            "'<?xml version=\"1.0\"?><PROPCOL VERSIONOFFORMAT=\"103\" VERSIONOFDATA=\"0\">"
            "<ELEMENT NAME=\"lDocType\" VBTYPE=\"3\" VALUE=\"7\" DEFAULT=\"0\"/>"
            "<ELEMENT NAME=\"sOutSecName\" VBTYPE=\"8\" VALUE=\"A&amp;B &quot;x&quot; O''Neill\" DEFAULT=\"\"/>"
            "</PROPCOL>'");
  // An empty row list still yields the header and the closing tag, and the first argument shows in
  // neither expected string.
  EXPECT_EQ(publics->gsBuildPropString(100, {}),
            "'<?xml version=\"1.0\"?><PROPCOL VERSIONOFFORMAT=\"103\" VERSIONOFDATA=\"0\"></PROPCOL>'");
}

TEST_F(PublicsTest, RegisterIdComesFromTheRegisterTreeAndIsZeroWithoutEntry) {
  // The rule answers gvGetValue with "4711" only for that argument text, and the call returns it
  // as a number. The second call matches no rule and yields 0.
  server.AddRule(ServerRule{"gvGetValue", std::string("flRegister = 7198 AND dlAktenbereich = 2"), 0,
                            RuleResult(std::string("4711")), std::nullopt});
  EXPECT_EQ(publics->glGetRegisterId(7198, 2), 4711);
  EXPECT_EQ(publics->glGetRegisterId(100, 1), 0);
}

TEST_F(PublicsTest, RegisterTableAddsTheTableAndItsMissingColumns) {
  // The third argument shows up as the last inserted value, 0.
  publics->gRegisterTable("Rechnungswesen", "tBearbStatus", 0);
  auto sql = Executed();
  ASSERT_EQ(sql.size(), 2u);
  EXPECT_THAT(sql[0], HasSubstr("IF NOT EXISTS (SELECT 1 FROM tSysQuorTables WHERE dcTableName = 'tBearbStatus')"));
  EXPECT_THAT(sql[0], HasSubstr("VALUES ('tBearbStatus', 'Rechnungswesen', 0)"));
  // The columns as created (INFORMATION_SCHEMA keeps their spelling) with the suite's own type
  // codes, not the server's type ids.
  EXPECT_THAT(sql[1], HasSubstr("FROM INFORMATION_SCHEMA.COLUMNS AS isc"));
  EXPECT_THAT(sql[1], HasSubstr("isc.TABLE_NAME = 'tBearbStatus'"));
  EXPECT_THAT(sql[1], HasSubstr("WHEN N'int' THEN 4"));
  EXPECT_THAT(sql[1], HasSubstr("WHEN N'bit' THEN 20"));
  EXPECT_THAT(sql[1], ::testing::Not(HasSubstr("system_type_id")));
}

TEST_F(PublicsTest, ValidityRowsForTheKeysAndTheSuccessor) {
  // The first row pairs 3513 with the {2} list and ends at 2019. The second pairs the successor
  // 3520 with the {1} list and starts at 2020.
  publics->gAddDokVValidity(3513, 0, 2019, 2020, 1, {2}, {1}, 3520, 0, 0);
  auto sql = Executed();
  ASSERT_EQ(sql.size(), 2u);
  EXPECT_THAT(sql[0], HasSubstr("+ 1, 3513, 2, 0, 2019 FROM tDokVGueltigkeit"));
  EXPECT_THAT(sql[1], HasSubstr("+ 1, 3520, 1, 2020, 0 FROM tDokVGueltigkeit"));
}

TEST_F(PublicsTest, VersionHistoryNamesTheCallingModule) {
  // The module name and version go into dcModule and dcModuleVersion. The time and the machine are
  // left to GETDATE() and HOST_NAME() on the server.
  SetCallingModule("XemyDBU1902", "19.2.21");
  publics->gWriteDBVersion(190203, "19.02.3");
  EXPECT_THAT(Executed(), ElementsAre("INSERT INTO tSysDBVersionHistory (dlVersion, dcVersion, ddtRecorded, dcModule, "
                                      "dcModuleVersion, dcMachine) VALUES (190203, '19.02.3', GETDATE(), "
                                      "'XemyDBU1902', '19.2.21', HOST_NAME())"));
}

TEST_F(PublicsTest, WithoutServerEveryOperationFails) {
  // After gDestructor the publics have no server, so even a plain version write throws DBUError.
  publics->gDestructor();
  EXPECT_THROW(publics->gWriteDBVersion(190201, "19.02.1"), DBUError);
}

TEST(InstallMode, IsOneValueForTheWholeProcess) {
  // Install mode lives outside the fixture, so the test ends by setting it back to 0 for later
  // tests.
  SetInstallMode(1);
  EXPECT_EQ(plInstallMode(), 1);
  SetInstallMode(0);
  EXPECT_EQ(plInstallMode(), 0);
}

}  // namespace
}  // namespace xemy
