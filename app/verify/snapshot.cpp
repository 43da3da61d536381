#include "app/verify/snapshot.h"

#include <cctype>
#include <cstdlib>

#include "platform/odbc/tsql_builder.h"

namespace xemy::app {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
std::string Cell(const DbCell& c) { return c.value_or(std::string()); }
std::string Bracketed(const std::string& name) { return tsql::Ident(name); }
std::string Quoted(const std::string& text) { return tsql::Text(text); }

// The suite's objects are dbo's: a table of the same name in another schema (an archive, a
// copy) is neither the release's nor a stand-in for it.
// Queries whose first column is the key and whose second its value. The columns' query also
// names table and column as the server spells them, the column's place and whether it is an
// identity, so that the shape of every table comes with the catalogue.
constexpr const char* kColumns =
    "SELECT N'column ' + t.name + N'.' + c.name, ty.name + N'(' + CAST(c.max_length AS nvarchar(10)) + N',' + "
    "CAST(c.precision AS nvarchar(10)) + N',' + CAST(c.scale AS nvarchar(10)) + N') ' + "
    "CASE WHEN c.is_nullable = 1 THEN N'NULL' ELSE N'NOT NULL' END + "
    "CASE WHEN c.is_identity = 1 THEN N' IDENTITY' ELSE N'' END, t.name, c.name, c.column_id, c.is_identity, SCHEMA_NAME(t.schema_id) "
    "FROM sys.tables t JOIN sys.columns c ON c.object_id = t.object_id "
    "JOIN sys.types ty ON ty.user_type_id = c.user_type_id WHERE t.schema_id = SCHEMA_ID(N'dbo')";
constexpr const char* kKeyedQueries[] = {
    "SELECT N'default ' + t.name + N'.' + c.name, d.definition FROM sys.default_constraints d "
    "JOIN sys.tables t ON t.object_id = d.parent_object_id "
    "JOIN sys.columns c ON c.object_id = d.parent_object_id AND c.column_id = d.parent_column_id "
    "WHERE t.schema_id = SCHEMA_ID(N'dbo')",
    "SELECT N'relation ' + OBJECT_NAME(fk.parent_object_id) + N'.' + cc.name + N' -> ' + "
    "OBJECT_NAME(fk.referenced_object_id) + N'.' + pc.name, fk.delete_referential_action_desc + N' ' + "
    "fk.update_referential_action_desc FROM sys.foreign_keys fk "
    "JOIN sys.foreign_key_columns fc ON fc.constraint_object_id = fk.object_id "
    "JOIN sys.columns cc ON cc.object_id = fc.parent_object_id AND cc.column_id = fc.parent_column_id "
    "JOIN sys.columns pc ON pc.object_id = fc.referenced_object_id AND pc.column_id = fc.referenced_column_id "
    "WHERE OBJECT_SCHEMA_NAME(fk.parent_object_id) = N'dbo' AND OBJECT_SCHEMA_NAME(fk.referenced_object_id) = N'dbo'",
    "SELECT N'routine ' + o.name, RTRIM(o.type) + N' ' + ISNULL(m.definition, N'') FROM sys.objects o "
    "LEFT JOIN sys.sql_modules m ON m.object_id = o.object_id WHERE o.type IN ('P', 'FN', 'IF', 'TF', 'V', 'TR') "
    "AND o.schema_id = SCHEMA_ID(N'dbo')",
};

// The columns of every table in their order, with their identities; shapes for dbo's tables.
void AddColumns(const RowSet& rows, Catalogue& out, TableShapes* shapes) {
  std::map<std::string, std::map<long, std::pair<std::string, bool>>> ordered;  // table -> place -> column
  for (const auto& r : rows.Rows()) {
    out[Lower(Cell(r.at(0)))] = Cell(r.at(1));
    if (!shapes || Lower(Cell(r.at(6))) != "dbo") continue;
    auto& shape = (*shapes)[Lower(Cell(r.at(2)))];
    shape.spelledTable = Cell(r.at(2));
    ordered[Lower(Cell(r.at(2)))][std::atol(Cell(r.at(4)).c_str())] = {Cell(r.at(3)), Cell(r.at(5)) == "1"};
  }
  for (const auto& [table, columns] : ordered) {
    TableShape& shape = (*shapes)[table];
    for (const auto& [place, column] : columns) {
      shape.spelled.push_back(column.first);
      shape.columns.push_back(Lower(column.first));
      if (column.second) shape.identity.insert(shape.columns.back());
    }
  }
}

// Indexes by their key columns: the names are the server's where it gave them. A table's
// primary key goes into its shape.
void AddIndexes(IUpdateServer& server, Catalogue& out, TableShapes* shapes) {
  const RowSet keys = server.gvGetRows(
      "SELECT t.name, i.index_id, CASE WHEN i.is_primary_key = 1 THEN N'primary key' WHEN i.is_unique = 1 THEN "
      "N'unique' ELSE N'index' END, c.name, ic.is_descending_key, SCHEMA_NAME(t.schema_id) FROM sys.tables t "
      "JOIN sys.indexes i ON i.object_id = t.object_id "
      "JOIN sys.index_columns ic ON ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0 "
      "JOIN sys.columns c ON c.object_id = ic.object_id AND c.column_id = ic.column_id "
      "WHERE t.schema_id = SCHEMA_ID(N'dbo') ORDER BY t.name, i.index_id, ic.key_ordinal");
  std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> indexes;
  for (const auto& r : keys.Rows()) {
    auto& [columns, kind] = indexes[{Lower(Cell(r.at(0))), Cell(r.at(1))}];
    columns += (columns.empty() ? "" : ",") + Lower(Cell(r.at(3))) + (Cell(r.at(4)) == "1" ? " desc" : "");
    kind = Cell(r.at(2));
    if (shapes && kind == "primary key" && Lower(Cell(r.at(5))) == "dbo") {
      const auto shape = shapes->find(Lower(Cell(r.at(0))));
      if (shape != shapes->end()) shape->second.key.push_back(Lower(Cell(r.at(3))));
    }
  }
  // Two indexes on the same columns: the stronger kind stands for both.
  for (const auto& [where, index] : indexes) {
    std::string& kind = out["index " + where.first + "(" + index.first + ")"];
    if (kind.empty() || kind == "index" || index.second == "primary key") kind = index.second;
  }
}

}  // namespace

