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

// A table's columns as its rows are read: in table order, with identities and primary key.
struct TableShape {
  std::string spelledTable;          // as the server spells it
  std::vector<std::string> columns;  // lower case, in table order
  std::vector<std::string> spelled;  // the same as the server spells them
  std::set<std::string> identity;    // identity columns: their numbers depend on the run
  std::vector<std::string> key;      // primary key columns
};
// dbo's tables, lower case.
using TableShapes = std::map<std::string, TableShape>;

// The whole catalogue; with shapes, the shape of every table of dbo comes with it (so that
// reading a table's rows later needs no query of the catalogue of its own).
Catalogue ReadCatalogue(IUpdateServer& server, TableShapes* shapes = nullptr);

// The column's declared size in a catalogue value ("nvarchar(510,0,0) NULL" -> 510), when
// the value is a column's.
std::optional<long> ColumnSize(const std::string& value);

struct TableRows : TableShape {
  bool exists = false;
  std::vector<std::vector<DbCell>> rows;
};

// Every row of the table (dbo schema); exists false when there is no such table.
TableRows ReadTable(IUpdateServer& server, const std::string& table);
// Every row of a table whose shape is known (one query).
TableRows ReadRows(IUpdateServer& server, const TableShape& shape);
// The same rows again, read by the columns and key of an earlier read; a table that was not
// there then is read afresh.
TableRows ReadTableAgain(IUpdateServer& server, const std::string& table, const TableRows& earlier);

}  // namespace xemy::app
