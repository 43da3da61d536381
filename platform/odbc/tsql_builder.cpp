/*
 * Builds the T-SQL text the driver sends to SQL Server or Babelfish: schema changes (tables,
 * columns, indexes, primary keys, foreign keys), version records, application locks and session
 * queries. Input that is rejected before any text is built raises DBUError. Names and literals
 * pass through Ident, Text, Table and ObjectRef, which double the closing bracket or quote, and
 * generated constraint names go through LimitName. Schema changes open with catalogue guards that
 * THROW a specific error number, so the rest of the batch runs only when they pass; CreateTable
 * and AddColumns wrap their steps in Transaction. Where the two engines differ, a Dialect argument
 * chooses the text.
 */
#include "platform/odbc/tsql_builder.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>

#include "host/dbu_error.h"
#include "platform/odbc/md5.h"
#include "platform/odbc/odbc_text.h"
#include "platform/publics/column_catalogue.h"

namespace xemy::tsql {

namespace {

using odbc::Trim;

// LimitName cuts 9 below this, leaving room for '_' plus eight hex digits.
constexpr std::size_t kMaxIdentifier = 128;

// Being [[noreturn]], it lets ColumnType's default case and DropIndex's last line end without
// returning a value.
[[noreturn]] void Invalid(std::string description) { throw DBUError(kErrInternal, "", std::move(description)); }

// Lowers each byte on its own; the cast to unsigned char keeps bytes above 127 out of
// std::tolower's undefined range.
std::string Lower(std::string_view s) {
  std::string r;
  for (char c : s) r += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Accepts an optional sign, digits and at most one dot, with at least one digit: '-1', '+2.5',
// '.5' and '3.' pass; '', '-', '.', '1e5' and '1.2.3' do not. DefaultExpression puts text that
// passes into SQL unquoted, so only this shape gets there.
bool IsNumber(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::size_t digits = 0, dots = 0;
  for (; i < s.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(s[i]))) ++digits;
    else if (s[i] == '.' && dots == 0) ++dots;
    else return false;
  }
  return digits > 0;
}

// A whitespace-only name is as empty as ''; what fills the message's gap, e.g. "der Spalte".
void RequireName(std::string_view name, std::string_view what) {
  if (Trim(name).empty()) Invalid(fmt::format("Der Name {} ist leer.", what));
}

// Keeps generated names within SQL Server's 128 characters, still distinct.
std::string LimitName(std::string name) {
  // A longer name keeps its first 119 bytes (fewer at a UTF-8 boundary) and gets '_' plus eight
  // hex digits, so the result is at most 119 + 1 + 8 = 128 bytes.
  if (name.size() <= kMaxIdentifier) return name;
  // The hash covers every byte of the untruncated name, so two long names sharing their first 119
  // bytes still get different suffixes unless their 32-bit hashes collide.
  std::uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  // If byte 119 is a continuation byte (10xxxxxx), cut moves back to that character's lead byte,
  // and substr(0, cut) then ends before the character instead of inside it.
  std::size_t cut = kMaxIdentifier - 9;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
  return fmt::format("{}_{:08x}", name.substr(0, cut), h);
}

// Both flag types become bit; only kTypeFlagDefault also gets 0 when no default is given.
bool IsBit(std::int32_t type) { return type == kTypeFlag || type == kTypeFlagDefault; }
// A key column of type Long counts up by itself.
bool IsIdentity(const DBUField& f) { return f.lAttributes == kAttrKey && f.lType == kTypeLong; }
// lAttributes is compared with ==, not as bits, so any value other than these two gives a nullable
// column.
bool IsNotNull(const DBUField& f) { return f.lAttributes == kAttrKey || f.lAttributes == kAttrNotNull; }

// State is always 1; the message goes through Text, so a quote in a table name inside it is
// doubled.
std::string Throw(std::int32_t number, std::string_view message) {
  return fmt::format("THROW {}, {}, 1;", number, Text(message));
}

// OBJECT_ID with N'U' finds user tables only, so a view of that name still raises
// kErrObjectMissingInDb. THROW outside a TRY ends the batch, so the text after this guard runs
// only when the table exists.
std::string TableMissingGuard(std::string_view table) {
  return fmt::format("IF OBJECT_ID({}, N'U') IS NULL\n    {}\n", ObjectRef(table),
                     Throw(kErrObjectMissingInDb, fmt::format("Die Tabelle {} existiert nicht.", Table(table))));
}

// COL_LENGTH is NULL both for a missing column and for a missing table.
std::string ColumnMissingGuard(std::string_view table, std::string_view column) {
  return fmt::format("IF COL_LENGTH({}, {}) IS NULL\n    {}\n", ObjectRef(table), Text(column),
                     Throw(kErrObjectMissingInDb,
                           fmt::format("Die Spalte {} fehlt in der Tabelle {}.", Ident(column), Table(table))));
}

// Without a column the description goes on the table; with one it goes one level down onto that
// column, always in schema dbo like Table().
std::string DescriptionProperty(std::string_view table, std::string_view column, std::string_view description) {
  std::string s = fmt::format(
      "EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = {}, @level0type = N'SCHEMA', "
      "@level0name = N'dbo', @level1type = N'TABLE', @level1name = {}",
      Text(description), Text(table));
  if (!column.empty()) s += fmt::format(", @level2type = N'COLUMN', @level2name = {}", Text(column));
  return s + ";";
}

// The whole change or nothing of it: a failed step rolls back and raises the original error.
// Inside a transaction of the caller (a trial run) the step works within a savepoint, so that
// its failure undoes the step alone and never ends the caller's transaction.
std::string Transaction(const std::string& body) {
  // @offen keeps @@TRANCOUNT from entry. With 0 the step begins and commits its own transaction;
  // with 1 or more it only sets savepoint xemy_schritt and leaves the commit to the caller.
  // Rolling back to the savepoint needs XACT_STATE() = 1; a doomed transaction (-1) is left for
  // the caller to roll back, and THROW re-raises in every case.
  return "DECLARE @offen int = @@TRANCOUNT;\n"
         "BEGIN TRY\n"
         "    IF @offen = 0\n        BEGIN TRANSACTION;\n    ELSE\n        SAVE TRANSACTION xemy_schritt;\n" +
         body +
         "    IF @offen = 0\n        COMMIT TRANSACTION;\n"
         "END TRY\nBEGIN CATCH\n"
         "    IF @offen = 0 AND @@TRANCOUNT > 0\n        ROLLBACK TRANSACTION;\n"
         "    ELSE IF @offen > 0 AND XACT_STATE() = 1\n        ROLLBACK TRANSACTION xemy_schritt;\n"
         "    THROW;\nEND CATCH;\n";
}

// 'text' without the N prefix: DBCC takes no Unicode literal on every engine.
std::string AnsiText(std::string_view text) {
  // Only the single quote is doubled, as in Text.
  std::string s = "'";
  for (char c : text) {
    s += c;
    if (c == '\'') s += '\'';
  }
  return s + "'";
}

// lSortOrder 0 gives ASC, any other value DESC: {A,0},{B,1} gives '[A] ASC, [B] DESC'. Without
// order the list is used in messages.
std::string ColumnList(const std::vector<DBUIndexField>& cols, bool withOrder) {
  std::string s;
  for (const auto& c : cols) {
    if (!s.empty()) s += ", ";
    s += Ident(c.sName);
    if (withOrder) s += c.lSortOrder == 0 ? " ASC" : " DESC";
  }
  return s;
}

// An index needs at least one column, and each column a non-blank name.
void RequireColumns(const std::vector<DBUIndexField>& cols) {
  if (cols.empty()) Invalid("Für den Index ist keine Spalte angegeben.");
  for (const auto& c : cols) RequireName(c.sName, "der Indexspalte");
}

// True for the index (object, index id) whose key columns are exactly cols, in this order.
std::string KeyColumnsAre(std::string_view objectId, std::string_view indexId, const std::vector<DBUIndexField>& cols) {
  // The count of key columns (key_ordinal > 0; included columns have 0) must equal cols.size(),
  // and each position k+1 must hold cols[k]. For [A, B]: count = 2 AND ordinal 1 is A AND ordinal
  // 2 is B, so [B, A] or [A, B, C] do not match.
  std::string s = fmt::format(
      "(SELECT COUNT(*) FROM sys.index_columns AS ic WHERE ic.object_id = {0} AND ic.index_id = {1} AND "
      "ic.key_ordinal > 0) = {2}",
      objectId, indexId, cols.size());
  for (std::size_t k = 0; k < cols.size(); ++k)
    s += fmt::format(
        " AND EXISTS (SELECT 1 FROM sys.index_columns AS ic INNER JOIN sys.columns AS c ON c.object_id = "
        "ic.object_id AND c.column_id = ic.column_id WHERE ic.object_id = {0} AND ic.index_id = {1} AND "
        "ic.key_ordinal = {2} AND c.name = {3})",
        objectId, indexId, k + 1, Text(cols[k].sName));
  return s;
}

// Type 0 means a plain (non-unique, non-constraint) index; it is recognised by its key columns,
// whatever its name, so that indexes of the customer's database count as well as ours.
std::string PlainIndexQuery(std::string_view table, const std::vector<DBUIndexField>& cols) {
  // Types 1 and 2 are clustered and nonclustered rowstore indexes; keys, unique constraints,
  // unique and hypothetical indexes are excluded. TOP (1) with ORDER BY index_id picks the lowest
  // id; PlainIndexNames replaces this exact prefix to list all matches.
  return fmt::format(
      "SELECT TOP (1) i.name FROM sys.indexes AS i WHERE i.object_id = OBJECT_ID({}) AND i.type IN (1, 2) AND "
      "i.is_primary_key = 0 AND i.is_unique_constraint = 0 AND i.is_unique = 0 AND i.is_hypothetical = 0 AND {} "
      "ORDER BY i.index_id",
      ObjectRef(table), KeyColumnsAre("i.object_id", "i.index_id", cols));
}

// The key's index is found as the table's primary-key index: Babelfish's unique_index_id is no
// index_id of sys.indexes. A table has one primary key at most, so nothing else can match.
std::string PrimaryKeyQuery(std::string_view table, const std::vector<DBUIndexField>& cols) {
  // Joined on is_primary_key rather than on the constraint's index id, so the column check runs
  // against the primary-key index itself.
  return fmt::format(
      "SELECT TOP (1) k.name FROM sys.key_constraints AS k INNER JOIN sys.indexes AS i ON i.object_id = "
      "k.parent_object_id AND i.is_primary_key = 1 WHERE k.parent_object_id = OBJECT_ID({}) AND k.type = N'PK' AND {}",
      ObjectRef(table), KeyColumnsAre("i.object_id", "i.index_id", cols));
}

// A relation is recognised by its tables and its one column pair, whatever its name.
std::string ForeignKeyQuery(std::string_view parent, std::string_view child, std::string_view parentColumn,
                            std::string_view childColumn) {
  // fk.parent_object_id is the table holding the key, which here is child, hence ObjectRef(child)
  // as {0}. The count of exactly one column pair keeps multi-column keys from matching.
  return fmt::format(
      "SELECT TOP (1) fk.name FROM sys.foreign_keys AS fk WHERE fk.parent_object_id = OBJECT_ID({0}) AND "
      "fk.referenced_object_id = OBJECT_ID({1}) AND (SELECT COUNT(*) FROM sys.foreign_key_columns AS fc WHERE "
      "fc.constraint_object_id = fk.object_id) = 1 AND EXISTS (SELECT 1 FROM sys.foreign_key_columns AS fc "
      "INNER JOIN sys.columns AS cc ON cc.object_id = fc.parent_object_id AND cc.column_id = fc.parent_column_id "
      "INNER JOIN sys.columns AS pc ON pc.object_id = fc.referenced_object_id AND pc.column_id = "
      "fc.referenced_column_id WHERE fc.constraint_object_id = fk.object_id AND cc.name = {2} AND pc.name = {3}) "
      "ORDER BY fk.object_id",
      ObjectRef(child), ObjectRef(parent), Text(childColumn), Text(parentColumn));
}

// An object found in the catalogue that then would not go: never "missing", which callers
// tolerate. The server's own number and message follow in the text.
// The batch declares @grund nvarchar(2048) once, before.
std::string FoundButNotDropped(std::string_view nameExpression, std::string_view indent) {
  // Runs inside a CATCH block, where ERROR_NUMBER and ERROR_MESSAGE still describe the failed
  // drop. The message is built in @grund first because THROW takes only a literal or a variable as
  // its message.
  return fmt::format(
      "{0}SET @grund = N'Das Objekt ' + {1} + N' ist vorhanden, ließ sich aber nicht löschen: Fehler ' + "
      "CAST(ERROR_NUMBER() AS nvarchar(12)) + N': ' + ERROR_MESSAGE();\n"
      "{0}THROW {2}, @grund, 1;\n",
      indent, nameExpression, kErrDropFailed);
}

// [name] with ']' doubled, built by hand: Babelfish's QUOTENAME doubles a quote inside the
// brackets too, and the doubled name then names no object.
std::string BracketName(std::string_view expression) {
  // For @name = a]b the expression yields [a]]b].
  return fmt::format("N'[' + REPLACE({}, N']', N']]') + N']'", expression);
}

// Drops every object that query names, one after the other; none at all is the caller's error.
std::string DropEach(const std::string& query, const std::string& dropPrefix, const std::string& dropSuffix,
                     std::string_view missingMessage) {
  // The query runs again after each drop, so the loop ends once nothing matches. A failed drop
  // throws through FoundButNotDropped, which ends the loop instead of trying the same name
  // forever. The drop goes through sp_executesql because the name is known only at run time.
  return fmt::format(
      "DECLARE @name sysname = ({0});\n"
      "IF @name IS NULL\n    {1}\n"
      "DECLARE @sql nvarchar(max), @grund nvarchar(2048);\n"
      "WHILE @name IS NOT NULL\nBEGIN\n"
      "    SET @sql = {2} + {4} + {3};\n"
      "    BEGIN TRY\n"
      "        EXEC sys.sp_executesql @sql;\n"
      "    END TRY\n"
      "    BEGIN CATCH\n"
      "{5}"
      "    END CATCH;\n"
      "    SET @name = ({0});\n"
      "END;\n",
      query, Throw(kErrDropMissing, missingMessage), Text(dropPrefix), Text(dropSuffix), BracketName("@name"),
      FoundButNotDropped(BracketName("@name"), "        "));
}

// Returns the text placed inside DEFAULT (...), or empty for no default constraint.
std::string DefaultExpression(const DBUField& f) {
  if (IsIdentity(f)) return {};  // an identity column takes no default
  std::string_view d = Trim(f.sDefault);
  // Without default text only kTypeFlagDefault gets one (0); every other column gets no
  // constraint.
  if (d.empty()) {
    if (f.lType == kTypeFlagDefault) return "0";
    return {};
  }
  // The words true/false and wahr/falsch count in any case; a number gives 0 only when it equals
  // zero: '2' gives 1, '0.0' gives 0.
  if (IsBit(f.lType)) {
    const std::string l = Lower(d);
    if (l == "true" || l == "wahr") return "1";
    if (l == "false" || l == "falsch") return "0";
    if (!IsNumber(d)) Invalid(fmt::format("Ungültiger Vorgabewert '{}' für die Spalte {}.", f.sDefault, f.sName));
    return std::stod(std::string(d)) == 0 ? "0" : "1";  // -1 (true of the suite) is stored as 1
  }
  // The trimmed text goes in as is, unquoted, after IsNumber has checked its shape.
  if (f.lType == kTypeLong || f.lType == kTypeAmount || f.lType == kTypeAccount) {
    if (!IsNumber(d)) Invalid(fmt::format("Ungültiger Vorgabewert '{}' für die Spalte {}.", f.sDefault, f.sName));
    return std::string(d);
  }
  // The three spellings of now become GETDATE(); any other text becomes an N'' literal for the
  // server to convert.
  if (f.lType == kTypeDateTime) {
    const std::string l = Lower(d);
    if (l == "getdate()" || l == "now()" || l == "date()") return "GETDATE()";
    return Text(d);
  }
  return Text(f.sDefault);  // text columns keep their default exactly, blanks included
}

}  // namespace

