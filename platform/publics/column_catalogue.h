// The suite's column catalogue tSysQuorColumns keeps its own type codes (those of
// DBUField::lType) and declared text sizes. Both the helper library (gRegisterTable) and the
// ODBC update server (columns added by gAddColumns) fill it, from the same rows:
// INFORMATION_SCHEMA.COLUMNS keeps the names as they were created on every engine, where
// sys.columns may hand them back folded to lower case.
#pragma once

#include <string>
#include <string_view>

namespace xemy::catalogue {

// Over INFORMATION_SCHEMA.COLUMNS AS isc.
inline constexpr std::string_view kDataType =
    "CASE isc.DATA_TYPE WHEN N'int' THEN 4 WHEN N'smallint' THEN 2 WHEN N'bit' THEN 20 WHEN N'float' THEN 7 "
    "WHEN N'money' THEN 5 WHEN N'datetime' THEN 8 WHEN N'date' THEN 8 WHEN N'nvarchar' THEN 10 "
    "WHEN N'nchar' THEN 10 WHEN N'varchar' THEN 10 WHEN N'ntext' THEN 12 ELSE 0 END";
inline constexpr std::string_view kDataSize =
    "CASE WHEN isc.DATA_TYPE IN (N'nvarchar', N'nchar', N'varchar') AND isc.CHARACTER_MAXIMUM_LENGTH > 0 "
    "THEN isc.CHARACTER_MAXIMUM_LENGTH ELSE 0 END";

// Inserts the catalogue rows missing for the table's columns that columnFilter (an SQL
// condition on isc.COLUMN_NAME, or "1 = 1") admits, when the table is registered; tableText
// is the table name as an SQL text literal.
inline std::string InsertMissingColumns(std::string_view tableText, std::string_view columnFilter) {
  std::string s =
      "INSERT INTO [dbo].[tSysQuorColumns] (flTable, dcColumnName, dlDataType, dlDataSize) "
      "SELECT t.IDSysQuorTables, isc.COLUMN_NAME, ";
  s += kDataType;
  s += ", ";
  s += kDataSize;
  s += " FROM INFORMATION_SCHEMA.COLUMNS AS isc INNER JOIN [dbo].[tSysQuorTables] AS t ON t.dcTableName = ";
  s += tableText;
  s += " WHERE isc.TABLE_SCHEMA = N'dbo' AND isc.TABLE_NAME = ";
  s += tableText;
  s += " AND (";
  s += columnFilter;
  s += ") AND NOT EXISTS (SELECT 1 FROM [dbo].[tSysQuorColumns] AS q WHERE q.flTable = t.IDSysQuorTables AND "
       "q.dcColumnName = isc.COLUMN_NAME)";
  return s;
}

}  // namespace xemy::catalogue
