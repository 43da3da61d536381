#include "app/verify/replay_server.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "app/verify/release_line.h"
#include "platform/odbc/tsql_builder.h"

namespace xemy::app {

namespace {

constexpr std::size_t kShownStatement = 120;
constexpr const char* kHistoryTable = "tsysdbversionhistory";
constexpr int kProcedureDepth = 4;  // procedures calling procedures: deep enough for the release's

// The statement's first line that says something, shortened.
std::string Shown(const std::string& sql) {
  std::size_t from = 0;
  while (from < sql.size()) {
    const std::size_t end = std::min(sql.find('\n', from), sql.size());
    std::string line = sql.substr(from, end - from);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    const auto text = line.find_first_not_of(" \t");
    if (text != std::string::npos && line.compare(text, 2, "--") != 0) {
      line = line.substr(text);
      return line.size() > kShownStatement ? line.substr(0, kShownStatement) + "..." : line;
    }
    from = end + 1;
  }
  return std::string();
}

// The names a statement that changes a table's definition mentions (lower case): its columns
// among them. Long statements (routines) name no column worth crediting.
std::set<std::string> Mentioned(const std::string& sql, const WrittenObjects& objects) {
  std::set<std::string> out;
  if (objects.defined.empty() || sql.size() > 4000) return out;
  std::string word;
  for (char c : sql + " ") {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      if (!word.empty()) out.insert(word);
      word.clear();
    }
  }
  return out;
}

template <class Fields>
std::set<std::string> Named(const Fields& fields) {
  std::set<std::string> out;
  for (const auto& f : fields) out.insert(PlainName(f.sName));
  return out;
}

bool StartsWithInsert(const std::string& sql) {
  const auto text = sql.find_first_not_of(" \t\r\n");
  if (text == std::string::npos || sql.size() - text < 6) return false;
  std::string word = sql.substr(text, 6);
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word == "insert";
}

}  // namespace

// Tables whose rows the release knows by a natural key. A task tests one row of its group (the
// first field of a client-field block, the template of its assignments, the matter of its fee
// and activity rows) and writes the whole group only when that one is missing. On a replay such
// a test is answered "not there", so that the task offers every row of its group, and a row goes
// in only when no row with its key is there. A row the release gives a new number (a template, a
// matter) is not inserted again when its key is there: the number there stands in for the new
// one in the rows that refer to it, so that each of those is looked for one by one. So a group
// that lost any of its rows gets back exactly those, and nothing twice.
struct NaturalKey {
  const char* table;                 // plain
  std::vector<std::string> columns;  // the key
  // The test that is answered "not there": a query of the table selecting this ("*": every
  // query of the table; "": none).
  const char* test = "";
  // The column that holds the row's number, when the release numbers it; and the columns that
  // must match too for a row there to count as the release's own (another's row with the same
  // key stays as it is, and nothing is written for it).
  const char* number = "";
  std::vector<std::string> ownedBy = {};
  // Columns holding the number of a row of another such table: {column, table}.
  std::vector<std::pair<std::string, std::string>> refers = {};
};

namespace {

const std::vector<NaturalKey>& NaturalKeys() {
  static const std::vector<NaturalKey> keys = {
      {"temvclientfields", {"flemvtable", "dctmptblfield"}, "*"},
      {"dokumentvorlagen", {"app_id", "dokv_key"}, "dokv_id", "dokv_id"},
      {"tiadokvorlagen", {"fiia", "fidokv"}, "", "", {}, {{"fidokv", "dokumentvorlagen"}}},
      {"taktentypdv", {"flaktentyp", "fldokv"}, "", "", {}, {{"fldokv", "dokumentvorlagen"}}},
      {"angelegenheit_v4", {"ang_nr", "aufart_id"}, "ang_id", "ang_id", {"ang_name"}},
      {"angelegenheit_gebvo", {"gebv_id", "ang_id"}, "", "", {}, {{"ang_id", "angelegenheit_v4"}}},
      {"tangelegenheittaetigkeit", {"fiang", "fitat"}, "idangtat", "idangtat", {}, {{"fiang", "angelegenheit_v4"}}},
  };
  return keys;
}
const NaturalKey* NaturalKeyOf(const std::string& table) {
  for (const auto& k : NaturalKeys())
    if (table == k.table) return &k;
  return nullptr;
}

// The condition that finds a row with the inserted row's values in the columns, or "" when the
// insert does not name every one of them.
std::string Matching(const InsertedRow& row, const std::vector<std::string>& columns) {
  std::string where;
  for (const auto& k : columns) {
    const std::string* value = row.ValueOf(k);
    if (!value) return std::string();
    where += (where.empty() ? "" : " AND ") + k + (*value == "NULL" ? std::string(" IS NULL") : " = " + *value);
  }
  return where;
}

}  // namespace

