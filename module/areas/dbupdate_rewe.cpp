/*
 * Registers the table and data updates for builds 1, 2, 3, 6 and 21 of this area. Most column
 * changes are described by rows of kColumnTasks and kColumns: MakeColumnTask gathers the rows for
 * one task name and RunColumnTask applies them, so each wrapper method passes only its own name.
 * The catalogue inserts for the Kostenstellenaufbauten application and its template are described
 * by static GuardedInsert and TemplateInsert values. Two methods edit the data of one template of
 * App_Id 163 directly. mCHANGETABLE_tKontoauszug_V1902_B01 resizes two bank statement columns,
 * dropping an index before the change and rebuilding it after.
 */
#include "module/areas/dbupdate_rewe.h"

#include "module/areas/rewe_tables.h"
#include "host/error_chain.h"

#include <string>

namespace xemy {

namespace {

using namespace rewe;

constexpr std::string_view kKontoauszug = "tKontoauszug";

// Yields 1 when the index exists and 0 otherwise, read through ValOf.
constexpr std::string_view kIndexExistsSql =
    "SELECT CASE WHEN EXISTS(SELECT * FROM sys.indexes WHERE object_id = OBJECT_ID(N'[dbo].[tKontoauszug]') AND "
    "name = N'IDX_TKONTOAUSZUG__FLWJID_FLBKID_DDABHOLDATUM_DDVALUTADATUM_DDBUC') THEN 1 ELSE 0 END";
constexpr std::string_view kIndexDropSql =
    "DROP INDEX [IDX_TKONTOAUSZUG__FLWJID_FLBKID_DDABHOLDATUM_DDVALUTADATUM_DDBUC] ON [dbo].[tKontoauszug] WITH ( "
    "ONLINE = OFF )";

// Recreates the index that kIndexDropSql removes, under the same name. Its key includes dcBkBLZ
// and dcBkKontoNr, the two columns whose size the bank statement step changes, which is why the
// index is dropped while they are altered.
std::string IndexCreateSql() {
  std::string s = "CREATE NONCLUSTERED INDEX [IDX_TKONTOAUSZUG__FLWJID_FLBKID_DDABHOLDATUM_DDVALUTADATUM_DDBUC] ON "
                  "[dbo].[tKontoauszug] (";
  s += "[flWjId] ASC, [flBkId] ASC, [ddAbholDatum] ASC, [ddValutaDatum] ASC, [ddBuchDatum] ASC, [dcBkBLZ] ASC, "
       "[dcBkKontoNr] Asc) ";
  s += "WITH (PAD_INDEX  = OFF, STATISTICS_NORECOMPUTE  = OFF, SORT_IN_TEMPDB = OFF, IGNORE_DUP_KEY = OFF, "
       "DROP_EXISTING = OFF, ONLINE = OFF, ALLOW_ROW_LOCKS  = ON, ALLOW_PAGE_LOCKS  = ON) ON [PRIMARY]";
  return s;
}

// The statement a failed size change reports: the server's call, which runs the ALTER.
std::string SetColumnSizeCall(std::string_view table, std::string_view column, std::int32_t size) {
  // For dcBKBLZ and 12 this gives gSetColumnSize("tKontoauszug", "dcBKBLZ", 12).
  std::string s = "gSetColumnSize(\"";
  s += table;
  s += "\", \"";
  s += column;
  s += "\", ";
  s += std::to_string(size);
  return s + ")";
}

// The declared size as the suite's own column catalogue knows it.
std::string CatalogueSizeSql(std::string_view table, std::string_view column) {
  // For tKontoauszug and dcBKBLZ the condition reads (tSysQuorTables.dcTableName = 'tKontoauszug')
  // AND (tSysQuorColumns.dcColumnName = 'dcBKBLZ').
  std::string s = "SELECT  tSysQuorColumns.dlDataSize ";
  s += "FROM    tSysQuorColumns INNER JOIN ";
  s += "tSysQuorTables ON tSysQuorColumns.flTable = tSysQuorTables.IDSysQuorTables ";
  s += "WHERE   (tSysQuorTables.dcTableName = '";
  s += table;
  s += "') AND (tSysQuorColumns.dcColumnName = '";
  s += column;
  s += "')";
  return s;
}

// Check columns accumulate over every kColumnTasks row with this task name, while tolerated,
// tolerateEverything and order take the last match. Every kColumns row with the name adds a
// DBUField, and table comes from the last of them. An unknown name yields a task with only its
// name and empty lists.
ColumnTask MakeColumnTask(const std::string& name) {
  ColumnTask t;
  t.name = name;
  for (const auto& row : kColumnTasks) {
    if (row.task != name) continue;
    for (auto c : row.checkColumns) t.checkColumns.emplace_back(c);
    t.tolerated = row.tolerated;
    t.tolerateEverything = row.tolerateEverything;
    t.order = row.order;
  }
  for (const auto& c : kColumns) {
    if (c.task != name) continue;
    t.table = c.table;
    t.columns.push_back(DBUField{c.lAttributes, c.lType, c.lSize, std::string(c.sDefault),
                                 std::string(c.sDescription), std::string(c.sName)});
  }
  return t;
}

const GuardedInsert& KostAufbauApplication() {
  // Built on the first call and kept from then on; every later call returns the same object.
  static const GuardedInsert t{
      .name = "mINSERTApplikation_Kostenstellenaufbauten",
      .statusObject = "Applikationen",
      .checkSql = "SELECT App_Id FROM Applikationen WHERE App_Id = " + std::to_string(kAppKostAufbau),
      .table = "Applikationen",
      .record = RecordOf(kApplicationRow),
      .insertFailureCarriesCheck = false,
  };
  return t;
}

// The template has no yearly-file register; its id is fetched before the property document,
// and a failing register-tree check hands over that query.
const TemplateInsert& KostAufbauTemplate() {
  // The template check and the register-tree check both find their rows by App_Id kAppKostAufbau
  // and the key kDokVKey.
  static const TemplateInsert t{
      .name = "mINSERTDokumentvorlage_Kostenstellenaufbauten",
      .checkSql = "SELECT DokV_Id FROM Dokumentvorlagen WHERE App_Id = " + std::to_string(kAppKostAufbau) +
                  " AND DokV_Key = " + std::to_string(kDokVKey),
      .registerTreeCheckSql = "SELECT idDokVRegTreeDefault FROM tDokVRegTreeDefault WHERE flIDApp = " +
                              std::to_string(kAppKostAufbau) + " AND dlDokVKey = " + std::to_string(kDokVKey),
      .appId = kAppKostAufbau,
      .dokvKey = kDokVKey,
      .registerId = kRegKostAufbau,
      .permanentRegister = TemplateInsert::Register::kFromTree,
      .yearlyRegister = TemplateInsert::Register::kNull,
      .newId = TemplateInsert::NewId::kBeforePropString,
      .properties = kTemplateProperties,
      .row = kTemplateRow,
      .assignments = {{"tAktentypDV", "flAktentyp", "flDokV", {kAktentypKostAufbau}}},
      .treeCheckFailureCarriesCheck = true,
  };
  return t;
}

}  // namespace

// Each caption precedes the tasks it titles. In build 1 the application is inserted before its
// template.
CDBUpdate_Rewe::CDBUpdate_Rewe() : CAreaUpdater("CDBUpdate_Rewe") {
  AddBuild(1, {
                  Caption(kCaptionUpdateTables),
                  Task([this] { mCHANGETABLE_STM_BKtoZusatz_V1901_B01(); }),
                  Caption(kCaptionUpdateTables),
                  Task([this] { mCHANGETABLE_Steuersatz_V1901_B01(); }),
                  Caption(kCaptionUpdateTables),
                  Task([this] { mCHANGETABLE_Buchungssatz_V1901_B01(); }),
                  Caption(kCaptionUpdateTables),
                  Task([this] { mUPDATETABLE_Person_Wirtschaftsjahr_V1901_B01(); }),
                  Caption(kCaptionUpdateData),
                  // A fresh installation brings these catalogue rows itself; the step still counts.
                  Task([this] {
                    // Install mode 1 skips the insert, and the task then finishes without doing
                    // anything.
                    if (plInstallMode() != 1) mINSERTApplikation_Kostenstellenaufbauten();
                  }),
                  Task([this] {
                    if (plInstallMode() != 1) mINSERTDokumentvorlage_Kostenstellenaufbauten();
                  }),
                  Caption(kCaptionUpdateTables),
                  Task([this] { mCHANGETABLE_tKontoauszugRegelBU_V1902_B01(); }),
                  Caption(kCaptionUpdateTables),
                  Task([this] { mCHANGETABLE_tKontoauszug_V1902_B01(); }),
              });
  AddBuild(2, {
                  Caption(kCaptionUpdateTables),
                  Task([this] { mUPDATEDokumentVorlage_V1902_Build2(); }),
                  Caption(kCaptionUpdateTables),
                  Task([this] { mUPDATEtAktenTypDV_V1902_Build2(); }),
              });
  AddBuild(3, {Caption(kCaptionUpdateTables), Task([this] { mCHANGETABLE_STM_BKtoZusatz_V1902_Build3(); })});
  AddBuild(6, {Caption(kCaptionUpdateTables), Task([this] { mALTER_TABLE_SZ_FIELDS(); })});
  AddBuild(21, {Caption(kCaptionUpdateTables), Task([this] { mCHANGETABLE_Buchungssatz_V1902_Build21(); })});
}

// The name is the key into both tables, so a wrapper's string must match its table rows exactly.
void CDBUpdate_Rewe::RunColumnTaskNamed(const std::string& name) { RunColumnTask(MakeColumnTask(name)); }

void CDBUpdate_Rewe::mCHANGETABLE_STM_BKtoZusatz_V1901_B01() {
  RunColumnTaskNamed("mCHANGETABLE_STM_BKtoZusatz_V1901_B01");
}
void CDBUpdate_Rewe::mCHANGETABLE_Steuersatz_V1901_B01() { RunColumnTaskNamed("mCHANGETABLE_Steuersatz_V1901_B01"); }
void CDBUpdate_Rewe::mCHANGETABLE_Buchungssatz_V1901_B01() {
  RunColumnTaskNamed("mCHANGETABLE_Buchungssatz_V1901_B01");
}
void CDBUpdate_Rewe::mUPDATETABLE_Person_Wirtschaftsjahr_V1901_B01() {
  RunColumnTaskNamed("mUPDATETABLE_Person_Wirtschaftsjahr_V1901_B01");
}
void CDBUpdate_Rewe::mCHANGETABLE_tKontoauszugRegelBU_V1902_B01() {
  RunColumnTaskNamed("mCHANGETABLE_tKontoauszugRegelBU_V1902_B01");
}
void CDBUpdate_Rewe::mCHANGETABLE_STM_BKtoZusatz_V1902_Build3() {
  RunColumnTaskNamed("mCHANGETABLE_STM_BKtoZusatz_V1902_Build3");
}
void CDBUpdate_Rewe::mALTER_TABLE_SZ_FIELDS() { RunColumnTaskNamed("mALTER_TABLE_SZ_FIELDS"); }
void CDBUpdate_Rewe::mCHANGETABLE_Buchungssatz_V1902_Build21() {
  RunColumnTaskNamed("mCHANGETABLE_Buchungssatz_V1902_Build21");
}

// Drops the index if it exists, brings dcBKKontoNr to 255 and dcBKBLZ to 12 where the catalogue
// says otherwise, and rebuilds the index. indexDropped lives outside the guarded lambda, so both
// the normal path and the handler know whether a rebuild is owed.
void CDBUpdate_Rewe::mCHANGETABLE_tKontoauszug_V1902_B01() {
  constexpr std::string_view kName = "mCHANGETABLE_tKontoauszug_V1902_B01";
  std::string statement;
  bool indexDropped = false;
  Guard(kName, statement, [&] {
    ReportStatus(kKontoauszug);
    statement = kIndexExistsSql;
    // When the index is missing, nothing is dropped and nothing is rebuilt later.
    if (ValOf(DBU().gvGetValue(statement)) == 1) {
      statement = kIndexDropSql;
      DBU().gExecute(statement);
      indexDropped = true;
    }
    try {
      auto ensureSize = [&](std::string_view column, std::int32_t size) {
        statement = CatalogueSizeSql(kKontoauszug, column);
        // A column the catalogue does not list (no row, or NULL) reads as size 0.
        if (ValOf(DBU().gvGetValue(statement)) == size) return;
        // The change the server makes is what is in hand now, not the query before it.
        statement = SetColumnSizeCall(kKontoauszug, column, size);
        DBU().gSetColumnSize(std::string(kKontoauszug), std::string(column), size);
      };
      // A catalogue size of 50 differs from 255, so the column is resized; 255 skips it; a 0 also
      // differs and leads to a resize.
      ensureSize("dcBKKontoNr", 255);
      // Status is reported again before the second column.
      ReportStatus(kKontoauszug);
      ensureSize("dcBKBLZ", 12);
    } catch (...) {
      // Do not leave the bank statement table without its index: put it back, then let the
      // original failure travel on with the statement it belongs to. Should the index not come
      // back, the log and the failure say so: the table may be left without it.
      if (!indexDropped) throw;
      // Taken before the rebuild, since a failing rebuild replaces the current error; the original
      // error is the one that travels on.
      DBUError failure = CurrentError();
      try {
        DBU().gExecute(IndexCreateSql());
      } catch (...) {
        const DBUError lost = CurrentError();
        std::string line = "Der Index IDX_TKONTOAUSZUG__FLWJID_FLBKID_DDABHOLDATUM_DDVALUTADATUM_DDBUC der Tabelle ";
        line += kKontoauszug;
        line += " ließ sich nach dem Fehler nicht wiederherstellen (Fehler ";
        line += std::to_string(lost.Number());
        line += ": ";
        line += lost.Description();
        line += "); die Tabelle kann ohne ihn sein.";
        mWriteLogFile(kName, line, kMarkerWarning);
        // The original failure keeps its number; only its description gains the warning line,
        // after a line break.
        failure.SetDescription(failure.Description() + std::string(kCrLf) + line);
      }
      throw failure;
    }
    // Outside the try: a failure while rebuilding here is not retried, and Guard reports it with
    // the CREATE INDEX statement.
    if (indexDropped) {
      statement = IndexCreateSql();
      DBU().gExecute(statement);
    }
  });
}

void CDBUpdate_Rewe::mINSERTApplikation_Kostenstellenaufbauten() { RunGuardedInsert(KostAufbauApplication()); }
void CDBUpdate_Rewe::mINSERTDokumentvorlage_Kostenstellenaufbauten() { RunTemplateInsert(KostAufbauTemplate()); }

void CDBUpdate_Rewe::mUPDATEDokumentVorlage_V1902_Build2() {
  std::string statement;
  Guard("mUPDATEDokumentVorlage_V1902_Build2", statement, [&] {
    ReportStatus("Dokumentvorlagen");
    // Each caption column is tested and corrected on its own.
    statement = "SELECT top(1) DokV_DocPropTabCaptions FROM Dokumentvorlagen ";
    statement += " WHERE App_Id = 163 AND DokV_Key = 1 ";
    statement += " AND DokV_DocPropTabCaptions = 'Dokument1|Dokument2' ";
    if (DBU().gbRecordExists(statement)) {
      statement = "UPDATE Dokumentvorlagen ";
      statement += " SET DokV_DocPropTabCaptions = 'Dokument1'  ";
      statement += " WHERE App_Id = 163 AND DokV_Key = 1 ";
      statement += " AND DokV_DocPropTabCaptions = 'Dokument1|Dokument2' ";
      DBU().gExecute(statement);
    }
    statement = "SELECT top(1) DokV_PropTabCaptions FROM Dokumentvorlagen ";
    statement += " WHERE App_Id = 163 AND DokV_Key = 1 ";
    statement += " AND DokV_PropTabCaptions  = 'Dokument1|Dokument2'  ";
    if (DBU().gbRecordExists(statement)) {
      statement = "UPDATE Dokumentvorlagen ";
      statement += " SET DokV_PropTabCaptions = 'Dokument1'  ";
      statement += " WHERE App_Id = 163 AND DokV_Key = 1 ";
      statement += " AND DokV_PropTabCaptions = 'Dokument1|Dokument2'  ";
      DBU().gExecute(statement);
    }
  });
}

void CDBUpdate_Rewe::mUPDATEtAktenTypDV_V1902_Build2() {
  std::string statement;
  Guard("mUPDATEtAktenTypDV_V1902_Build2", statement, [&] {
    ReportStatus("tAktenTypDV");
    // Looks for the link of file type 8 to the template with App_Id 163, DokV_Key 1 and
    // DokV_Original -1; an existing link ends the step, so a rerun inserts nothing.
    statement = "SELECT top(1) flAktentyp FROM tAktentypDV ";
    statement += " WHERE flAktentyp = 8 ";
    statement += " AND flDokV = (SELECT DokV_Id FROM Dokumentvorlagen WHERE App_Id = 163 AND DokV_Key = 1 AND "
                 "DokV_Original = -1)";
    if (DBU().gbRecordExists(statement)) return;
    // The template id is looked up again inside the INSERT with the same condition as the check.
    statement = "INSERT dbo.tAktentypDV ";
    statement += " ( flAktentyp, flDokV ) ";
    statement += " VALUES ( 8, (SELECT DokV_Id FROM Dokumentvorlagen WHERE App_Id = 163 AND DokV_Key = 1  AND "
                 "DokV_Original = -1) ) ";
    DBU().gExecute(statement);
  });
}

}  // namespace xemy