// Only ']' is doubled: a]b becomes [a]]b].
std::string Ident(std::string_view name) {
  std::string s = "[";
  for (char c : name) {
    s += c;
    if (c == ']') s += ']';
  }
  return s + "]";
}

// Quotes are doubled and other bytes copied as is: O'Neil becomes N'O''Neil'.
std::string Text(std::string_view text) {
  std::string s = "N'";
  for (char c : text) {
    s += c;
    if (c == '\'') s += '\'';
  }
  return s + "'";
}

// The schema is always dbo.
std::string Table(std::string_view table) { return "[dbo]." + Ident(table); }
// The quoted form for functions that take the name as a string, such as OBJECT_ID and COL_LENGTH:
// t becomes N'[dbo].[t]'.
std::string ObjectRef(std::string_view table) { return Text(Table(table)); }

// Table Kunde, column Name gives DF_Kunde_Name.
std::string DefaultName(std::string_view table, std::string_view column) {
  return LimitName(fmt::format("DF_{}_{}", table, column));
}
std::string PrimaryKeyName(std::string_view table) { return LimitName(fmt::format("PK_{}", table)); }
// Every column name is appended in order, so wide indexes reach LimitName: table t over A, B gives
// IX_t_A_B.
std::string IndexName(std::string_view table, const std::vector<DBUIndexField>& cols) {
  std::string n = fmt::format("IX_{}", table);
  for (const auto& c : cols) n += "_" + c.sName;
  return LimitName(n);
}
// The child table comes first: FK_child_parent_column.
std::string ForeignKeyName(std::string_view parent, std::string_view child, std::string_view childColumn) {
  return LimitName(fmt::format("FK_{}_{}_{}", child, parent, childColumn));
}

