// Fixture of the accounting area tests: the area connected to the in-memory update server
// (with the real helper library), its events recorded.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "module/areas/dbupdate_rewe.h"
#include "host/dbu_error.h"
#include "host/publics.h"
#include "platform/memory/memory_server.h"
#include "tests/support/recording.h"
#include "tests/support/server_rules.h"

namespace xemy::rewe_test {

// Keeps the full column definitions, which the call record reduces to names.
class CapturingServer : public CMemoryUpdateServer {
 public:
  // Records the table and the full field definitions, then passes the call on so that the base
  // class records it too.
  void gAddColumns(const std::string& sTable, const std::vector<DBUField>& fields) override {
    added.emplace_back(sTable, fields);
    CMemoryUpdateServer::gAddColumns(sTable, fields);
  }
  // One entry for each gAddColumns call, in the order they came in.
  std::vector<std::pair<std::string, std::vector<DBUField>>> added;
};

// Install mode is process-wide: set it for one test and always put it back to 0.
class InstallModeScope {
 public:
  // The destructor resets the mode to 0 also when an ASSERT leaves the test early, so the next
  // test starts in mode 0.
  explicit InstallModeScope(std::int32_t mode) { SetInstallMode(mode); }
  ~InstallModeScope() { SetInstallMode(0); }
};

// Turns each call into the "op:args" form that all expected call lists use.
inline std::vector<std::string> Rendered(const std::vector<ServerCall>& calls) {
  std::vector<std::string> out;
  for (const auto& c : calls) out.push_back(c.op + ":" + c.args);
  return out;
}

using testing::Answers;
using testing::Exactly;
using testing::Fails;
using testing::ServerError;

// Texts of the resize task, as the suite's database expects them.
inline const std::string kIndexQuery =
    "SELECT CASE WHEN EXISTS(SELECT * FROM sys.indexes WHERE object_id = OBJECT_ID(N'[dbo].[tKontoauszug]') AND name = "
    "N'IDX_TKONTOAUSZUG__FLWJID_FLBKID_DDABHOLDATUM_DDVALUTADATUM_DDBUC') THEN 1 ELSE 0 END";
// Sent only when kIndexQuery answers "1", before the size queries.
inline const std::string kIndexDrop =
    "DROP INDEX [IDX_TKONTOAUSZUG__FLWJID_FLBKID_DDABHOLDATUM_DDVALUTADATUM_DDBUC] ON [dbo].[tKontoauszug] WITH ( "
    "ONLINE = OFF )";
// Sent after both size queries, following a drop.
inline const std::string kIndexCreate =
    "CREATE NONCLUSTERED INDEX [IDX_TKONTOAUSZUG__FLWJID_FLBKID_DDABHOLDATUM_DDVALUTADATUM_DDBUC] ON "
    "[dbo].[tKontoauszug] ([flWjId] ASC, [flBkId] ASC, [ddAbholDatum] ASC, [ddValutaDatum] ASC, [ddBuchDatum] ASC, "
    "[dcBkBLZ] ASC, [dcBkKontoNr] Asc) WITH (PAD_INDEX  = OFF, STATISTICS_NORECOMPUTE  = OFF, SORT_IN_TEMPDB = OFF, "
    "IGNORE_DUP_KEY = OFF, DROP_EXISTING = OFF, ONLINE = OFF, ALLOW_ROW_LOCKS  = ON, ALLOW_PAGE_LOCKS  = ON) ON "
    "[PRIMARY]";
inline const std::string kSizeKontoNr =
    "SELECT  tSysQuorColumns.dlDataSize FROM    tSysQuorColumns INNER JOIN tSysQuorTables ON tSysQuorColumns.flTable "
    "= tSysQuorTables.IDSysQuorTables WHERE   (tSysQuorTables.dcTableName = 'tKontoauszug') AND "
    "(tSysQuorColumns.dcColumnName = 'dcBKKontoNr')";
inline const std::string kSizeBLZ =
    "SELECT  tSysQuorColumns.dlDataSize FROM    tSysQuorColumns INNER JOIN tSysQuorTables ON tSysQuorColumns.flTable "
    "= tSysQuorTables.IDSysQuorTables WHERE   (tSysQuorTables.dcTableName = 'tKontoauszug') AND "
    "(tSysQuorColumns.dcColumnName = 'dcBKBLZ')";

// Texts of the catalogue tasks.
inline const std::string kAppCheck = "SELECT App_Id FROM Applikationen WHERE App_Id = 4109";
inline const std::string kAppInsert =
    "INSERT INTO Applikationen (App_Id, App_SingleInst, App_Name, App_Class, App_Server, App_WIClass, "
    "App_ModuleName, App_Type) VALUES (4109, 0, 'Stammdaten Kostenstellenaufbauten', "
    "'Corvo.UIInterfaceProxy.Adapter.Accounting.KostAufbau', 'Tiv.Rewe.Kost.Aufbau.dll', 'AufbauWorkItem', "
    "'Tiv.Rewe.Shared.Core.ServiceInterface.LegacyCorvo', 2)";
inline const std::string kTemplateCheck = "SELECT DokV_Id FROM Dokumentvorlagen WHERE App_Id = 4109 AND DokV_Key = 1";
// ISNULL(MIN(...), 0) makes the query return 0 instead of NULL when no register tree row matches.
inline const std::string kRegisterQuery =
    "SELECT ISNULL(MIN(idRegTree), 0) FROM tRegisterTree WHERE flRegister = 4100 AND dlAktenbereich = 1";
inline const std::string kRegTreeCheck =
    "SELECT idDokVRegTreeDefault FROM tDokVRegTreeDefault WHERE flIDApp = 4109 AND dlDokVKey = 1";

// A yes means the template still holds two captions, and kCaptionsDocUpdate then reduces them to
// one.
inline const std::string kCaptionsDocCheck =
    "SELECT top(1) DokV_DocPropTabCaptions FROM Dokumentvorlagen  WHERE App_Id = 163 AND DokV_Key = 1  AND "
    "DokV_DocPropTabCaptions = 'Dokument1|Dokument2' ";
inline const std::string kCaptionsDocUpdate =
    "UPDATE Dokumentvorlagen  SET DokV_DocPropTabCaptions = 'Dokument1'   WHERE App_Id = 163 AND DokV_Key = 1  AND "
    "DokV_DocPropTabCaptions = 'Dokument1|Dokument2' ";
inline const std::string kCaptionsPropCheck =
    "SELECT top(1) DokV_PropTabCaptions FROM Dokumentvorlagen  WHERE App_Id = 163 AND DokV_Key = 1  AND "
    "DokV_PropTabCaptions  = 'Dokument1|Dokument2'  ";
inline const std::string kCaptionsPropUpdate =
    "UPDATE Dokumentvorlagen  SET DokV_PropTabCaptions = 'Dokument1'   WHERE App_Id = 163 AND DokV_Key = 1  AND "
    "DokV_PropTabCaptions = 'Dokument1|Dokument2'  ";
// A no to this check leads to kAktenTypInsert, which links file type 8 to the same template.
inline const std::string kAktenTypCheck =
    "SELECT top(1) flAktentyp FROM tAktentypDV  WHERE flAktentyp = 8  AND flDokV = (SELECT DokV_Id FROM "
    "Dokumentvorlagen WHERE App_Id = 163 AND DokV_Key = 1 AND DokV_Original = -1)";
inline const std::string kAktenTypInsert =
    "INSERT dbo.tAktentypDV  ( flAktentyp, flDokV )  VALUES ( 8, (SELECT DokV_Id FROM Dokumentvorlagen WHERE App_Id "
    "= 163 AND DokV_Key = 1  AND DokV_Original = -1) ) ";

class ReweTest : public ::testing::Test {
 protected:
  // The sink is set before fConstructor connects the area to the server.
  void SetUp() override {
    area.SetStatusSink(&sink);
    area.fConstructor(server);
  }