ReplayServer::ReplayServer(IUpdateServer& inner, std::function<WriteAt()> where, bool readTablesBefore,
                           Classifier classify)
    : inner_(inner), units_(dynamic_cast<IUnitOfWork*>(&inner)), where_(std::move(where)),
      readTablesBefore_(readTablesBefore), classify_(classify ? std::move(classify) : Classifier(ClassifyWrite)) {}

void ReplayServer::Start(TableShapes tables) {
  if (readTablesBefore_) tablesAtStart_ = std::move(tables);
}

std::string ReplayServer::ServerName(const std::string& lower) const {
  const auto it = tablesAtStart_.find(lower);
  return it != tablesAtStart_.end() ? it->second.spelledTable : lower;
}

WrittenObjects ReplayServer::Table(const std::string& table) {
  WrittenObjects w;
  w.defined.insert(PlainName(table));
  return w;
}

void ReplayServer::ReadBefore(const std::string& table) {
  if (!readTablesBefore_ || before_.count(table)) return;
  const auto it = tablesAtStart_.find(table);
  // A table the replay creates was not there before it: all its rows are the release's.
  if (it == tablesAtStart_.end())
    before_[table] = TableRows{};
  else
    before_[table] = reshaped_.count(table) ? ReadTable(inner_, it->second.spelledTable) : ReadRows(inner_, it->second);
}

void ReplayServer::AddProcedureWrites(const std::string& procedure, WrittenObjects& into, int depth) {
  if (depth > kProcedureDepth) return;
  auto it = procedureWrites_.find(procedure);
  if (it == procedureWrites_.end()) {
    const std::string definition = inner_.gvGetValue(
        "SELECT m.definition FROM sys.sql_modules m JOIN sys.objects o ON o.object_id = m.object_id "
        "WHERE o.name = " + tsql::Text(procedure) + " AND o.schema_id = SCHEMA_ID(N'dbo')");
    it = procedureWrites_.emplace(procedure, ObjectsWritten(definition)).first;
  }
  const WrittenObjects writes = it->second;  // the map may grow below
  into.tables.insert(writes.tables.begin(), writes.tables.end());
  for (const auto& p : writes.procedures)
    if (p != procedure) AddProcedureWrites(p, into, depth + 1);
}

void ReplayServer::Writing(const std::string& call, WrittenObjects objects, const std::set<std::string>& columns) {
  SendHeldDrop();
  for (const auto& d : objects.defined) {
    procedureWrites_.erase(d);  // redefined: read it again when called
    reshaped_.insert(d);
  }
  if (readTablesBefore_) {
    for (const auto& p : objects.procedures) AddProcedureWrites(p, objects, 1);
    // Only the rows a statement writes; what it defines is the catalogue's to compare.
    for (const auto& t : objects.tables) ReadBefore(t);
  }
  WriteAt at = where_();
  at.statement = call;
  log_.Record(std::move(at), objects, columns);
}

bool ReplayServer::gbRecordExists(const std::string& sSQL) {
  // The task offers every row of its group; gExecute keeps what is there.
  if (const NaturalKey* key = NaturalKeyOf(TableRead(sSQL)))
    if (std::string(key->test) == "*" || (*key->test && ColumnRead(sSQL) == key->test)) return false;
  return inner_.gbRecordExists(sSQL);
}

// A row of a group: inserted only when no row with its key is there. The statement to send,
// or "" when nothing is to be sent.
std::string ReplayServer::GroupRow(const std::string& sql, InsertedRow row, const NaturalKey& key) {
  bool renumbered = false;
  for (const auto& [column, table] : key.refers) {
    const std::string* value = row.ValueOf(column);
    if (!value) continue;
    const auto it = renumbered_.find({table, *value});
    if (it == renumbered_.end()) continue;
    if (!it->second) return std::string();  // it refers to another's row: nothing for it
    const auto at = static_cast<std::size_t>(value - row.values.data());
    row.values[at] = *it->second;
    renumbered = true;
  }
  const std::string where = Matching(row, key.columns);
  if (where.empty()) return sql;
  if (!inner_.gbRecordExists("SELECT 1 FROM " + row.name + " WHERE " + where)) return renumbered ? row.Sql() : sql;
  // There: the number it would have had stands for the one there, if that row is the release's.
  if (const std::string* newNumber = *key.number ? row.ValueOf(key.number) : nullptr) {
    std::optional<std::string> there;
    const std::string owned = Matching(row, key.ownedBy);
    if (key.ownedBy.empty() || !owned.empty()) {
      const std::string value = inner_.gvGetValue("SELECT " + std::string(key.number) + " FROM " + row.name +
                                                  " WHERE " + where + (owned.empty() ? "" : " AND " + owned));
      if (!value.empty()) there = value;
    }
    renumbered_[{key.table, *newNumber}] = there;
  }
  return std::string();
}