// Text and memo take nvarchar(n) for sizes 1 to 4000; a size of 0, a negative one or one above
// 4000 gives nvarchar(max).
std::string ColumnType(const DBUField& f) {
  switch (f.lType) {
    case kTypeFlag:
    case kTypeFlagDefault:
      return "bit";
    case kTypeLong:
      return "int";
    case kTypeAmount:
      return "money";
    case kTypeAccount:
      return "float";
    case kTypeDateTime:
      return "datetime";
    case kTypeText:
    case kTypeMemo:
      if (f.lSize >= 1 && f.lSize <= 4000) return fmt::format("nvarchar({})", f.lSize);
      return "nvarchar(max)";
    default:
      // Invalid throws, so the switch never falls out without a value.
      Invalid(fmt::format("Unbekannter Spaltentyp {} für die Spalte {}.", f.lType, f.sName));
  }
}

// The order is name, type, IDENTITY, nullability, default: a key Long column ID gives '[ID] int
// IDENTITY(1,1) NOT NULL'.
std::string ColumnDefinition(std::string_view table, const DBUField& f) {
  RequireName(f.sName, "der Spalte");
  std::string s = Ident(f.sName) + " " + ColumnType(f);
  if (IsIdentity(f)) s += " IDENTITY(1,1)";
  const bool notNull = IsNotNull(f);
  s += notNull ? " NOT NULL" : " NULL";
  const std::string def = DefaultExpression(f);
  if (!def.empty()) s += fmt::format(" CONSTRAINT {} DEFAULT ({})", Ident(DefaultName(table, f.sName)), def);
  return s;
}