  // The error is reset first, so a value left from an earlier run in the same test cannot satisfy
  // has_value().
  bool Run(int build) {
    error.reset();
    return area.CallMethod("gbUpdateBuild" + std::to_string(build), error);
  }

  std::vector<std::string> Calls() const { return Rendered(server.Calls()); }
  std::vector<std::string> Events() const { return sink.Rendered(); }
  // Counts only the step events (eStatusUpdate) and ignores the status texts.
  int Steps() const {
    int n = 0;
    for (const auto& e : sink.events) n += e.code == eStatusUpdate ? 1 : 0;
    return n;
  }

  // A database on which every change of the area is already in place.
  void MakeUpdated() {
    server.AddRule(Answers("gbColumnExists", std::nullopt, true));
    // "Updated" means that the two-caption value is gone, so these checks answer no; they come
    // before the catch-all yes below so that they are not covered by it.
    server.AddRule(Answers("gbRecordExists", Exactly(kCaptionsDocCheck), false));
    server.AddRule(Answers("gbRecordExists", Exactly(kCaptionsPropCheck), false));
    server.AddRule(Answers("gbRecordExists", std::nullopt, true));
    // "1" reports the index as present, which makes build 1 drop it and create it again.
    server.AddRule(Answers("gvGetValue", Exactly(kIndexQuery), std::string("1")));
    server.AddRule(Answers("gvGetValue", Exactly(kSizeKontoNr), std::string("255")));
    server.AddRule(Answers("gvGetValue", Exactly(kSizeBLZ), std::string("12")));
  }

  // CapturingServer, so that ColumnDefinitionsPassedToTheServer can read the full definitions from
  // added.
  CapturingServer server;
  testing::RecordingSink sink;
  CDBUpdate_Rewe area;
  std::optional<ErrorArray> error;
};

}  // namespace xemy::rewe_test
