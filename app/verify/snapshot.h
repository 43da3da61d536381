// What verify compares: the database's catalogue (by names and columns, never by the names a
// server gives constraints and indexes of its own accord) and the rows of the tables the
// release writes. Both are read through the update server, inside the verify's transaction.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/update_server.h"

namespace xemy::app {

// One entry per object, keyed so that the same object has the same key on every engine:
//   "column t.c"       type(size,precision,scale) NULL|NOT NULL [IDENTITY]
//   "default t.c"      its definition
//   "index t(c1,c2)"   kind (primary key / unique / index), one per set of key columns
//   "relation a.x -> b.y"  delete and update rules
//   "routine p"        its type and definition
// Names in lower case: some engines hand catalogue names back that way.
using Catalogue = std::map<std::string, std::string>;
Catalogue ReadCatalogue(IUpdateServer& server);
// The same for the objects named only (tables and routines, lower case): a table's columns,
// defaults, indexes and relations either way, a routine's definition.
Catalogue ReadCatalogueOf(IUpdateServer& server, const std::set<std::string>& names);

// The column's declared size in a catalogue value ("nvarchar(510,0,0) NULL" -> 510), when
// the value is a column's.
std::optional<long> ColumnSize(const std::string& value);

struct TableRows {
  bool exists = false;
  std::vector<std::string> columns;  // lower case, in table order
  std::vector<std::string> spelled;  // the same as the server spells them
  std::set<std::string> identity;    // identity columns: their numbers depend on the run
  std::vector<std::string> key;      // primary key columns
  std::vector<std::vector<DbCell>> rows;
};

// Every row of the table (dbo schema); exists false when there is no such table.
TableRows ReadTable(IUpdateServer& server, const std::string& table);
// The same rows again, read by the columns and key of an earlier read (one query instead of
// three); a table that was not there then is read afresh.
TableRows ReadTableAgain(IUpdateServer& server, const std::string& table, const TableRows& earlier);

// The user tables of the database, lower case -> name as the server spells it.
std::map<std::string, std::string> UserTables(IUpdateServer& server);

}  // namespace xemy::app