// Returns one row: 1 when the column exists, 0 when it or the table is missing.
std::string ColumnExists(std::string_view table, std::string_view column) {
  return fmt::format("SELECT CASE WHEN COL_LENGTH({}, {}) IS NULL THEN 0 ELSE 1 END;", ObjectRef(table), Text(column));
}

// An empty table gives 0 through ISNULL.
std::string MaxId(std::string_view table, std::string_view idColumn) {
  return fmt::format("SELECT ISNULL(MAX({}), 0) FROM {};", Ident(idColumn), Table(table));
}

// The name is checked before the dialect rule, so an empty name fails the same on both engines.
std::string RefreshTable(std::string_view table, Dialect dialect) {
  RequireName(table, "der Tabelle");
  // Babelfish reads the text of DBCC's table name without undoing a doubled quote or bracket,
  // so it would look for another table; such a name it is not given at all.
  if (dialect == Dialect::kBabelfish && table.find_first_of("'\"]") != std::string_view::npos)
    Invalid(fmt::format("Babelfish kann die Identitätsspalte der Tabelle {} nicht nachführen: DBCC CHECKIDENT nimmt dort "
                        "keinen Tabellennamen mit ', \" oder ].",
                        Table(table)));
  // CHECKIDENT raises an error on a table without an identity column, so it runs only when
  // sys.identity_columns lists one. The name is passed as an ANSI literal of [dbo].[t].
  return TableMissingGuard(table) +
         fmt::format("IF EXISTS (SELECT 1 FROM sys.identity_columns WHERE object_id = OBJECT_ID({0}))\n"
                     "    DBCC CHECKIDENT ({1}) WITH NO_INFOMSGS;\n",
                     ObjectRef(table), AnsiText(Table(table)));
}

// The existence check stands outside Transaction and uses OBJECT_ID without a type, so any object
// of that name, not only a table, stops the creation.
std::string CreateTable(std::string_view table, std::string_view description, const std::vector<DBUField>& fields) {
  RequireName(table, "der Tabelle");
  if (fields.empty()) Invalid(fmt::format("Für die Tabelle {} ist keine Spalte angegeben.", table));
  std::string body = fmt::format("    CREATE TABLE {} (\n", Table(table));
  for (std::size_t i = 0; i < fields.size(); ++i)
    body += "        " + ColumnDefinition(table, fields[i]) + (i + 1 < fields.size() ? ",\n" : "\n");
  body += "    );\n";
  // An empty description sets no property; the same holds per column below.
  if (!description.empty()) body += "    " + DescriptionProperty(table, "", description) + "\n";
  for (const auto& f : fields)
    if (!f.sDescription.empty()) body += "    " + DescriptionProperty(table, f.sName, f.sDescription) + "\n";
  return fmt::format("IF OBJECT_ID({}) IS NOT NULL\n    {}\n", ObjectRef(table),
                     Throw(kErrTableExists, fmt::format("Die Tabelle {} existiert bereits.", Table(table)))) +
         Transaction(body);
}

// Each column is added only when missing; every added column, its fill and its description share
// one Transaction, so a failure undoes all of them.
std::string AddColumns(std::string_view table, const std::vector<DBUField>& fields) {
  RequireName(table, "der Tabelle");
  if (fields.empty()) Invalid(fmt::format("Für die Tabelle {} ist keine Spalte angegeben.", table));
  std::string body;
  std::string names;
  for (const auto& f : fields) {
    body += fmt::format("    IF COL_LENGTH({}, {}) IS NULL\n    BEGIN\n", ObjectRef(table), Text(f.sName));
    body += fmt::format("        ALTER TABLE {} ADD {};\n", Table(table), ColumnDefinition(table, f));
    // Rows already in the table get the default too, not NULL. The column is new to this
    // batch, so the update is compiled on its own.
    const std::string def = DefaultExpression(f);
    const bool notNull = IsNotNull(f);
    // ALTER TABLE ADD fills existing rows with the default only for a NOT NULL column; a nullable
    // one would be left NULL, so only those need this update.
    if (!def.empty() && !notNull)
      body += fmt::format("        EXEC sys.sp_executesql {};\n",
                          Text(fmt::format("UPDATE {0} SET {1} = {2} WHERE {1} IS NULL;", Table(table),
                                           Ident(f.sName), def)));
    if (!f.sDescription.empty()) body += "        " + DescriptionProperty(table, f.sName, f.sDescription) + "\n";
    // @neu counts added columns; @vorhanden collects ', [name]' for each existing one, and STUFF
    // later drops the leading two characters: A and B give '[A], [B]'.
    body += fmt::format("        SET @neu = @neu + 1;\n    END\n    ELSE\n        SET @vorhanden = @vorhanden + {};\n",
                        Text(", " + Ident(f.sName)));
    // Quoted names for the IN list that limits the catalogue insert to this call's columns.
    names += (names.empty() ? "" : ", ") + Text(f.sName);
  }
  // The suite's column catalogue learns of the new columns when it lists the table.
  body += fmt::format(
      "    IF @neu > 0 AND OBJECT_ID(N'[dbo].[tSysQuorColumns]', N'U') IS NOT NULL AND "
      "OBJECT_ID(N'[dbo].[tSysQuorTables]', N'U') IS NOT NULL\n        EXEC sys.sp_executesql {};\n",
      Text(catalogue::InsertMissingColumns(Text(table), fmt::format("isc.COLUMN_NAME IN ({})", names)) +
           " ORDER BY isc.ORDINAL_POSITION;"));
  // Columns already there do not keep the others from being added; the caller still learns of
  // them through 50500 once the rest is in place.
  return TableMissingGuard(table) + "DECLARE @vorhanden nvarchar(max) = N'', @neu int = 0;\n" + Transaction(body) +
         fmt::format("IF @vorhanden <> N''\nBEGIN\n"
                     "    DECLARE @meldung nvarchar(2048) = {} + STUFF(@vorhanden, 1, 2, N'') + N'.';\n"
                     "    THROW {}, @meldung, 1;\nEND;\n",
                     Text(fmt::format("Spalte bereits vorhanden in der Tabelle {}: ", Table(table))),
                     kErrColumnExists);
}