Catalogue ReadCatalogue(IUpdateServer& server, TableShapes* shapes) {
  Catalogue out;
  AddColumns(server.gvGetRows(kColumns), out, shapes);
  for (const char* sql : kKeyedQueries) {
    const RowSet rows = server.gvGetRows(sql);
    for (const auto& r : rows.Rows()) out[Lower(Cell(r.at(0)))] = Cell(r.at(1));
  }
  AddIndexes(server, out, shapes);
  return out;
}

std::optional<long> ColumnSize(const std::string& value) {
  const auto open = value.find('(');
  const auto comma = value.find(',', open);
  if (open == std::string::npos || comma == std::string::npos) return std::nullopt;
  try {
    return std::stol(value.substr(open + 1, comma - open - 1));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

namespace {

std::string SelectAll(const std::string& table, const std::vector<std::string>& columns) {
  std::string list;
  for (const auto& c : columns) list += (list.empty() ? "" : ", ") + Bracketed(c);
  return "SELECT " + list + " FROM [dbo]." + Bracketed(table);
}

}  // namespace

TableRows ReadTable(IUpdateServer& server, const std::string& table) {
  TableShape t;
  const std::string id = "OBJECT_ID(" + Quoted("dbo." + Bracketed(table)) + ", N'U')";
  // Each column, whether it is an identity, and its place in the primary key (0: none).
  const RowSet columns = server.gvGetRows(
      "SELECT c.name, c.is_identity, ISNULL(k.key_ordinal, 0) FROM sys.columns c LEFT JOIN (SELECT ic.column_id, "
      "ic.key_ordinal FROM sys.indexes i JOIN sys.index_columns ic ON ic.object_id = i.object_id AND ic.index_id = "
      "i.index_id AND ic.key_ordinal > 0 WHERE i.is_primary_key = 1 AND i.object_id = " + id +
      ") k ON k.column_id = c.column_id WHERE c.object_id = " + id + " ORDER BY c.column_id");
  if (columns.Empty()) return TableRows{};
  std::map<long, std::string> key;
  for (const auto& c : columns.Rows()) {
    t.spelled.push_back(Cell(c.at(0)));
    t.columns.push_back(Lower(Cell(c.at(0))));
    if (Cell(c.at(1)) == "1") t.identity.insert(t.columns.back());
    if (const long ordinal = std::atol(Cell(c.at(2)).c_str()); ordinal > 0) key[ordinal] = t.columns.back();
  }
  for (const auto& [ordinal, column] : key) t.key.push_back(column);
  t.spelledTable = table;
  return ReadRows(server, t);
}

TableRows ReadRows(IUpdateServer& server, const TableShape& shape) {
  TableRows t;
  static_cast<TableShape&>(t) = shape;
  t.exists = true;
  t.rows = server.gvGetRows(SelectAll(shape.spelledTable, shape.spelled)).Rows();
  return t;
}

TableRows ReadTableAgain(IUpdateServer& server, const std::string& table, const TableRows& earlier) {
  if (!earlier.exists) return ReadTable(server, table);
  TableShape shape = earlier;
  shape.spelledTable = table;
  return ReadRows(server, shape);
}

}  // namespace xemy::app
