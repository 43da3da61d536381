// What a statement of the update writes, read from its text: the tables its INSERT, UPDATE,
// DELETE, MERGE and TRUNCATE reach (an alias resolved through its FROM or JOIN), the procedures
// it calls, and every table or routine it creates, alters or drops. The text is read whole,
// strings included, so that dynamic SQL handed to sp_executesql counts as well; a name that is
// no table is passed over by whoever looks it up.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <optional>
#include <vector>

namespace xemy::app {

struct WrittenObjects {
  std::set<std::string> tables;      // data written (lower case, schema and brackets gone)
  std::set<std::string> procedures;  // called with EXEC
  std::set<std::string> defined;     // tables and routines created, altered or dropped; index targets
  bool Empty() const { return tables.empty() && procedures.empty() && defined.empty(); }
};

WrittenObjects ObjectsWritten(std::string_view sql);

// "[dbo].[Tab]" -> "tab".
std::string PlainName(std::string_view name);

// A single-row INSERT INTO t (c1, c2) VALUES (v1, v2) as the module writes it: the table and
// column names plain, each value as its SQL text (strings with their quotes). nullopt for any
// other statement, or when columns and values do not pair.
struct InsertedRow {
  std::string table;
  std::string name;  // as the statement writes it
  std::vector<std::string> columns;
  std::vector<std::string> values;
  std::vector<std::string> spelledColumns;  // as the statement writes them
  // The value of a column (plain name); nullptr when the insert does not name it.
  const std::string* ValueOf(const std::string& column) const;
  // The statement again, from its parts.
  std::string Sql() const;
};
std::optional<InsertedRow> SingleRowInsert(std::string_view sql);

// DROP INDEX [n] ON [dbo].[t] as one statement, or CREATE [UNIQUE] [NON]CLUSTERED INDEX [n] ON
// [dbo].[t] (c1 ASC, c2 DESC) WITH ...; nullopt for anything else.
struct IndexStatement {
  bool create = false;
  bool unique = false;
  std::string name;                  // lower case, brackets gone
  std::string table;                 // plain
  std::vector<std::string> columns;  // create: plain, " desc" after a descending one
};
std::optional<IndexStatement> IndexStatementOf(std::string_view sql);

// The table a query reads first (after its first FROM), plain; "" when there is none.
std::string TableRead(std::string_view sql);
// What a query selects first, plain ("*" for everything); "" when it is no SELECT.
std::string ColumnRead(std::string_view sql);

}  // namespace xemy::app
