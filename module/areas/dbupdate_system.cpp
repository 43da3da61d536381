/*
 * Registers the system area's schema and data steps under builds 1, 2, 3, 5, 6 and 21 and carries
 * them out against the database reached through DBU() and Publics(). The constructor gives each
 * build an ordered list of captions and tasks. Most tasks are one-line methods that pass a static
 * description from system_tables to a shared runner; the rest call DBU() or Publics() directly.
 * The Guard-based steps reassign a statement string before each execution, so it holds the SQL
 * about to run. Within a build, tables and columns are listed before the data rows that refer to
 * them.
 */
#include "module/areas/dbupdate_system.h"

#include "module/emv/emv_helper.h"

namespace xemy {

namespace tables = system_tables;

namespace {

// The table that the client field runners and the online account rows write into, and the object
// named in their status reports.
constexpr std::string_view kClientFields = "tEMVClientFields";

// Build 1: validity of the templates with key 2 of application 3513.
constexpr std::string_view kDokVValidityInstallSql =
    "UPDATE tDokVGueltigkeit SET dlYearValidUntil = 2011 WHERE flIDApp = 3513 AND dlDokVKey = 2 AND "
    "dlYearValidUntil = 0";
// Used outside install mode 1: rows of application 3513, key 2 that have no end year are removed,
// rather than capped at 2011 as the install statement does.
constexpr std::string_view kDokVValidityDeleteSql =
    "DELETE FROM tDokVGueltigkeit WHERE flIDApp = 3513 AND dlDokVKey = 2 AND dlYearValidUntil = 0";
// Finds a row of the same template that already has an end year; if one is left after the delete,
// no new validity is added.
constexpr std::string_view kDokVValidityCheckSql =
    "SELECT idDokVGueltigkeit, dlYearValidUntil FROM tDokVGueltigkeit WHERE flIDApp = 3513 AND dlDokVKey = 2 AND "
    "dlYearValidUntil <> 0";

// Build 2: staff planning licence.
constexpr std::string_view kDeleteMAPlanungSql = "DELETE FROM Einstellungen WHERE Ein_Schluessel = 'Mitarbeiterplanung'";
// Removes only the licence-default assignments, those with dbLicenceDefault = -1, of the key 1
// templates of applications 1708 and 1780; other assignments of those templates stay.
constexpr std::string_view kDeleteLicenceDefaultSql =
    "DELETE FROM tIADokvorlagen WHERE dbLicenceDefault = -1 AND fiDokV IN (SELECT DokV_Id FROM Dokumentvorlagen WHERE "
    "App_Id IN (1708, 1780) AND DokV_Key = 1)";

// Build 5: the deferred-tax workbook is now per year.
constexpr std::string_view kLatStHgbSql =
    "UPDATE Dokumentvorlagen SET DokV_PropString = "
    "REPLACE(convert(nvarchar(max),DokV_PropString),'Latente_Steuern\\LatSt_Einzelgesellschaft_HGB.xltm',"
    "'Latente_Steuern\\LatSt_Einzelgesellschaft_HGB_20??.xltm') WHERE DokV_Titel LIKE "
    "'LatSt_Einzelgesellschaft_HGB';";

// Build 21: the template "Unterlagen" of the tax files.
constexpr std::string_view kDeleteUnterlageKeyMinus1Sql =
    "delete from Dokumentvorlagen where App_Id = 1060 and Reg_Id  = 7198 and DokV_Key = -1";
// Runs after the build 21 insert, which creates the key 9130 template of application 1060 under
// register 7198 with the title 'Unterlagen'; this statement then sets its title to 'Unterlage'.
constexpr std::string_view kRenameUnterlageSql =
    "update Dokumentvorlagen set DokV_Titel = 'Unterlage' where App_Id = 1060 and Reg_Id  = 7198 and DokV_Key = 9130";

}  // namespace

// The build numbers jump from 3 to 5 and from 6 to 21. Each Caption opens a group of tasks, and
// each Task binds a member method through this, so the lists refer back to this updater.
CDBUpdate_System::CDBUpdate_System() : CAreaUpdater("CDBUpdate_System") {
  // Build 1 creates tEMVOnlKonten and tEMVReweBearbSts before the data steps register them as EMV
  // tables 42 and 43. Row 43 is inserted just before the client fields of temp table 43, and
  // application 1000033 is inserted before its template.
  AddBuild(1, {
                  Caption(kCaptionCreateTables),
                  Task([this] { mCreateTabletOnlineKontoB1(); }),
                  Task([this] { mCreateTabletEMVOnlKontoB1(); }),
                  Task([this] { mCreateTableBearbeitungsstatusB1(); }),
                  Task([this] { mCreateTabletEMVReweBearbStsB1(); }),
                  Caption(kCaptionUpdateTables),
                  Task([this] { mChangeTabletEMVReweKontenB1(); }),
                  Task([this] { mChangeTabletEMVReweBuchungenB1(); }),
                  Task([this] { mChangeTabletEMVReWeWJ(); }),
                  Task([this] { mChangeTabletEMVReWePJ(); }),
                  Caption(kCaptionUpdateData),
                  Task([this] { mChangeDataEMVClientFieldsElsterB1(); }),
                  Task([this] { mChangeDataEMVTablesB1(); }),
                  Task([this] { mChangeDataEMVClientFieldsOKtoB1(); }),
                  Task([this] { mChangeDataBRFunktionB1(); }),
                  Task([this] { mChangeDataEMVTablesBearbStatusB1(); }),
                  Task([this] { mChangeDataEMVClientFieldsBearbStsB1(); }),
                  Task([this] { mChangeDataEMVClientFieldsWjB1(); }),
                  Task([this] { mChangeDataDokVGueltigkeitB1(); }),
                  Task([this] { mINSERTApplikation_eNachrichten(); }),
                  Task([this] { mINSERTDokumentvorlage_eNachrichten(); }),
              });
  // The ReweBu_AnzBsBkausz_1..4 columns are added here, before the client field task that names
  // ReweBu_AnzBsBkausz#counter# runs.
  AddBuild(2, {
                  Caption(kCaptionUpdateTables),
                  Task([this] { mChangeTabletEMVReweBankBuchungenB2(); }),
                  Task([this] { mChangeTabletOnlineKontoB2(); }),
                  Caption(kCaptionUpdateData),
                  Task([this] { mChangeDataEMVClientFieldsKasseB2(); }),
                  Task([this] { mChangeDataEMVClientFieldsBankBuchungenB2(); }),
                  Task([this] { mChangeLicenceMAPlanungB2(); }),
              });
  // As in build 2, the Bk_KdNr_1..5 columns of tEMVBank come before the client fields that refer
  // to them.
  AddBuild(3, {
                  Caption(kCaptionUpdateTables),
                  Task([this] { mChangeTabletEMVBankB3(); }),
                  Caption(kCaptionUpdateData),
                  Task([this] { mChangeDataEMVClientFieldsBankB3(); }),
                  Task([this] { mChangeDataBRFunktionB3(); }),
              });
  AddBuild(5, {
                  Caption(kCaptionUpdateData),
                  Task([this] { mCHANGEDATA_LAT_ST_EG_HGB_Build5(); }),
              });
  AddBuild(6, {
                  Caption(kCaptionUpdateTables),
                  Task([this] { mCHANGETABLE_Person_Kommunikation_B6(); }),
              });
  // The template insert must come before mKorrUnterlageSteuern_B21, which deletes the key -1 row
  // and renames the key 9130 template inserted just before.
  AddBuild(21, {
                   Caption(kCaptionUpdateData),
                   Task([this] { mINSERTDokumentvorlage_Unterlagen_B21(); }),
                   Task([this] { mKorrUnterlageSteuern_B21(); }),
                   Task([this] { mChangeDataBRFunktionB21(); }),
               });
}

// ================================================================ shapes

void CDBUpdate_System::RunCreateTableTask(const tables::CreateTableTask& t) {
  // The task makes several DBU calls and none of them is a single SQL text, so Guard receives an
  // empty statement.
  const std::string noStatement;
  Guard(t.name, noStatement, [&] {
    ReportStatus(t.table);
    // A second run meets the table, its keys and relations in place: those failures let
    // the next step run.
    auto step = [&](auto&& f) { Tolerating(t.tolerated, f); };
    // Of the four create tasks, only EmvReweBearbStsTable sets this. Its tEMVMain relation is
    // dropped first, and kErrDropMissing in its tolerated list lets a first run, where no such key
    // exists, go on.
    if (const auto& r = t.dropRelationFirst)
      step([&] { DBU().gDropForeignKey(r->parentTable, r->childTable, r->parentColumn, r->childColumn); });
    // A check that fails with one of those numbers goes on into the creation.
    bool exists = false;
    // Presence is judged by the first column alone, so columns must not be empty. A table that
    // holds that column is never recreated, even when later columns are absent.
    step([&] { exists = DBU().gbColumnExists(t.table, t.columns.front().sName); });
    // A new table gets every column at once. An existing table only has its widenWhenPresent
    // column resized; tOnlineKonto's dcAccount, for example, is set to 255.
    if (!exists)
      step([&] { DBU().gCreateDbTable(t.table, t.description, t.columns); });
    else if (const auto& w = t.widenWhenPresent)
      step([&] { DBU().gSetColumnSize(t.table, w->column, w->size); });
    // Registration, indexes and relations run on every pass, whether or not the table was new, so
    // a rerun depends on t.tolerated covering the already-exists failures.
    step([&] { Publics().gRegisterTable(t.area, t.table, 0); });
    // Each index covers one column, with 0 as its second field; primary keys and plain indexes
    // come from the same list and differ only in index.type.
    for (const auto& index : t.indexes)
      step([&] { DBU().gCreateIndex(t.table, {DBUIndexField{index.column, 0}}, index.type); });
    // Relations are made last. The argument order is parent table, child table, parent column,
    // child column, rule.
    for (const auto& r : t.relations)
      step([&] { DBU().gCreateForeignKey(r.parentTable, r.childTable, r.parentColumn, r.childColumn, r.rule); });
  });
}

void CDBUpdate_System::RunEmvTableRow(const tables::EmvTableRow& r) {
  std::string statement;
  Guard(r.name, statement, [&] {
    ReportStatus("tEMVTables");
    statement = r.countSql;
    // A nonzero count under the id means the row is already there. Only a zero count leads to the
    // insert, so a rerun adds no duplicate.
    if (ValOf(DBU().gvGetValue(statement)) > 0) return;
    statement = r.insertSql;
    DBU().gExecute(statement);
  });
}

// One CEmvHelper serves every block of the task. manType and filter are set once for the whole
// task; in each block the temp table id is set before the possibility check, so the check concerns
// that block's table.
void CDBUpdate_System::RunClientFieldTask(const tables::ClientFieldTask& t) {
  const std::string noStatement;
  Guard(t.name, noStatement, [&] {
    ReportStatus(kClientFields);
    RecordData saData;
    saData.names = tables::ClientFieldColumns();
    CEmvHelper helper;
    helper.gConstructor(DBU(), Publics());
    helper.plManType = t.manType;
    helper.plFilter = t.filter;
    for (const auto& block : t.blocks) {
      helper.plIdTempTable = block.idTempTable;
      // A block whose check fails is skipped whole, with no insert and no gReset, and the next
      // block is tried.
      if (!helper.gbInsertDataClientFieldsPossible(block.checkTemplate)) continue;
      helper.plPage = block.page;
      helper.plListtype = block.listtype;
      helper.plSortNr = block.sortNr;
      for (const auto& row : block.rows) {
        // A row's own listtype stays on the helper for the rows after it until another row sets
        // one; block.listtype restores the value only at the next block. In ClientFieldsBearbStsB1
        // the Jahresabschluss row sets 212, and the rows after it set 0 again.
        if (row.listtype) helper.plListtype = *row.listtype;
        helper.gFillValuesClientFields(row.fieldname, row.column, row.caption);
      }
      EmvRows collected;
      // The rows filled above are written to tEMVClientFields under the twelve names of
      // ClientFieldColumns. gReset then runs before the next block sets its fields.
      helper.gInsertRecord(std::string(kClientFields), saData, collected, false, 0, 0);
      helper.gReset();
    }
  });
}

void CDBUpdate_System::RunBRFunktion(const std::vector<tables::BRFunktionEntry>& entries) {
  // Each entry becomes a GuardedInsert of its own and runs under its own task name, in list order.
  for (const auto& e : entries) RunGuardedInsert(tables::BRFunktionInsert(e));
}

// ================================================================ build 1, tables

void CDBUpdate_System::mCreateTabletOnlineKontoB1() { RunCreateTableTask(tables::OnlineKontoTable()); }
void CDBUpdate_System::mCreateTabletEMVOnlKontoB1() { RunCreateTableTask(tables::EmvOnlKontenTable()); }
void CDBUpdate_System::mCreateTableBearbeitungsstatusB1() { RunCreateTableTask(tables::BearbStatusTable()); }
void CDBUpdate_System::mCreateTabletEMVReweBearbStsB1() { RunCreateTableTask(tables::EmvReweBearbStsTable()); }
// These four add columns through RunColumnTask; each description names one check column, taken
// from its own column list.
void CDBUpdate_System::mChangeTabletEMVReweKontenB1() { RunColumnTask(tables::EmvReweKontenColumns()); }
void CDBUpdate_System::mChangeTabletEMVReweBuchungenB1() { RunColumnTask(tables::EmvReweBuchungenColumns()); }
void CDBUpdate_System::mChangeTabletEMVReWeWJ() { RunColumnTask(tables::EmvReWeWJColumns()); }
void CDBUpdate_System::mChangeTabletEMVReWePJ() { RunColumnTask(tables::EmvReWePJColumns()); }

// ================================================================ build 1, data

// Client fields of EMV table 32 whose field name occurs twice: of each run of rows with the
// same directory column the first one stays, the others go.
void CDBUpdate_System::mChangeDataEMVClientFieldsElsterB1() {
  // Only neighbouring rows are compared, so duplicates are found only where kElsterDuplicatesSql
  // returns equal directory columns next to each other. Column 0 is the id appended to the delete
  // statement; column 1 is the compared value.
  std::string statement;
  Guard("mChangeDataEMVClientFieldsElsterB1", statement, [&] {
    ReportStatus(kClientFields);
    statement = tables::kElsterDuplicatesSql;
    const RowSet rows = DBU().gvGetRows(statement);
    if (rows.Empty()) return;
    // No row before the first one: a first row is never a duplicate, whatever its column
    // holds. A NULL column matches nothing, so such rows stay.
    std::optional<std::string> previous;
    // Example: directory columns A, A, B, A delete only the second row. The fourth row stays
    // because the row before it holds B.
    for (std::size_t r = 0; r < rows.RowCount(); ++r) {
      const DbCell& column = rows.At(1, r);
      if (column && previous && *column == *previous) {
        statement = std::string(tables::kDeleteClientFieldSql) + rows.At(0, r).value_or(std::string());
        DBU().gExecute(statement);
      }
      // previous also takes NULL, so a NULL ends a run: A, NULL, A keeps both A rows.
      previous = column;
    }
  });
}

void CDBUpdate_System::mChangeDataEMVTablesB1() { RunEmvTableRow(tables::EmvTableOnlKonten()); }

void CDBUpdate_System::mChangeDataEMVClientFieldsOKtoB1() {
  const std::string statement(tables::kOnlineKontoCheckSql);
  Guard("mChangeDataEMVClientFieldsOKtoB1", statement, [&] {
    ReportStatus(kClientFields);
    if (DBU().gbRecordExists(statement)) return;  // any row of table 42 counts
    // The heading row is written before the field rows. Both calls happen only when table 42 has
    // no client field yet.
    mInsertRecordEmvOnlineKontoB1(true, tables::OnlineKontoHeading());
    mInsertRecordEmvOnlineKontoB1(false, tables::OnlineKontoFields());
  });
}

// The heading row is mandatory and hidden from the directory; the field rows are shown.
void CDBUpdate_System::mInsertRecordEmvOnlineKontoB1(bool bHeading, const std::vector<tables::OnlineKontoField>& rows) {
  const std::string noStatement;
  Guard("mInsertRecordEmvOnlineKontoB1", noStatement, [&] {
    // sortNr restarts at 20 in each call, so the heading gets 20 and the six fields get 20, 40,
    // ..., 120.
    std::int32_t sortNr = 0;
    for (const auto& row : rows) {
      sortNr += 20;
      RecordData saData;
      // The values are SQL literals, so numbers go in bare and texts are wrapped in single quotes.
      // Every row targets EMV table 42, page 27 and filter 128.
      saData.Add("flEMVTable", "42");
      saData.Add("dlClientType", "7");
      saData.Add("dlPageKey", "27");
      saData.Add("dlFieldSortnr", std::to_string(sortNr));
      saData.Add("dlFilter", "128");
      saData.Add("dlListType", "0");
      saData.Add("dbEMV", bHeading ? "0" : "1");
      saData.Add("dbPflicht", bHeading ? "1" : "0");
      saData.Add("dcFieldname", "'" + row.fieldname + "'");
      saData.Add("dcCaption", "'" + row.caption + "'");
      saData.Add("dcTmpTblField", "'" + row.column + "'");
      // Each row is a separate gInsertRecordData call on the client fields table.
      Publics().gInsertRecordData(std::string(kClientFields), saData);
    }
  });
}

void CDBUpdate_System::mChangeDataBRFunktionB1() { RunBRFunktion(tables::BRFunktionB1()); }
void CDBUpdate_System::mChangeDataEMVTablesBearbStatusB1() { RunEmvTableRow(tables::EmvTableReweBearbSts()); }
void CDBUpdate_System::mChangeDataEMVClientFieldsBearbStsB1() { RunClientFieldTask(tables::ClientFieldsBearbStsB1()); }
void CDBUpdate_System::mChangeDataEMVClientFieldsWjB1() { RunClientFieldTask(tables::ClientFieldsWjB1()); }

void CDBUpdate_System::mChangeDataDokVGueltigkeitB1() {
  std::string statement;
  Guard("mChangeDataDokVGueltigkeitB1", statement, [&] {
    ReportStatus("tDokVGueltigkeit");
    // Install mode 1 only caps the open-ended rows at 2011 and stops. Any other mode deletes those
    // rows instead and may then add a new validity.
    if (plInstallMode() == 1) {
      statement = kDokVValidityInstallSql;
      DBU().gExecute(statement);
      return;
    }
    statement = kDokVValidityDeleteSql;
    DBU().gExecute(statement);
    statement = kDokVValidityCheckSql;
    // A bounded row left in place means the template already has its validity. Otherwise
    // gAddDokVValidity is called once through Publics().
    if (DBU().gbRecordExists(statement)) return;
    Publics().gAddDokVValidity(3513, 0, 2019, 2020, 1, {2}, {1}, 3520, 0, 0);
  });
}

void CDBUpdate_System::mINSERTApplikation_eNachrichten() { RunGuardedInsert(tables::ApplikationENachrichten()); }
void CDBUpdate_System::mINSERTDokumentvorlage_eNachrichten() {
  RunTemplateInsert(tables::DokumentvorlageENachrichten());
}

// ================================================================ build 2

void CDBUpdate_System::mChangeTabletEMVReweBankBuchungenB2() { RunColumnTask(tables::EmvReweBankBuchungenColumns()); }
void CDBUpdate_System::mChangeTabletOnlineKontoB2() { RunColumnTask(tables::OnlineKontoColumnsB2()); }
void CDBUpdate_System::mChangeDataEMVClientFieldsKasseB2() { RunClientFieldTask(tables::ClientFieldsKasseB2()); }
void CDBUpdate_System::mChangeDataEMVClientFieldsBankBuchungenB2() {
  RunClientFieldTask(tables::ClientFieldsBankBuchungenB2());
}

void CDBUpdate_System::mChangeLicenceMAPlanungB2() {
  std::string statement;
  Guard("mChangeLicenceMAPlanungB2", statement, [&] {
    // Each of the two deletes reports its own table before it runs.
    ReportStatus("Einstellungen");
    statement = kDeleteMAPlanungSql;
    DBU().gExecute(statement);
    statement.clear();
    ReportStatus("tIADokVorlagen");
    statement = kDeleteLicenceDefaultSql;
    DBU().gExecute(statement);
  });
}

// ================================================================ build 3

void CDBUpdate_System::mChangeTabletEMVBankB3() { RunColumnTask(tables::EmvBankColumnsB3()); }
void CDBUpdate_System::mChangeDataEMVClientFieldsBankB3() { RunClientFieldTask(tables::ClientFieldsBankB3()); }
void CDBUpdate_System::mChangeDataBRFunktionB3() { RunBRFunktion(tables::BRFunktionB3()); }

// ================================================================ builds 5, 6, 21

void CDBUpdate_System::mCHANGEDATA_LAT_ST_EG_HGB_Build5() {
  const std::string noStatement;
  Guard("mCHANGEDATA_LAT_ST_EG_HGB_Build5", noStatement, [&] { DBU().gExecute(std::string(kLatStHgbSql)); });
}

// The index is dropped and made again on every run; a missing one is no obstacle.
void CDBUpdate_System::mCHANGETABLE_Person_Kommunikation_B6() {
  const std::string noStatement;
  Guard("mCHANGETABLE_Person_Kommunikation_B6", noStatement, [&] {
    ReportStatus("Person_Kommunikation");
    // Drop and create use the same one-column list on Ps_Id, so the index created here is the one
    // that the next run drops.
    const std::vector<DBUIndexField> columns = {DBUIndexField{"Ps_Id", 0}};
    Tolerating({kErrDropMissing}, [&] { DBU().gDropIndex("Person_Kommunikation", columns, 0); });
    Tolerating({kErrDropMissing}, [&] { DBU().gCreateIndex("Person_Kommunikation", columns, 0); });
  });
}

void CDBUpdate_System::mINSERTDokumentvorlage_Unterlagen_B21() {
  RunTemplateInsert(tables::DokumentvorlageUnterlagenB21());
}

void CDBUpdate_System::mKorrUnterlageSteuern_B21() {
  std::string statement;
  // Unlike the Guard-based tasks, this one catches every exception itself. statement then holds
  // whichever of the two statements was running, and it goes to BS_gRaiseError together with the
  // method name and ClassName().
  try {
    ReportStatus("Dokumentvorlagen");
    // Both statements touch only application 1060 and register 7198; the key -1 row goes first,
    // then the key 9130 row is renamed.
    statement = kDeleteUnterlageKeyMinus1Sql;
    DBU().gExecute(statement);
    statement = kRenameUnterlageSql;
    DBU().gExecute(statement);
  } catch (...) {
    BS_gRaiseError("mKorrUnterlageSteuern_B21", ClassName(), statement);
  }
}

void CDBUpdate_System::mChangeDataBRFunktionB21() { RunBRFunktion(tables::BRFunktionB21()); }

}  // namespace xemy
