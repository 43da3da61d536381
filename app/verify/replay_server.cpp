#include "app/verify/replay_server.h"

#include <algorithm>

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

bool StartsWithInsert(const std::string& sql) {
  const auto text = sql.find_first_not_of(" \t\r\n");
  if (text == std::string::npos || sql.size() - text < 6) return false;
  std::string word = sql.substr(text, 6);
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word == "insert";
}

// Catalogue tables whose rows the release knows by a natural key. A task tests one row of its
// group (the first field of a client-field block) and writes the whole group when that one is
// missing: on a replay their checks are answered "not there", so that the task offers every row
// of the group, and a row goes in only when no row with its key is there. So a block that lost
// any of its rows gets back exactly those, and nothing twice.
struct NaturalKey {
  const char* table;  // plain
  std::vector<std::string> columns;
};
const std::vector<NaturalKey>& NaturalKeys() {
  static const std::vector<NaturalKey> keys = {
      {"temvclientfields", {"flemvtable", "dctmptblfield"}},
  };
  return keys;
}
const NaturalKey* NaturalKeyOf(const std::string& table) {
  for (const auto& k : NaturalKeys())
    if (table == k.table) return &k;
  return nullptr;
}

// The query that finds a row with the inserted row's key, or "" when the insert does not name
// every key column.
std::string KeyQuery(const InsertedRow& row, const NaturalKey& key) {
  std::string where;
  for (const auto& k : key.columns) {
    const auto it = std::find(row.columns.begin(), row.columns.end(), k);
    if (it == row.columns.end()) return std::string();
    const std::string& value = row.values[static_cast<std::size_t>(it - row.columns.begin())];
    where += (where.empty() ? "" : " AND ") + k + (value == "NULL" ? std::string(" IS NULL") : " = " + value);
  }
  return "SELECT 1 FROM " + row.name + " WHERE " + where;
}

}  // namespace

ReplayServer::ReplayServer(IUpdateServer& inner, std::function<WriteAt()> where, bool readTablesBefore)
    : inner_(inner), units_(dynamic_cast<IUnitOfWork*>(&inner)), where_(std::move(where)),
      readTablesBefore_(readTablesBefore) {}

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
        "WHERE o.name = N'" + procedure + "' AND o.schema_id = SCHEMA_ID(N'dbo')");
    it = procedureWrites_.emplace(procedure, ObjectsWritten(definition)).first;
  }
  const WrittenObjects writes = it->second;  // the map may grow below
  into.tables.insert(writes.tables.begin(), writes.tables.end());
  for (const auto& p : writes.procedures)
    if (p != procedure) AddProcedureWrites(p, into, depth + 1);
}

void ReplayServer::Writing(const std::string& call, WrittenObjects objects) {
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
  log_.Record(std::move(at), objects);
}

bool ReplayServer::gbRecordExists(const std::string& sSQL) {
  if (NaturalKeyOf(TableRead(sSQL))) return false;  // the task offers every row; gExecute keeps what is there
  return inner_.gbRecordExists(sSQL);
}

void ReplayServer::gExecute(const std::string& sSQL) {
  WrittenObjects objects = ObjectsWritten(sSQL);
  // The history row of a build: the replay records no build.
  if (objects.tables.size() == 1 && *objects.tables.begin() == kHistoryTable && StartsWithInsert(sSQL)) return;
  if (const auto row = SingleRowInsert(sSQL))
    if (const NaturalKey* key = NaturalKeyOf(row->table)) {
      const std::string query = KeyQuery(*row, *key);
      if (!query.empty() && inner_.gbRecordExists(query)) return;
    }
  Writing(Shown(sSQL), std::move(objects));
  inner_.gExecute(sSQL);
}

void ReplayServer::gCreateDbTable(const std::string& sTable, const std::string& sTableDescription,
                                  const std::vector<DBUField>& fields) {
  Writing("gCreateDbTable " + sTable, Table(sTable));
  inner_.gCreateDbTable(sTable, sTableDescription, fields);
}

// A task asks whether its first column is there and then adds all of its columns: of a group
// that lost another column, only what is missing goes in.
void ReplayServer::gAddColumns(const std::string& sTable, const std::vector<DBUField>& fields) {
  Writing("gAddColumns " + sTable, Table(sTable));
  std::vector<DBUField> missing;
  for (const auto& f : fields)
    if (!inner_.gbColumnExists(sTable, f.sName)) missing.push_back(f);
  if (!missing.empty()) inner_.gAddColumns(sTable, missing);
}

void ReplayServer::gCreateIndex(const std::string& sTable, const std::vector<DBUIndexField>& columns,
                                std::int32_t lIndexType) {
  Writing("gCreateIndex " + sTable, Table(sTable));
  inner_.gCreateIndex(sTable, columns, lIndexType);
}

void ReplayServer::gDropIndex(const std::string& sTable, const std::vector<DBUIndexField>& columns,
                              std::int32_t lIndexType) {
  Writing("gDropIndex " + sTable, Table(sTable));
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

void ReplayServer::gSetColumnSize(const std::string& sTable, const std::string& sColumn, std::int32_t lSize) {
  Writing("gSetColumnSize " + sTable + "." + sColumn, Table(sTable));
  inner_.gSetColumnSize(sTable, sColumn, lSize);
}

void ReplayServer::BeginUnit() {
  if (units_) units_->BeginUnit();
}
void ReplayServer::CommitUnit() {
  if (units_) units_->CommitUnit();
}
void ReplayServer::RollBackUnit() {
  if (units_) units_->RollBackUnit();
}
bool ReplayServer::RetryUnit(const DBUError& failure, int attempt) {
  return units_ && units_->RetryUnit(failure, attempt);
}

}  // namespace xemy::app