std::string ReplayServer::ColumnSize(const std::string& table, const std::string& column) {
  return inner_.gvGetValue(
      "SELECT CASE WHEN c.max_length = -1 THEN -1 WHEN ty.name IN (N'nvarchar', N'nchar') THEN c.max_length / 2 "
      "ELSE c.max_length END FROM sys.columns c JOIN sys.types ty ON ty.user_type_id = c.system_type_id "
      "WHERE c.object_id = OBJECT_ID(" + tsql::ObjectRef(table) + ") AND c.name = " + tsql::Text(column));
}

// A size task asks the suite's column catalogue, which keeps the size the update set: a column
// narrowed by hand since does not show there. On the replay the column itself answers.
std::string ReplayServer::gvGetValue(const std::string& sSQL) {
  static const std::string kSizeQuestion = "tSysQuorColumns.dlDataSize";
  if (sSQL.find(kSizeQuestion) != std::string::npos) {
    const auto quotedAfter = [&](const std::string& marker) -> std::optional<std::string> {
      const auto at = sSQL.find(marker);
      if (at == std::string::npos) return std::nullopt;
      const auto from = at + marker.size(), to = sSQL.find('\'', from);
      if (to == std::string::npos) return std::nullopt;
      return sSQL.substr(from, to - from);
    };
    const auto table = quotedAfter("dcTableName = '"), column = quotedAfter("dcColumnName = '");
    if (table && column) return ColumnSize(*table, *column);
  }
  return inner_.gvGetValue(sSQL);
}

bool ReplayServer::SameIndexThere(const IndexStatement& create) {
  const RowSet rows = inner_.gvGetRows(
      "SELECT c.name, ic.is_descending_key, i.is_unique FROM sys.indexes i JOIN sys.index_columns ic ON ic.object_id = "
      "i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0 JOIN sys.columns c ON c.object_id = "
      "ic.object_id AND c.column_id = ic.column_id WHERE i.object_id = OBJECT_ID(" + tsql::ObjectRef(create.table) +
      ") AND i.name = " + tsql::Text(create.name) + " ORDER BY ic.key_ordinal");
  std::vector<std::string> there;
  bool unique = false;
  for (const auto& r : rows.Rows()) {
    if (r.size() < 3 || !r[0]) return false;
    there.push_back(PlainName(*r[0]) + (r[1].value_or("0") == "1" ? " desc" : ""));
    unique = r[2].value_or("0") == "1";
  }
  return !there.empty() && there == create.columns && unique == create.unique;
}

void ReplayServer::SendHeldDrop() {
  if (!heldDrop_) return;
  const std::string sql = std::move(heldDrop_->sql);
  heldDrop_.reset();
  const WrittenObjects objects = ObjectsWritten(sql);
  Writing(Shown(sql), objects, Mentioned(sql, objects));
  inner_.gExecute(sql);
}

void ReplayServer::gExecute(const std::string& sSQL) {
  std::string sql = sSQL;
  if (const auto index = IndexStatementOf(sql)) {
    if (!index->create) {
      SendHeldDrop();
      heldDrop_ = HeldDrop{*index, sql};
      return;
    }
    if (heldDrop_ && heldDrop_->drop.table == index->table && heldDrop_->drop.name == index->name &&
        SameIndexThere(*index)) {
      heldDrop_.reset();
      return;
    }
  }
  SendHeldDrop();
  // The history row of a build: the replay records no build.
  WrittenObjects objects = ObjectsWritten(sql);
  if (objects.tables.size() == 1 && *objects.tables.begin() == kHistoryTable && StartsWithInsert(sql)) return;
  // The office's rows are the office's: a conversion over them, or a write nobody has placed
  // on either side, does not run again.
  if (WritesRows(sql)) {
    const WriteAt at = where_();
    const auto skips = [&](const std::string& statement) {
      const DataWrite* line = classify_(at.build, statement);
      if (line && line->owner == DataWrite::Owner::kRelease) return false;
      WriteAt skipped = at;
      skipped.statement = Shown(statement);
      skipped_.push_back(SkippedWrite{std::move(skipped), line});
      return true;
    };
    // A batch of calls runs the release's calls among them, in their order.
    const std::vector<std::string> calls = CallsOf(sql);
    if (calls.size() > 1) {
      std::string kept;
      bool left = false;
      for (const auto& call : calls) {
        if (skips(call))
          left = true;
        else
          kept += call + "\n";
      }
      if (kept.empty()) return;
      if (left) {
        sql = kept;
        objects = ObjectsWritten(sql);
      }
    } else if (skips(sql)) {
      return;
    }
  }
  if (auto row = SingleRowInsert(sql))
    if (const NaturalKey* key = NaturalKeyOf(row->table)) {
      sql = GroupRow(sql, std::move(*row), *key);
      if (sql.empty()) return;
    }
  const std::set<std::string> mentioned = Mentioned(sql, objects);
  Writing(Shown(sql), std::move(objects), mentioned);
  inner_.gExecute(sql);
}