// A size above 4000 means nvarchar(max)/varchar(max), whose max_length is -1. Otherwise max_length
// counts bytes, so n-types are compared with twice the size: 50 on nvarchar gives 100, on varchar
// 50. The ALTER runs only when the length differs, while the catalogue update runs either way.
std::string SetColumnSize(std::string_view table, std::string_view column, std::int32_t size, Dialect dialect) {
  RequireName(table, "der Tabelle");
  RequireName(column, "der Spalte");
  if (size < 1) Invalid(fmt::format("Ungültige Spaltengröße {} für die Spalte {}.", size, column));
  // The kind of text type is read from the column itself, so varchar stays varchar and nchar stays
  // nchar.
  const bool max = size > 4000;
  const std::string length = max ? "(max)" : fmt::format("({})", size);
  const std::string target = max ? "-1" : fmt::format("CASE WHEN @typ IN (N'nvarchar', N'nchar') THEN {} ELSE {} END",
                                                      2 * size, size);
  return fmt::format(
      "DECLARE @typ sysname, @nullbar bit, @laenge smallint, @sortierung sysname;\n"
      "SELECT @typ = t.name, @nullbar = c.is_nullable, @laenge = c.max_length, @sortierung = c.collation_name\n"
      "FROM sys.columns AS c INNER JOIN sys.types AS t ON t.user_type_id = c.system_type_id\n"
      "WHERE c.object_id = OBJECT_ID({0}) AND c.name = {1};\n"
      "IF @typ IS NULL\n    {2}\n"
      "IF @typ NOT IN (N'nvarchar', N'varchar', N'nchar', N'char')\n    {3}\n"
      "IF @laenge <> {4}\nBEGIN\n"
      "    DECLARE @sql nvarchar(max) = {5} + @typ + N'{6}'{9};\n"
      "    EXEC sys.sp_executesql @sql;\nEND;\n"
      "IF OBJECT_ID(N'[dbo].[tSysQuorColumns]', N'U') IS NOT NULL AND OBJECT_ID(N'[dbo].[tSysQuorTables]', N'U') IS NOT NULL\n"
      "    UPDATE qc SET qc.dlDataSize = {7} FROM [dbo].[tSysQuorColumns] AS qc INNER JOIN [dbo].[tSysQuorTables] AS qt "
      "ON qt.IDSysQuorTables = qc.flTable WHERE qt.dcTableName = {8} AND qc.dcColumnName = {1} AND "
      "(qc.dlDataSize IS NULL OR qc.dlDataSize <> {7});\n",
      ObjectRef(table), Text(column),
      Throw(kErrObjectMissingInDb, fmt::format("Die Spalte {} fehlt in der Tabelle {}.", Ident(column), Table(table))),
      Throw(kErrNotTextColumn,
            fmt::format("Die Spalte {} der Tabelle {} ist keine Textspalte.", Ident(column), Table(table))),
      target, Text(fmt::format("ALTER TABLE {} ALTER COLUMN {} ", Table(table), Ident(column))), length, size,
      Text(table),
      // SQL Server would make the column nullable and take the database's collation unless
      // told; Babelfish refuses both clauses and keeps the nullability by itself.
      dialect == Dialect::kBabelfish
          ? std::string(" + N';'")
          : std::string(" + N' COLLATE ' + @sortierung + CASE WHEN @nullbar = 1 THEN N' NULL;' ELSE N' NOT NULL;' END"));
}

// Every column is guarded before the index exists check, so a missing column reports
// kErrObjectMissingInDb rather than a failed CREATE. A primary key is refused when the table has
// any, whatever its columns.
std::string CreateIndex(std::string_view table, const std::vector<DBUIndexField>& cols, std::int32_t type) {
  RequireName(table, "der Tabelle");
  RequireColumns(cols);
  if (type != kIndexPlain && type != kIndexPrimaryKey) Invalid(fmt::format("Unbekannter Indextyp {}.", type));
  std::string s = TableMissingGuard(table);
  for (const auto& c : cols) s += ColumnMissingGuard(table, c.sName);
  if (type == kIndexPrimaryKey) {
    s += fmt::format(
        "IF EXISTS (SELECT 1 FROM sys.key_constraints AS k WHERE k.parent_object_id = OBJECT_ID({}) AND k.type = N'PK')\n"
        "    {}\n"
        "ALTER TABLE {} ADD CONSTRAINT {} PRIMARY KEY ({});\n",
        ObjectRef(table),
        Throw(kErrCreateExists, fmt::format("Die Tabelle {} hat bereits einen Primärschlüssel.", Table(table))),
        Table(table), Ident(PrimaryKeyName(table)), ColumnList(cols, true));
  } else {
    s += fmt::format(
        "IF EXISTS ({})\n    {}\n"
        "CREATE NONCLUSTERED INDEX {} ON {} ({});\n",
        PlainIndexQuery(table, cols),
        Throw(kErrCreateExists, fmt::format("Ein Index über ({}) existiert bereits in der Tabelle {}.",
                                              ColumnList(cols, false), Table(table))),
        Ident(IndexName(table, cols)), Table(table), ColumnList(cols, true));
  }
  return s;
}

// Both kinds are found by columns, not by name, so a primary key or index under another name is
// dropped too.
std::string DropIndex(std::string_view table, const std::vector<DBUIndexField>& cols, std::int32_t type) {
  RequireName(table, "der Tabelle");
  RequireColumns(cols);
  if (type == kIndexPrimaryKey)
    return DropEach(PrimaryKeyQuery(table, cols), fmt::format("ALTER TABLE {} DROP CONSTRAINT ", Table(table)), ";",
                    fmt::format("Die Tabelle {} hat keinen Primärschlüssel über ({}).", Table(table),
                                ColumnList(cols, false)));
  if (type == kIndexPlain)
    return DropEach(PlainIndexQuery(table, cols), "DROP INDEX ", fmt::format(" ON {};", Table(table)),
                    fmt::format("Die Tabelle {} hat keinen Index über ({}).", Table(table), ColumnList(cols, false)));
  Invalid(fmt::format("Unbekannter Indextyp {}.", type));
}

// Relies on PlainIndexQuery's text beginning with exactly this prefix; the replace drops TOP (1)
// so every matching index is listed.
std::string PlainIndexNames(std::string_view table, const std::vector<DBUIndexField>& cols) {
  RequireName(table, "der Tabelle");
  RequireColumns(cols);
  std::string q = PlainIndexQuery(table, cols);
  q.replace(0, std::string_view("SELECT TOP (1) i.name").size(), "SELECT i.name");
  return q + ";";
}

