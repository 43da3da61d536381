// The data behind CDBUpdate_System's tasks: table definitions, column sets, catalogue rows
// and template rows, kept as tables; the tasks are built from them by a few shapes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "module/areas/area_frame.h"
#include "host/publics.h"
#include "host/update_server.h"

namespace xemy::system_tables {

struct IndexDef {
  std::string column;
  std::int32_t type = kIndexPlain;
};

// gCreateForeignKey / gDropForeignKey arguments.
struct RelationDef {
  std::string parentTable;
  std::string childTable;
  std::string parentColumn;
  std::string childColumn;
  std::int32_t rule = 0;  // not passed when the relation is dropped
};

struct ColumnSize {
  std::string column;
  std::int32_t size = 0;
};

// A table created unless its first column exists; registration, indexes and relations are
// asserted on every run.
struct CreateTableTask {
  std::string name;
  std::string table;
  std::string description;
  std::string area;  // the catalogue area gRegisterTable files it under
  std::vector<DBUField> columns;
  std::vector<IndexDef> indexes;
  std::vector<RelationDef> relations;
  std::optional<RelationDef> dropRelationFirst;  // removed before anything else
  std::optional<ColumnSize> widenWhenPresent;    // applied instead of the creation
  std::vector<std::int32_t> tolerated;           // server numbers after which the next step runs
};

// tEMVTables row added unless the id is taken.
struct EmvTableRow {
  std::string name;
  std::string countSql;
  std::string insertSql;
};

// One client field: field name, directory column, caption; listtype set before this row
// when the block's rows differ in it.
struct ClientFieldRow {
  std::string fieldname;
  std::string column;
  std::string caption;
  std::optional<std::int32_t> listtype;
};

// A group of client fields written only when its check template is not catalogued yet.
struct ClientFieldBlock {
  std::int32_t idTempTable = 0;
  std::string checkTemplate;
  std::int32_t page = 0;
  std::int32_t listtype = 0;
  std::int32_t sortNr = 0;  // the number before the first row's
  std::vector<ClientFieldRow> rows;
};

struct ClientFieldTask {
  std::string name;
  std::int32_t manType = 0;
  std::int32_t filter = 0;
  std::vector<ClientFieldBlock> blocks;
};

// Online-account client field rows written directly: field name, caption, directory column.
struct OnlineKontoField {
  std::string fieldname;
  std::string caption;
  std::string column;
};

// A function catalogue entry.
struct BRFunktionEntry {
  std::string name;  // the task
  std::string id;
  std::string title;
  std::string aenderung;  // Rf_Aenderung
};

// Build 1, tables.
const CreateTableTask& OnlineKontoTable();
const CreateTableTask& EmvOnlKontenTable();
const CreateTableTask& BearbStatusTable();
const CreateTableTask& EmvReweBearbStsTable();
const ColumnTask& EmvReweKontenColumns();
const ColumnTask& EmvReweBuchungenColumns();
const ColumnTask& EmvReWeWJColumns();
const ColumnTask& EmvReWePJColumns();

// Build 1, data.
inline constexpr std::string_view kElsterDuplicatesSql =
    "SELECT cf.idClientFields, cf.dcTmpTblField FROM tEMVClientFields cf WHERE cf.flEMVTable = 32 AND EXISTS "
    "(SELECT cf1.idClientFields FROM tEMVClientFields cf1 WHERE cf1.flEMVTable = 32 AND cf.dcFieldname = "
    "cf1.dcFieldname AND cf.idClientFields <> cf1.idClientFields) ORDER BY cf.dcTmpTblField";
inline constexpr std::string_view kDeleteClientFieldSql = "DELETE FROM tEMVClientFields WHERE idClientFields = ";
const EmvTableRow& EmvTableOnlKonten();
const EmvTableRow& EmvTableReweBearbSts();
inline constexpr std::string_view kOnlineKontoCheckSql = "SELECT TOP 1 * FROM tEMVClientFields WHERE flEMVTable = 42";
const std::vector<OnlineKontoField>& OnlineKontoHeading();
const std::vector<OnlineKontoField>& OnlineKontoFields();
const std::vector<BRFunktionEntry>& BRFunktionB1();
const ClientFieldTask& ClientFieldsBearbStsB1();
const ClientFieldTask& ClientFieldsWjB1();
const GuardedInsert& ApplikationENachrichten();
const TemplateInsert& DokumentvorlageENachrichten();

// Build 2 to 21.
const ColumnTask& EmvReweBankBuchungenColumns();
const ColumnTask& OnlineKontoColumnsB2();
const ClientFieldTask& ClientFieldsKasseB2();
const ClientFieldTask& ClientFieldsBankBuchungenB2();
const ColumnTask& EmvBankColumnsB3();
const ClientFieldTask& ClientFieldsBankB3();
const std::vector<BRFunktionEntry>& BRFunktionB3();
const TemplateInsert& DokumentvorlageUnterlagenB21();
const std::vector<BRFunktionEntry>& BRFunktionB21();

// The twelve tEMVClientFields columns the client-field rows fill, in row order.
const std::vector<std::string>& ClientFieldColumns();

// A function catalogue entry as the guarded insert that writes it.
GuardedInsert BRFunktionInsert(const BRFunktionEntry& e);

}  // namespace xemy::system_tables