void ReplayServer::gCreateDbTable(const std::string& sTable, const std::string& sTableDescription,
                                  const std::vector<DBUField>& fields) {
  Writing("gCreateDbTable " + sTable, Table(sTable), Named(fields));
  inner_.gCreateDbTable(sTable, sTableDescription, fields);
}

bool ReplayServer::gbColumnExists(const std::string& sTable, const std::string& sColumn) {
  const std::string table = PlainName(sTable);
  const auto group = columnGroups_.find({table, PlainName(sColumn)});
  if (group == columnGroups_.end()) return inner_.gbColumnExists(sTable, sColumn);
  // A table as it was at the start, unchanged since, answers from its shape without a query.
  const auto shape = tablesAtStart_.find(table);
  const bool known = shape != tablesAtStart_.end() && !reshaped_.count(table);
  for (const auto& column : group->second) {
    const bool there = known ? std::count(shape->second.columns.begin(), shape->second.columns.end(),
                                          PlainName(column)) != 0
                             : inner_.gbColumnExists(sTable, column);
    if (!there) return false;
  }
  return true;
}

// A task asks whether its first column is there and then adds all of its columns: of a group
// that lost another column, only what is missing goes in.
void ReplayServer::gAddColumns(const std::string& sTable, const std::vector<DBUField>& fields) {
  Writing("gAddColumns " + sTable, Table(sTable), Named(fields));
  std::vector<DBUField> missing;
  for (const auto& f : fields)
    if (!inner_.gbColumnExists(sTable, f.sName)) missing.push_back(f);
  if (!missing.empty()) inner_.gAddColumns(sTable, missing);
}

void ReplayServer::gCreateIndex(const std::string& sTable, const std::vector<DBUIndexField>& columns,
                                std::int32_t lIndexType) {
  Writing("gCreateIndex " + sTable, Table(sTable), Named(columns));
  inner_.gCreateIndex(sTable, columns, lIndexType);
}

void ReplayServer::gDropIndex(const std::string& sTable, const std::vector<DBUIndexField>& columns,
                              std::int32_t lIndexType) {
  Writing("gDropIndex " + sTable, Table(sTable), Named(columns));
  inner_.gDropIndex(sTable, columns, lIndexType);
}

void ReplayServer::gCreateForeignKey(const std::string& sParentTable, const std::string& sChildTable,
                                     const std::string& sParentColumn, const std::string& sChildColumn,
                                     std::int32_t lRule) {
  WrittenObjects w = Table(sChildTable);
  w.defined.insert(PlainName(sParentTable));
  Writing("gCreateForeignKey " + sChildTable + " -> " + sParentTable, std::move(w));
  inner_.gCreateForeignKey(sParentTable, sChildTable, sParentColumn, sChildColumn, lRule);
}

void ReplayServer::gDropForeignKey(const std::string& sParentTable, const std::string& sChildTable,
                                   const std::string& sParentColumn, const std::string& sChildColumn) {
  WrittenObjects w = Table(sChildTable);
  w.defined.insert(PlainName(sParentTable));
  Writing("gDropForeignKey " + sChildTable + " -> " + sParentTable, std::move(w));
  inner_.gDropForeignKey(sParentTable, sChildTable, sParentColumn, sChildColumn);
}

// A column as wide as the release makes it, or wider, is left as it is: the replay only widens.
void ReplayServer::gSetColumnSize(const std::string& sTable, const std::string& sColumn, std::int32_t lSize) {
  const std::string size = ColumnSize(sTable, sColumn);
  if (!size.empty() && (size == "-1" || std::atol(size.c_str()) >= lSize)) return;
  Writing("gSetColumnSize " + sTable + "." + sColumn, Table(sTable), {PlainName(sColumn)});
  inner_.gSetColumnSize(sTable, sColumn, lSize);
}

void ReplayServer::BeginUnit() {
  if (units_) units_->BeginUnit();
}
void ReplayServer::CommitUnit() {
  SendHeldDrop();  // a drop the unit did not take back belongs to it
  if (units_) units_->CommitUnit();
}
void ReplayServer::RollBackUnit() {
  heldDrop_.reset();
  if (units_) units_->RollBackUnit();
}
bool ReplayServer::RetryUnit(const DBUError& failure, int attempt) {
  return units_ && units_->RetryUnit(failure, attempt);
}

}  // namespace xemy::app