namespace {

// The name Babelfish gives an index created as `name` on `table` (lower case): name + table +
// md5(name), and where that is longer than 63 characters, its first 31 followed by its md5.
std::string BabelfishIndexName(std::string_view name, std::string_view table) {
  // Example: name IX_A, table T gives 'ix_at' plus the 32 hex digits of md5('ix_a'), 37
  // characters, which fits in 63 and is returned whole.
  const std::string n = Lower(name);
  const std::string full = n + Lower(table) + odbc::Md5Hex(n);
  if (full.size() <= 63) return full;
  return full.substr(0, 31) + odbc::Md5Hex(full);
}

}  // namespace

// Reverses BabelfishIndexName: each candidate is confirmed by building its name again, so a wrong
// guess never counts. The names in known come from KnownIndexNames.
std::optional<std::string> BabelfishCreatedIndexName(std::string_view listed, std::string_view table,
                                                     const std::vector<std::string>& known) {
  const std::string l = Lower(listed);
  const std::string t = Lower(table);
  std::vector<std::string> candidates = known;
  // Short form: the whole table name and the hash follow the created name.
  if (l.size() > 32 + t.size()) candidates.push_back(l.substr(0, l.size() - 32 - t.size()));
  // Long form: the first 31 characters are the created name and the start of the table's.
  if (l.size() == 63) {
    const std::string head = l.substr(0, 31);
    // Each k tries whether the head ends with the table's first k characters; the part before them
    // is a candidate created name.
    for (std::size_t k = 1; k <= std::min<std::size_t>(t.size(), 30); ++k)
      if (head.compare(31 - k, k, t, 0, k) == 0) candidates.push_back(head.substr(0, 31 - k));
  }
  for (const auto& c : candidates)
    if (!c.empty() && BabelfishIndexName(c, table) == l) return c;
  return std::nullopt;
}

// When either catalogue table is missing the batch returns no result set.
std::string KnownIndexNames(std::string_view table) {
  return fmt::format(
      "IF OBJECT_ID(N'[dbo].[tSysQuorIndexes]', N'U') IS NOT NULL AND OBJECT_ID(N'[dbo].[tSysQuorTables]', N'U') IS "
      "NOT NULL\n"
      "    SELECT DISTINCT qi.dcIndexName FROM [dbo].[tSysQuorIndexes] AS qi INNER JOIN [dbo].[tSysQuorTables] AS qt "
      "ON qt.IDSysQuorTables = qi.flTable WHERE qt.dcTableName = {};\n",
      Text(table));
}

// Each name is dropped in its own TRY; a failure throws through FoundButNotDropped, so names after
// it are not tried. With no names the batch is only the THROW.
std::string DropIndexesNamed(std::string_view table, const std::vector<std::string>& names,
                             const std::vector<DBUIndexField>& cols) {
  if (names.empty())
    return Throw(kErrDropMissing,
                 fmt::format("Die Tabelle {} hat keinen Index über ({}).", Table(table), ColumnList(cols, false))) +
           "\n";
  std::string s = "DECLARE @grund nvarchar(2048);\n";
  for (const auto& n : names)
    s += fmt::format("BEGIN TRY\n    DROP INDEX {} ON {};\nEND TRY\nBEGIN CATCH\n{}END CATCH;\n", Ident(n), Table(table),
                     FoundButNotDropped(Text(Ident(n)), "    "));
  return s;
}

// Rule 4 or 0 gives ON DELETE NO ACTION, -1 gives SET NULL; any other value is refused before any
// text is built.
std::string CreateForeignKey(std::string_view parent, std::string_view child, std::string_view parentColumn,
                             std::string_view childColumn, std::int32_t rule) {
  RequireName(parent, "der Haupttabelle");
  RequireName(child, "der Detailtabelle");
  RequireName(parentColumn, "der Spalte der Haupttabelle");
  RequireName(childColumn, "der Spalte der Detailtabelle");
  std::string onDelete;
  if (rule == 4 || rule == 0) onDelete = "NO ACTION";
  else if (rule == -1) onDelete = "SET NULL";
  else Invalid(fmt::format("Unbekannte Beziehungsregel {}.", rule));
  return TableMissingGuard(child) + TableMissingGuard(parent) + ColumnMissingGuard(child, childColumn) +
         ColumnMissingGuard(parent, parentColumn) +
         fmt::format("IF EXISTS ({})\n    {}\n", ForeignKeyQuery(parent, child, parentColumn, childColumn),
                     Throw(kErrCreateExists,
                           fmt::format("Die Beziehung {}.{} -> {}.{} existiert bereits.", Table(child),
                                       Ident(childColumn), Table(parent), Ident(parentColumn)))) +
         fmt::format("ALTER TABLE {} ADD CONSTRAINT {} FOREIGN KEY ({}) REFERENCES {} ({}) ON DELETE {};\n",
                     Table(child), Ident(ForeignKeyName(parent, child, childColumn)), Ident(childColumn),
                     Table(parent), Ident(parentColumn), onDelete);
}

// Only the table names are checked; the columns reach SQL only through Text and Ident.
std::string DropForeignKey(std::string_view parent, std::string_view child, std::string_view parentColumn,
                           std::string_view childColumn) {
  RequireName(parent, "der Haupttabelle");
  RequireName(child, "der Detailtabelle");
  return DropEach(ForeignKeyQuery(parent, child, parentColumn, childColumn),
                  fmt::format("ALTER TABLE {} DROP CONSTRAINT ", Table(child)), ";",
                  fmt::format("Die Beziehung {}.{} -> {}.{} existiert nicht.", Table(child), Ident(childColumn),
                              Table(parent), Ident(parentColumn)));
}

// Reads exactly three dot-separated parts of one to six digits each: '1.2.3' gives 10203,
// '10.5.12' gives 100512.
std::int32_t VersionNumber(std::string_view text) {
  std::string_view t = Trim(text);
  std::int64_t parts[3] = {0, 0, 0};
  int n = 0;
  std::size_t digits = 0;
  for (char c : t) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      // A seventh digit stops the scan; the range check below then fails, since a six-digit part
      // is never below 100 or 21474.
      if (++digits > 6) break;
      parts[n] = parts[n] * 10 + (c - '0');
    } else if (c == '.' && digits > 0 && n < 2) {
      ++n;
      digits = 0;
    } else {
      digits = 0;
      n = 3;
      break;
    }
  }
  // The minor and patch parts stay below 100 so each keeps its own two decimal places in the
  // number.
  const bool ok = digits > 0 && n == 2 && parts[1] < 100 && parts[2] < 100 && parts[0] < 21474;
  if (!ok) throw DBUError(kErrTypeMismatch, "", fmt::format("Ungültige Versionsangabe '{}'.", text));
  return static_cast<std::int32_t>(parts[0] * 10000 + parts[1] * 100 + parts[2]);
}

