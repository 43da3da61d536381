// The replay server: every call goes on, but the version record and its history stay as they
// are, a column group gets only its missing columns, and a client-field block offers every row
// and gets only those whose key is not there.
#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <set>

#include "app/verify/release_line.h"
#include "app/verify/replay_server.h"
#include "host/update_server_base.h"

namespace xemy::app {
namespace {

// Records what reaches the database; answers existence from a set of queries and columns.
class RecordingServer : public UpdateServerBase {
 public:
  std::vector<std::string> calls;
  std::set<std::string> existingRows;     // queries gbRecordExists answers true
  std::set<std::string> existingColumns;  // "table.column"

  void gExecute(const std::string& s) override { calls.push_back("execute " + s); }
  void gCreateDbTable(const std::string& t, const std::string&, const std::vector<DBUField>&) override {
    calls.push_back("create " + t);
  }
  void gAddColumns(const std::string& t, const std::vector<DBUField>& fields) override {
    std::string names;
    for (const auto& f : fields) names += " " + f.sName;
    calls.push_back("add " + t + names);
  }
  void gCreateIndex(const std::string& t, const std::vector<DBUIndexField>&, std::int32_t) override {
    calls.push_back("index " + t);
  }
  void gDropIndex(const std::string& t, const std::vector<DBUIndexField>&, std::int32_t) override {
    calls.push_back("drop index " + t);
  }
  void gCreateForeignKey(const std::string&, const std::string& c, const std::string&, const std::string&,
                         std::int32_t) override {
    calls.push_back("relation " + c);
  }
  void gDropForeignKey(const std::string&, const std::string& c, const std::string&, const std::string&) override {
    calls.push_back("drop relation " + c);
  }
  bool gbRecordExists(const std::string& s) override {
    calls.push_back("exists " + s);
    return existingRows.count(s) != 0;
  }
  std::map<std::string, std::string> values;  // gvGetValue's answers by query
  std::string gvGetValue(const std::string& s) override {
    calls.push_back("value " + s);
    const auto it = values.find(s);
    return it == values.end() ? "" : it->second;
  }
  std::vector<std::vector<DbCell>> indexRows;  // gvGetRows' answer to a question about an index
  RowSet gvGetRows(const std::string& s) override {
    calls.push_back("rows " + s);
    return s.find("sys.index_columns") != std::string::npos ? RowSet(indexRows) : RowSet();
  }
  bool gbColumnExists(const std::string& t, const std::string& c) override { return existingColumns.count(t + "." + c) != 0; }
  std::int32_t glGetMaxId(const std::string&, const std::string&) override { return 0; }
  void gRefreshTable(const std::string&) override {}
  void gSetColumnSize(const std::string& t, const std::string& c, std::int32_t) override { calls.push_back("size " + t + "." + c); }
  void gSetDBVersion(const std::string& v, const std::string&) override { calls.push_back("version " + v); }
  std::string gsGetDBVersion(const std::string&) override { return "19.02.21"; }
};

WriteAt Nowhere() { return WriteAt{"19.02.2", "Aktualisiere Daten - tEMVClientFields", "", 0}; }

// Every write the release's: what these tests look at is what happens to the writes that run.
const DataWrite* AllReleases(std::string_view, std::string_view) {
  static const DataWrite line{"", "", DataWrite::Owner::kRelease, "a test's"};
  return &line;
}

TEST(ReplayServer, LeavesTheVersionRecordAndItsHistoryAlone) {
  RecordingServer db;
  ReplayServer replay(db, Nowhere, false, AllReleases);
  replay.gSetDBVersion("19.02.1", "2x3");
  replay.gExecute("INSERT INTO tSysDBVersionHistory (dlVersion, dcVersion) VALUES (190201, '19.02.1')");
  replay.gExecute("UPDATE dbo.Applikationen SET App_Class = N'x' WHERE App_Id = 3702");
  ASSERT_EQ(db.calls.size(), 1u);
  EXPECT_EQ(db.calls[0], "execute UPDATE dbo.Applikationen SET App_Class = N'x' WHERE App_Id = 3702");
  EXPECT_EQ(replay.Log().LastFor({"applikationen"}).build, "19.02.2") << "the write is noted with its place";
}

TEST(ReplayServer, AColumnGroupGetsOnlyItsMissingColumns) {
  RecordingServer db;
  db.existingColumns = {"tEMVBank.Bk_KdNr_2", "tEMVBank.Bk_KdNr_3"};
  ReplayServer replay(db, Nowhere, false, AllReleases);
  DBUField a, b, c;
  a.sName = "Bk_KdNr_1";
  b.sName = "Bk_KdNr_2";
  c.sName = "Bk_KdNr_3";
  replay.gAddColumns("tEMVBank", {a, b, c});
  replay.gAddColumns("tEMVBank", {b, c});
  EXPECT_EQ(db.calls, std::vector<std::string>{"add tEMVBank Bk_KdNr_1"});
}

// A column task's question is answered "there" only when its whole group is: a group that lost
// a column other than the first gets that column back. Other questions ask the database.
TEST(ReplayServer, AColumnGroupMissingALaterColumnIsOfferedAgain) {
  RecordingServer db;
  db.existingColumns = {"tEMVBank.Bk_KdNr_1", "tEMVBank.Bk_KdNr_2", "Buchungssatz.ddtLDatum"};
  ReplayServer replay(db, Nowhere, false, AllReleases);
  replay.LearnColumnGroups({{{"temvbank", "bk_kdnr_1"}, {"Bk_KdNr_1", "Bk_KdNr_2", "Bk_KdNr_3"}}});
  EXPECT_FALSE(replay.gbColumnExists("tEMVBank", "Bk_KdNr_1")) << "Bk_KdNr_3 is missing";
  EXPECT_TRUE(replay.gbColumnExists("Buchungssatz", "ddtLDatum"));
  EXPECT_FALSE(replay.gbColumnExists("Buchungssatz", "other"));
  DBUField a, b, c;
  a.sName = "Bk_KdNr_1";
  b.sName = "Bk_KdNr_2";
  c.sName = "Bk_KdNr_3";
  replay.gAddColumns("tEMVBank", {a, b, c});
  EXPECT_EQ(db.calls, std::vector<std::string>{"add tEMVBank Bk_KdNr_3"});
  db.existingColumns.insert("tEMVBank.Bk_KdNr_3");
  EXPECT_TRUE(replay.gbColumnExists("tEMVBank", "Bk_KdNr_1")) << "the whole group is there";
}

// For verify the group is looked up in the table's shape as it was at the start, while the
// replay has not changed the table; after a change the database is asked.
TEST(ReplayServer, AColumnGroupIsLookedUpInTheTablesShapeUntilTheTableChanges) {
  RecordingServer db;
  db.existingColumns = {"tEMVBank.Bk_KdNr_1", "tEMVBank.Bk_KdNr_2", "tEMVBank.Bk_KdNr_3"};
  ReplayServer replay(db, Nowhere, true, AllReleases);
  replay.LearnColumnGroups({{{"temvbank", "bk_kdnr_1"}, {"Bk_KdNr_1", "Bk_KdNr_2", "Bk_KdNr_3"}}});
  TableShapes shapes;
  shapes["temvbank"] = TableShape{"tEMVBank", {"bk_id", "bk_kdnr_1", "bk_kdnr_2"}, {"Bk_Id", "Bk_KdNr_1", "Bk_KdNr_2"},
                                  {}, {"bk_id"}};
  replay.Start(shapes);
  EXPECT_FALSE(replay.gbColumnExists("tEMVBank", "Bk_KdNr_1")) << "the shape lacks Bk_KdNr_3";
  DBUField a;
  a.sName = "Bk_KdNr_3";
  replay.gAddColumns("tEMVBank", {a});  // the table changes: from now on the database answers
  EXPECT_TRUE(replay.gbColumnExists("tEMVBank", "Bk_KdNr_1"));
}

TEST(ReplayServer, AClientFieldBlockOffersEveryRowAndGetsOnlyTheMissingOnes) {
  RecordingServer db;
  const std::string present = "SELECT 1 FROM tEMVClientFields WHERE flemvtable = 24 AND dctmptblfield = 'a'";
  db.existingRows = {present, "SELECT TOP 1 * FROM tEMVClientFields WHERE flEMVTable = 24 AND dcTmpTblField = 'a'"};
  ReplayServer replay(db, Nowhere, false, AllReleases);
  EXPECT_FALSE(replay.gbRecordExists("SELECT TOP 1 * FROM tEMVClientFields WHERE flEMVTable = 24 AND dcTmpTblField = 'a'"))
      << "the block's check is answered 'not there'";
  EXPECT_FALSE(replay.gbRecordExists("SELECT x FROM Dokumentvorlagen WHERE 1 = 1")) << "other checks ask the database";
  replay.gExecute("INSERT INTO tEMVClientFields (flEMVTable, dcCaption, dcTmpTblField) VALUES (24, 'Anz., Kasse', 'a')");
  replay.gExecute("INSERT INTO tEMVClientFields (flEMVTable, dcCaption, dcTmpTblField) VALUES (24, 'Nr. (1)', 'b')");
  const std::vector<std::string> expected = {
      "exists SELECT x FROM Dokumentvorlagen WHERE 1 = 1",
      "exists " + present,
      "exists SELECT 1 FROM tEMVClientFields WHERE flemvtable = 24 AND dctmptblfield = 'b'",
      "execute INSERT INTO tEMVClientFields (flEMVTable, dcCaption, dcTmpTblField) VALUES (24, 'Nr. (1)', 'b')"};
  EXPECT_EQ(db.calls, expected);
}

// A template or a matter that is there is not inserted again; the number it would have had
// stands for its own in the rows that refer to it, each of which goes in only when missing. A
// matter there that is not the release's (another name) gets nothing.
TEST(ReplayServer, ATemplateThereGetsOnlyItsMissingAssignmentsAndAnothersMatterNothing) {
  RecordingServer db;
  const std::string templateThere = "SELECT 1 FROM Dokumentvorlagen WHERE app_id = 1060 AND dokv_key = 9130";
  const std::string firstAssignment = "SELECT 1 FROM tIADokvorlagen WHERE fiia = 1 AND fidokv = 42";
  const std::string matterThere = "SELECT 1 FROM Angelegenheit_v4 WHERE ang_nr = 77 AND aufart_id = 3";
  db.existingRows = {templateThere, firstAssignment, matterThere,
                     "SELECT top(1) DokV_PropTabCaptions FROM Dokumentvorlagen WHERE App_Id = 163"};
  db.values["SELECT dokv_id FROM Dokumentvorlagen WHERE app_id = 1060 AND dokv_key = 9130"] = "42";
  ReplayServer replay(db, Nowhere, false, AllReleases);

  EXPECT_FALSE(replay.gbRecordExists("SELECT DokV_Id FROM Dokumentvorlagen WHERE App_Id = 1060 AND DokV_Key = 9130"))
      << "the template's test is answered 'not there'";
  EXPECT_TRUE(replay.gbRecordExists("SELECT top(1) DokV_PropTabCaptions FROM Dokumentvorlagen WHERE App_Id = 163"))
      << "a test of another column asks the database";
  replay.gExecute("INSERT INTO Dokumentvorlagen (DokV_Id, App_Id, DokV_Key) VALUES (500, 1060, 9130)");
  replay.gExecute("INSERT INTO tIADokvorlagen (fiIA, fiDokV) VALUES (1, 500)");
  replay.gExecute("INSERT INTO tIADokvorlagen (fiIA, fiDokV) VALUES (2, 500)");

  EXPECT_FALSE(replay.gbRecordExists("SELECT Ang_Id FROM Angelegenheit_v4 WHERE Ang_Nr = 77 AND AufArt_Id = 3"));
  replay.gExecute("INSERT INTO Angelegenheit_v4 (Ang_Id, AufArt_Id, Ang_Nr, Ang_Name) VALUES (900, 3, 77, 'N')");
  replay.gExecute("INSERT INTO Angelegenheit_GebVO (GebV_Id, Ang_Id, Tab_Id) VALUES (5, 900, 1)");
  replay.gExecute("INSERT INTO tAngelegenheitTaetigkeit (idAngTat, fiAng, fiTat) VALUES (1, 900, 8)");

  std::vector<std::string> sent;
  for (const auto& c : db.calls)
    if (c.rfind("execute ", 0) == 0) sent.push_back(c);
  EXPECT_EQ(sent, std::vector<std::string>{"execute INSERT INTO tIADokvorlagen (fiIA, fiDokV) VALUES (2, 42)"})
      << "only the missing assignment, under the template's own number";
  EXPECT_NE(std::find(db.calls.begin(), db.calls.end(),
                      "value SELECT ang_id FROM Angelegenheit_v4 WHERE ang_nr = 77 AND aufart_id = 3 AND ang_name = 'N'"),
            db.calls.end())
      << "a matter counts as the release's only with the release's name";
}

// Verify reads a table's rows before the replay first writes them: by the shape that came with
// the catalogue (one query), afresh when the replay changed the table's columns before, not at
// all for a table the replay creates.
TEST(ReplayServer, ReadsATablesRowsByItsShapeUnlessTheReplayChangedItFirst) {
  RecordingServer db;
  TableShapes shapes;
  shapes["applikationen"] = TableShape{"Applikationen", {"app_id", "app_class"}, {"App_Id", "App_Class"}, {}, {"app_id"}};
  shapes["tkontoauszug"] = TableShape{"tKontoauszug", {"id", "ka_text"}, {"ID", "KA_Text"}, {"id"}, {"id"}};
  ReplayServer replay(db, Nowhere, true, AllReleases);
  replay.Start(shapes);
  replay.gExecute("UPDATE dbo.Applikationen SET App_Class = N'x' WHERE App_Id = 3702");
  replay.gExecute("UPDATE dbo.Applikationen SET App_Class = N'y' WHERE App_Id = 3703");
  replay.gSetColumnSize("tKontoauszug", "KA_Text", 510);
  replay.gExecute("UPDATE tKontoauszug SET KA_Text = N'' WHERE KA_Text IS NULL");
  replay.gExecute("INSERT INTO tNeu (a) VALUES (1)");
  ASSERT_EQ(db.calls.size(), 8u);
  EXPECT_EQ(db.calls[0], "rows SELECT [App_Id], [App_Class] FROM [dbo].[Applikationen]");
  EXPECT_EQ(db.calls[1], "execute UPDATE dbo.Applikationen SET App_Class = N'x' WHERE App_Id = 3702");
  EXPECT_EQ(db.calls[2], "execute UPDATE dbo.Applikationen SET App_Class = N'y' WHERE App_Id = 3703")
      << "a table is read once, before its first write";
  EXPECT_EQ(db.calls[3].rfind("value SELECT CASE WHEN c.max_length", 0), 0u) << "the column's size is asked first";
  EXPECT_EQ(db.calls[4], "size tKontoauszug.KA_Text");
  EXPECT_NE(db.calls[5].find("sys.columns"), std::string::npos)
      << "resized first: its columns are asked again, not taken from the shape: " << db.calls[5];
  EXPECT_EQ(db.calls[6], "execute UPDATE tKontoauszug SET KA_Text = N'' WHERE KA_Text IS NULL");
  EXPECT_EQ(db.calls[7], "execute INSERT INTO tNeu (a) VALUES (1)") << "a table not there before is not read";
  ASSERT_EQ(replay.TablesBefore().count("applikationen"), 1u);
  EXPECT_TRUE(replay.TablesBefore().at("applikationen").exists);
  EXPECT_EQ(replay.TablesBefore().at("applikationen").key, std::vector<std::string>{"app_id"});
  EXPECT_FALSE(replay.TablesBefore().at("tneu").exists);
  EXPECT_EQ(replay.ServerName("tkontoauszug"), "tKontoauszug");
}

// A size task asks the suite's column catalogue; on the replay the column itself answers, and a
// column as wide as the release makes it, or wider, is never resized: the replay only widens.
TEST(ReplayServer, AColumnsSizeIsAskedOfTheColumnAndOnlyEverWidened) {
  RecordingServer db;
  ReplayServer replay(db, Nowhere, false, AllReleases);
  const std::string sizeOf = [](const std::string& column) {
    return "SELECT CASE WHEN c.max_length = -1 THEN -1 WHEN ty.name IN (N'nvarchar', N'nchar') THEN c.max_length / 2 "
           "ELSE c.max_length END FROM sys.columns c JOIN sys.types ty ON ty.user_type_id = c.system_type_id WHERE "
           "c.object_id = OBJECT_ID(N'[dbo].[tKontoauszug]') AND c.name = N'" + column + "'";
  }("dcBKKontoNr");
  db.values[sizeOf] = "30";
  EXPECT_EQ(replay.gvGetValue("SELECT  tSysQuorColumns.dlDataSize FROM    tSysQuorColumns INNER JOIN tSysQuorTables ON "
                              "tSysQuorColumns.flTable = tSysQuorTables.IDSysQuorTables WHERE   "
                              "(tSysQuorTables.dcTableName = 'tKontoauszug') AND (tSysQuorColumns.dcColumnName = "
                              "'dcBKKontoNr')"),
            "30")
      << "narrowed by hand: the catalogue would still say 255";
  replay.gSetColumnSize("tKontoauszug", "dcBKKontoNr", 255);
  for (const char* size : {"255", "300", "-1"}) {
    db.values[sizeOf] = size;
    replay.gSetColumnSize("tKontoauszug", "dcBKKontoNr", 255);
  }
  EXPECT_EQ(std::count(db.calls.begin(), db.calls.end(), "size tKontoauszug.dcBKKontoNr"), 1)
      << "widened from 30; left alone at 255, 300 and max";
}

// An index dropped only to be created again as it is never reaches the database; dropped and
// created otherwise, or dropped for good, it does.
TEST(ReplayServer, AnIndexDroppedAndCreatedAgainAsItIsIsLeftAlone) {
  RecordingServer db;
  ReplayServer replay(db, Nowhere, false, AllReleases);
  const std::string drop = "DROP INDEX [IX_K] ON [dbo].[tKontoauszug] WITH ( ONLINE = OFF )";
  const std::string create = "CREATE NONCLUSTERED INDEX [IX_K] ON [dbo].[tKontoauszug] ([flWjId] ASC, [dcBkKontoNr] Asc) "
                             "WITH (PAD_INDEX = OFF) ON [PRIMARY]";
  // RecordingServer answers no rows: the index there is not known to be the same.
  replay.gExecute(drop);
  EXPECT_TRUE(db.calls.empty()) << "held back";
  replay.gExecute(create);
  std::vector<std::string> sent;
  for (const auto& c : db.calls)
    if (c.rfind("execute ", 0) == 0) sent.push_back(c.substr(8));
  EXPECT_EQ(sent, (std::vector<std::string>{drop, create})) << "not known to be the same: both go";
  db.calls.clear();
  replay.gExecute(drop);
  replay.Finish();
  EXPECT_EQ(db.calls, std::vector<std::string>{"execute " + drop}) << "a drop not taken back goes at the end";
  db.calls.clear();
  db.indexRows = {{DbCell("flWjId"), DbCell("0"), DbCell("0")}, {DbCell("dcBKKontoNr"), DbCell("0"), DbCell("0")}};
  replay.gExecute(drop);
  replay.gExecute(create);
  replay.Finish();
  EXPECT_EQ(std::count_if(db.calls.begin(), db.calls.end(), [](const std::string& c) { return c.rfind("execute", 0) == 0; }),
            0)
      << "the same index there: neither goes";
  db.calls.clear();
  db.indexRows = {{DbCell("flWjId"), DbCell("0"), DbCell("0")}};
  replay.gExecute(drop);
  replay.gExecute(create);
  EXPECT_EQ(std::count_if(db.calls.begin(), db.calls.end(), [](const std::string& c) { return c.rfind("execute", 0) == 0; }),
            2)
      << "the index there lacks a column: both go";
  const auto parsed = IndexStatementOf(create);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->columns, (std::vector<std::string>{"flwjid", "dcbkkontonr"}));
  EXPECT_EQ(parsed->name, "ix_k");
  EXPECT_EQ(parsed->table, "tkontoauszug");
}

// A conversion of the office's rows and a write no line names never reach the database; the
// release's own writes do. Each skipped one is kept with its place and its line.
TEST(ReplayServer, TheOfficesConversionsAndUnlistedWritesDoNotRun) {
  RecordingServer db;
  WriteAt at{"19.02.3", "SQL-Update 190203 (Statement 7 von 11)", "", 0};
  ReplayServer replay(db, [&at] { return at; }, false);
  replay.gExecute("DELETE FROM dbo.tMPVersion\r\nWHERE AktiveVersion = 0");
  replay.gExecute("UPDATE dbo.tOffice SET x = 1");
  replay.gExecute("CREATE PROCEDURE dbo.p AS BEGIN DELETE FROM dbo.tMPVersion END");
  at.build = "19.02.1";
  replay.gExecute("UPDATE dbo.Applikationen SET App_Class = N'x' WHERE App_Id = 3702");
  EXPECT_EQ(db.calls, (std::vector<std::string>{"execute CREATE PROCEDURE dbo.p AS BEGIN DELETE FROM dbo.tMPVersion END",
                                                "execute UPDATE dbo.Applikationen SET App_Class = N'x' WHERE App_Id = 3702"}));
  ASSERT_EQ(replay.Skipped().size(), 2u);
  ASSERT_NE(replay.Skipped()[0].line, nullptr);
  EXPECT_EQ(replay.Skipped()[0].line->owner, DataWrite::Owner::kOffice);
  EXPECT_EQ(replay.Skipped()[0].at.build, "19.02.3");
  EXPECT_EQ(replay.Skipped()[0].at.statement, "DELETE FROM dbo.tMPVersion");
  EXPECT_EQ(replay.Skipped()[1].line, nullptr) << "unlisted";

  // A batch of calls: the release's run, the conversions among them do not.
  db.calls.clear();
  at.build = "19.02.6";
  replay.gExecute("EXEC dbo.GvAufteilung_Persist 1, N'G/V', 1, 1, 100, -1, 0, 100, 1, 2018, 9999, 0\r\n"
                  "EXEC dbo.GvAuftBuchung_ClearStd 1, 100, 0, 1\r\n"
                  "EXEC dbo.GvAuftBuchung_Persist 1, 100, 0, 0, 1, 9690, 9580, 9790, 9520, 9600, 9700, 2018, 9999\r\n");
  std::vector<std::string> sent;
  for (const auto& c : db.calls)
    if (c.rfind("execute ", 0) == 0) sent.push_back(c);
  EXPECT_EQ(sent, std::vector<std::string>{
                      "execute EXEC dbo.GvAufteilung_Persist 1, N'G/V', 1, 1, 100, -1, 0, 100, 1, 2018, 9999, 0\n"});
  EXPECT_EQ(replay.Skipped().size(), 4u) << "the clearing and the moved booking row";
}

TEST(SingleRowInsert, ReadsColumnsAndValuesWithCommasInsideStrings) {
  const auto row = SingleRowInsert("INSERT INTO [dbo].[BRFunktion] (Rf_ID, Rf_Name, Rf_Helpfile) VALUES (85, 'a, b (c)', NULL)");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->table, "brfunktion");
  EXPECT_EQ(row->columns, (std::vector<std::string>{"rf_id", "rf_name", "rf_helpfile"}));
  EXPECT_EQ(row->values, (std::vector<std::string>{"85", "'a, b (c)'", "NULL"}));
  EXPECT_FALSE(SingleRowInsert("INSERT INTO t (a, b) VALUES (1)")) << "columns and values do not pair";
  EXPECT_FALSE(SingleRowInsert("INSERT INTO t (a) SELECT 1")) << "not a single row";
  EXPECT_EQ(TableRead("SELECT TOP 1 * FROM dbo.tEMVClientFields WHERE x = 1"), "temvclientfields");
  EXPECT_EQ(TableRead("SELECT 1"), "");
}

}  // namespace
}  // namespace xemy::app