// The version is checked before any SQL is built; the stored text is the trimmed one.
std::string SetDBVersion(std::string_view versionText, std::string_view kind) {
  const std::int32_t v = VersionNumber(versionText);
  const std::string t = Text(Trim(versionText));
  // The update runs first; @@ROWCOUNT = 0 means no row of that kind exists yet, and only then is
  // one inserted.
  return fmt::format(
      "UPDATE [dbo].[tSysDBVersion] SET [dcVersion] = {0}, [dlVersion] = {1}, [ddtChanged] = GETDATE() "
      "WHERE [dcKind] = {2};\n"
      "IF @@ROWCOUNT = 0\n"
      "    INSERT INTO [dbo].[tSysDBVersion] ([dcKind], [dcVersion], [dlVersion]) VALUES ({2}, {0}, {1});\n",
      t, v, Text(kind));
}

std::string GetDBVersion(std::string_view kind) {
  return fmt::format("SELECT [dcVersion] FROM [dbo].[tSysDBVersion] WHERE [dcKind] = {};", Text(kind));
}

// Fixed SET options for the session, sent as one batch.
std::string SessionSettings() {
  return "SET ANSI_NULLS ON;\nSET ANSI_PADDING ON;\nSET ANSI_WARNINGS ON;\nSET ARITHABORT ON;\n"
         "SET CONCAT_NULL_YIELDS_NULL ON;\nSET QUOTED_IDENTIFIER ON;\nSET NUMERIC_ROUNDABORT OFF;\n";
}

// On SQL Server the property is unknown and the cast gives NULL.
std::string BabelfishProbe() { return "SELECT CAST(SERVERPROPERTY(N'Babelfish') AS nvarchar(20));"; }

namespace {

// The lock belongs to the database: SQL Server scopes application locks to it by itself,
// Babelfish shares them across all its databases. DB_NAME() is read on the server, so no
// database name is ever quoted here.
std::string DeclareLockName(std::string_view base) {
  // Base L in database D gives 'L:D'.
  return fmt::format("DECLARE @sperre nvarchar(255) = {} + N':' + DB_NAME();\n", Text(base));
}

// The holder's marker: a shared lock named after the holder's own session, taken beside the
// lock. Only the lock list can tell which session holds it, so a refused session takes the
// marker too (shared goes with shared) and confirms that the session it names holds the very
// same lock-list entry; a marker someone took for another session's id names nobody.
constexpr const char* kMarker = "@sperre + N'#' + CAST({} AS nvarchar(10))";

// Own application locks before the probe, and whether @sitzung holds the one the probe added.
std::string OwnLocksBefore(Dialect dialect) {
  // The session's own application locks before the probe; the entry the probe adds is the one not
  // in this snapshot.
  if (dialect == Dialect::kBabelfish)
    return "    DELETE FROM @vorher;\n"
           "    INSERT INTO @vorher (a, b, c, d)\n"
           "        SELECT l.[database], l.classid, l.objid, l.objsubid FROM pg_catalog.pg_locks AS l\n"
           "        WHERE l.pid = @@SPID AND l.locktype = 'advisory';\n";
  return "    DELETE FROM @vorher;\n"
         "    INSERT INTO @vorher (a, e)\n"
         "        SELECT l.resource_database_id, l.resource_description FROM sys.dm_tran_locks AS l\n"
         "        WHERE l.request_session_id = @@SPID AND l.resource_type = N'APPLICATION';\n";
}

// m is an own lock taken since the snapshot, i.e. the probe marker; h is the same lock-list entry
// granted to @sitzung.
std::string HeldAlikeBySession(Dialect dialect) {
  if (dialect == Dialect::kBabelfish)
    return "        IF EXISTS (SELECT 1 FROM pg_catalog.pg_locks AS m\n"
           "                   JOIN pg_catalog.pg_locks AS h ON h.[database] = m.[database] AND h.classid = m.classid\n"
           "                       AND h.objid = m.objid AND h.objsubid = m.objsubid\n"
           "                   WHERE m.pid = @@SPID AND m.locktype = 'advisory' AND h.locktype = 'advisory'\n"
           "                       AND h.pid = @sitzung AND h.granted = 'true'\n"
           "                       AND NOT EXISTS (SELECT 1 FROM @vorher AS v WHERE v.a = m.[database]\n"
           "                           AND v.b = m.classid AND v.c = m.objid AND v.d = m.objsubid))\n"
           "            SET @bestaetigt = @sitzung;\n";
  return "        IF EXISTS (SELECT 1 FROM sys.dm_tran_locks AS m\n"
         "                   JOIN sys.dm_tran_locks AS h ON h.resource_type = m.resource_type\n"
         "                       AND h.resource_database_id = m.resource_database_id\n"
         "                       AND h.resource_description = m.resource_description\n"
         "                   WHERE m.request_session_id = @@SPID AND m.resource_type = N'APPLICATION'\n"
         "                       AND h.request_session_id = @sitzung AND h.request_status = N'GRANT'\n"
         "                       AND NOT EXISTS (SELECT 1 FROM @vorher AS v WHERE v.a = m.resource_database_id\n"
         "                           AND v.e = m.resource_description))\n"
         "            SET @bestaetigt = @sitzung;\n";
}

}  // namespace

// The timeout of 1 ms makes this a try, not a wait. A result of 0 or above means granted, and only
// then is this session's marker taken. The batch returns the result and the full lock name.
std::string TryAppLock(std::string_view resource) {
  return fmt::format(
      "SET NOCOUNT ON;\n"
      "{0}"
      "DECLARE @ergebnis int;\n"
      "EXEC @ergebnis = sys.sp_getapplock @Resource = @sperre, @LockMode = N'Exclusive', @LockOwner = N'Session', "
      "@LockTimeout = 1;\n"
      "IF @ergebnis >= 0\nBEGIN\n"
      "    DECLARE @kennung nvarchar(255) = {1};\n"
      "    EXEC sys.sp_getapplock @Resource = @kennung, @LockMode = N'Shared', @LockOwner = N'Session', "
      "@LockTimeout = 1;\n"
      "END;\n"
      "SELECT @ergebnis, @sperre;\n",
      DeclareLockName(resource), fmt::format(kMarker, "@@SPID"));
}

std::string AppLockHolder(std::string_view resource, Dialect dialect) {
  // Only SQL Server's lock list needs the text column e for resource_description.
  const std::string blob = dialect == Dialect::kBabelfish ? "" : ", e nvarchar(256)";
  // Candidates are sessions whose marker is held in a mode that forbids Exclusive (APPLOCK_TEST
  // 0). Each is probed by taking its marker shared, checking the lock list, then releasing it. The
  // loop stops at the first confirmed session; with none confirmed the last SELECT returns no row.
  return fmt::format(
      "SET NOCOUNT ON;\n"
      "{0}"
      "DECLARE @kandidaten TABLE (nr int IDENTITY(1, 1), sitzung int);\n"
      "INSERT INTO @kandidaten (sitzung)\n"
      "    SELECT s.session_id FROM sys.dm_exec_sessions AS s\n"
      "    WHERE s.session_id <> @@SPID\n"
      "        AND APPLOCK_TEST(N'public', {1}, N'Exclusive', N'Session') = 0;\n"
      "DECLARE @vorher TABLE (a bigint, b bigint, c bigint, d bigint{2});\n"
      "DECLARE @i int = 1, @n int, @sitzung int, @probe nvarchar(255), @r int, @bestaetigt int;\n"
      "SELECT @n = COUNT(*) FROM @kandidaten;\n"
      "WHILE @i <= @n AND @bestaetigt IS NULL\nBEGIN\n"
      "    SELECT @sitzung = sitzung FROM @kandidaten WHERE nr = @i;\n"
      "    SET @probe = {3};\n"
      "{4}"
      "    EXEC @r = sys.sp_getapplock @Resource = @probe, @LockMode = N'Shared', @LockOwner = N'Session', "
      "@LockTimeout = 1;\n"
      "    IF @r >= 0\n    BEGIN\n"
      "{5}"
      "        EXEC sys.sp_releaseapplock @Resource = @probe, @LockOwner = N'Session';\n"
      "    END;\n"
      "    SET @i = @i + 1;\n"
      "END;\n"
      "SELECT s.session_id, s.host_name, s.program_name, s.login_name\n"
      "FROM sys.dm_exec_sessions AS s WHERE s.session_id = @bestaetigt;\n",
      DeclareLockName(resource), fmt::format(kMarker, "s.session_id"), blob, fmt::format(kMarker, "@sitzung"),
      OwnLocksBefore(dialect), HeldAlikeBySession(dialect));
}

// Expects the full name TryAppLock returned, database part included, not the base. The marker is
// released before the lock, and each only when this session holds it.
std::string ReleaseAppLock(std::string_view lockName) {
  return fmt::format(
      "DECLARE @sperre nvarchar(255) = {0};\n"
      "DECLARE @kennung nvarchar(255) = {1};\n"
      "IF APPLOCK_MODE(N'public', @kennung, N'Session') <> N'NoLock'\n"
      "    EXEC sys.sp_releaseapplock @Resource = @kennung, @LockOwner = N'Session';\n"
      "IF APPLOCK_MODE(N'public', @sperre, N'Session') <> N'NoLock'\n"
      "    EXEC sys.sp_releaseapplock @Resource = @sperre, @LockOwner = N'Session';\n",
      Text(lockName), fmt::format(kMarker, "@@SPID"));
}

// Without VIEW SERVER STATE the session views show only the caller's own session.
std::string MaySeeOtherSessions() { return "SELECT HAS_PERMS_BY_NAME(NULL, NULL, N'VIEW SERVER STATE');"; }

// database_id and open_transaction_count are in sys.dm_exec_sessions from SQL Server 2012 on,
// and Babelfish fills them too (it keeps every T-SQL database in one PostgreSQL database, so
// pg_stat_activity cannot tell them apart).
std::string OtherSessionsOfDatabase() {
  // Only user sessions of the current database, the caller's own left out.
  return "SELECT s.session_id, s.host_name, s.program_name, s.login_name, s.open_transaction_count\n"
         "FROM sys.dm_exec_sessions AS s\n"
         "WHERE s.session_id <> @@SPID AND s.database_id = DB_ID() AND s.is_user_process = 1\n"
         "ORDER BY s.session_id;";
}

std::string OwnSessionId() { return "SELECT @@SPID;"; }

namespace {

// One to ten decimal digits only, since the id goes into the SQL text unquoted.
std::string_view DigitsOnly(std::string_view id) {
  if (id.empty() || id.size() > 10 || id.find_first_not_of("0123456789") != std::string_view::npos)
    throw DBUError(kErrInternal, "", fmt::format("Keine Sitzungsnummer: '{}'.", id));
  return id;
}

}  // namespace

// Both forms return one row, an active flag and the blocking session ids as text (none when
// unblocked); Babelfish lists them comma-separated.
std::string WatchedRequest(std::string_view sessionId, Dialect dialect) {
  const std::string_view id = DigitsOnly(sessionId);
  // Babelfish has no sys.dm_exec_requests; PostgreSQL's own views tell the same.
  if (dialect == Dialect::kBabelfish)
    return fmt::format(
        "SELECT CASE WHEN a.state = 'active' THEN 1 ELSE 0 END,\n"
        "    CAST(pg_catalog.array_to_string(pg_catalog.pg_blocking_pids(a.pid), ',') AS nvarchar(4000))\n"
        "FROM pg_catalog.pg_stat_activity AS a WHERE a.pid = {0};",
        id);
  // A request blocked by itself (parallel workers) or by no session (negative ids) has none.
  return fmt::format(
      "SELECT CASE WHEN r.session_id IS NULL THEN 0 ELSE 1 END,\n"
      "    CASE WHEN r.blocking_session_id > 0 AND r.blocking_session_id <> {0}\n"
      "         THEN CAST(r.blocking_session_id AS nvarchar(20)) END\n"
      "FROM sys.dm_exec_sessions AS s\n"
      "LEFT JOIN sys.dm_exec_requests AS r ON r.session_id = s.session_id\n"
      "WHERE s.session_id = {0};",
      id);
}

// None gives -1, waiting without limit; a negative value becomes 0, which does not wait at all.
std::string LockTimeout(std::optional<std::int64_t> milliseconds) {
  return fmt::format("SET LOCK_TIMEOUT {};", milliseconds ? std::max<std::int64_t>(0, *milliseconds) : -1);
}

// The id is checked before it enters the SQL text unquoted.
std::string SessionById(std::string_view sessionId) {
  return fmt::format(
      "SELECT s.session_id, s.host_name, s.program_name, s.login_name, s.open_transaction_count\n"
      "FROM sys.dm_exec_sessions AS s WHERE s.session_id = {0};",
      DigitsOnly(sessionId));
}

}  // namespace xemy::tsql
