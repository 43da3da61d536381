// Every form of DDL the ODBC update server generates, run on the live server the test is given
// (XEMYDBU_TEST_CONNECTION; skipped without it), with the numbers it raises when the
// change is impossible or already made. The grammar gate checks these texts' syntax; this test
// checks that they do on a real engine what the server promises. One table of cases, run in
// order on one scratch database: later cases build on the state earlier ones left.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host/dbu_error.h"
#include "platform/odbc/odbc_server.h"
#include "tests/live/support/live_test.h"
#include "tests/platform/odbc/shared_cases.h"

namespace {

using namespace xemy;

using Server = COdbcUpdateServer;

// Set by Live from the opened server before Cases() builds its table. kOnBabelfish reads it while
// the table is being built, so a case that uses it expects its number only on Babelfish and 0
// (success) on SQL Server.
bool g_babelfish = false;
// The number a case expects on Babelfish, where SQL Server succeeds.
std::int32_t kOnBabelfish(std::int32_t number) { return g_babelfish ? number : 0; }

// One row of the table Live walks in order. op runs against the one shared server and may throw a
// DBUError whose number is compared with number. check then runs whether or not op threw, so it
// sees whatever state op left behind.
struct OpCase {
  // Label that starts every failure message of the case.
  const char* what;
  std::function<void(Server&)> op;
  // -1 asks Live for any nonzero number outside the tolerated ones (50016, 50500, 50504). Every
  // other value must match exactly.
  std::int32_t number;                        // 0: succeeds
  // Left empty ({}) when the case has nothing to verify. Live skips it because an empty
  // std::function tests false.
  std::function<std::string(Server&)> check;  // "" when the database shows the effect
};

// Index field list in the order the names are given. Each entry takes the name and 0 as its second
// member.
std::vector<DBUIndexField> Cols(std::initializer_list<const char*> names) {
  std::vector<DBUIndexField> v;
  for (const char* n : names) v.push_back({n, 0});
  return v;
}

// Results are joined with + or +=, so one check can report several mismatches at once. An
// all-empty sum means every expectation held. The messages are joined without separators.
std::string Expect(const std::string& got, const std::string& want, const std::string& what) {
  return got == want ? std::string() : what + ": got '" + got + "', want '" + want + "'";
}

// Ends a trial that a statement ended itself: the rollback must say that what ran before may
// have been committed (two COMMITs), never that nothing was kept.
std::string MayHaveKept(Server& s) {
  // The rollback is expected to throw. Returning normally falls through to the last line and
  // counts as a problem.
  try {
    s.RollBackTrial();
  } catch (const DBUError& e) {
    // Both the number 50505 and the phrase in the description are required. Any other DBUError is
    // passed back as the problem, with its description.
    if (e.Number() == 50505 && e.Description().find("kann festgeschrieben sein") != std::string::npos) return {};
    return "trial's end: " + e.Description();
  }
  return "the trial's end did not say that something may have been kept";
}

// Builds "type(length) nullability". An int NOT NULL column gives "int(-) NO" because its maximum
// length is NULL. nvarchar(max) reports -1, giving "nvarchar(-1) YES". The table is matched by
// name alone, in any schema. Names are spliced into the literal unescaped, so they must hold no
// quote.
std::string ColumnShape(Server& s, const char* table, const char* column) {
  return s.gvGetValue(std::string("SELECT DATA_TYPE + N'(' + ISNULL(CAST(CHARACTER_MAXIMUM_LENGTH AS nvarchar(10)), N'-') "
                                  "+ N') ' + IS_NULLABLE FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = N'") +
                      table + "' AND COLUMN_NAME = N'" + column + "'");
}

// Definition text of the default constraint on dbo.table.column.
std::string DefaultOf(Server& s, const char* table, const char* column) {
  return s.gvGetValue(std::string("SELECT d.definition FROM sys.default_constraints d JOIN sys.columns c ON c.object_id = "
                                  "d.parent_object_id AND c.column_id = d.parent_column_id WHERE d.parent_object_id = "
                                  "OBJECT_ID(N'dbo.") +
                      table + "') AND c.name = N'" + column + "'");
}

// Counts one row per non-primary-key index that includes the column. Two such indexes give "2",
// none gives "0". An index over flAlle therefore never counts for sSuche, whatever its name.
std::string IndexCount(Server& s, const char* table, const char* column) {
  return s.gvGetValue(std::string("SELECT COUNT(*) FROM sys.indexes i JOIN sys.index_columns ic ON ic.object_id = "
                                  "i.object_id AND ic.index_id = i.index_id JOIN sys.columns c ON c.object_id = "
                                  "ic.object_id AND c.column_id = ic.column_id WHERE i.object_id = OBJECT_ID(N'dbo.") +
                      table + "') AND c.name = N'" + column + "' AND i.is_primary_key = 0");
}

// "1" while dbo.table has a primary key constraint, otherwise "0", both as text.
std::string PrimaryKeyCount(Server& s, const char* table) {
  return s.gvGetValue(std::string("SELECT COUNT(*) FROM sys.key_constraints WHERE type = N'PK' AND parent_object_id = "
                                  "OBJECT_ID(N'dbo.") +
                      table + "')");
}

// Delete rule of the foreign key from child to parent, such as "NO_ACTION" or "SET_NULL". It is ""
// when no row matches; the drop cases rely on that to prove the relation is gone.
std::string RelationRule(Server& s, const char* child, const char* parent) {
  return s.gvGetValue(std::string("SELECT delete_referential_action_desc FROM sys.foreign_keys WHERE parent_object_id = "
                                  "OBJECT_ID(N'dbo.") +
                      child + "') AND referenced_object_id = OBJECT_ID(N'dbo." + parent + "')");
}

// One column per type constant, with defaults in several forms: "-1" for a flag, a number, a
// decimal, "Now()", and a text holding an apostrophe. It also has a description with an umlaut and
// two text sizes, 50 and 5000. The first case's shapes table states what each becomes on the
// engine.
const std::vector<DBUField> kAllTypes = {
    Column("idT", kTypeLong, 0, kAttrKey, "", "Schlüssel"),
    Column("bFlag", kTypeFlag, 0, kAttrNotNull, "-1", ""),
    Column("lZahl", kTypeLong, 0, kAttrNotNull, "7", ""),
    Column("cBetrag", kTypeAmount, 0, kAttrOptional, "0.5", ""),
    Column("dKonto", kTypeAccount, 0, kAttrNone, "", "Konto für die Buchung"),
    Column("dtWann", kTypeDateTime, 0, kAttrNotNull, "Now()", ""),
    Column("sName", kTypeText, 50, kAttrNone, "", ""),
    Column("sText", kTypeMemo, 64, kAttrOptional, "O'Brien", ""),
    Column("sLang", kTypeText, 5000, kAttrNone, "", ""),
    Column("bSchalter", kTypeFlagDefault, 0, kAttrNotNull, "", ""),
};

// Built fresh on each call, after g_babelfish is set. Order matters. tLiveAlle from the first case
// and tLiveKind from the sixth are reused to the end. Rows inserted by checks stay: the "queries"
// case counts three rows in tLiveAlle, the 'x' row, id 40 'y' and id 41 'z'.
std::vector<OpCase> Cases() {
  return {
      {"create a table of every type, attribute, default and description",
       [](Server& s) { s.gCreateDbTable("tLiveAlle", "Tabelle für den Live-Test (äöüß)", kAllTypes); }, 0,
       [](Server& s) {
         std::string e;
         // Expected engine shape per column. An amount becomes money, an account becomes float, a
         // memo of 64 becomes nvarchar(64), and a text of 5000 becomes nvarchar(max), reported as
         // -1.
         const std::pair<const char*, const char*> shapes[] = {
             {"idT", "int(-) NO"},       {"bFlag", "bit(-) NO"},       {"lZahl", "int(-) NO"},
             {"cBetrag", "money(-) YES"}, {"dKonto", "float(-) YES"},  {"dtWann", "datetime(-) NO"},
             {"sName", "nvarchar(50) YES"}, {"sText", "nvarchar(64) YES"}, {"sLang", "nvarchar(-1) YES"},
             {"bSchalter", "bit(-) NO"}};
         for (const auto& [c, shape] : shapes) e += Expect(ColumnShape(s, "tLiveAlle", c), shape, c);
         // kAttrKey must make idT an identity column. Later cases depend on this when they insert
         // rows without an id.
         e += Expect(s.gvGetValue("SELECT COLUMNPROPERTY(OBJECT_ID(N'dbo.tLiveAlle'), N'idT', 'IsIdentity')"), "1", "identity");
         // Names only sName, so every other column takes its default. This row stays in the table
         // for the later cases.
         s.gExecute("INSERT INTO dbo.tLiveAlle (sName) VALUES (N'x')");
         // Worked: bFlag default "-1" is stored as bit 1, lZahl default is 7, bSchalter's default
         // is 0, so 1 + 7 + 0 = 8.
         e += Expect(s.gvGetValue("SELECT CAST(bFlag AS int) + lZahl + CAST(bSchalter AS int) FROM dbo.tLiveAlle"), "8",
                     "defaults of flag (-1 -> 1), number and flag with default 0");
         e += Expect(s.gvGetValue("SELECT sText FROM dbo.tLiveAlle"), "O'Brien", "text default");
         // The Now() default is only checked for being present, because its value depends on when
         // the row was inserted.
         e += Expect(s.gvGetValue("SELECT CASE WHEN dtWann IS NOT NULL THEN 1 ELSE 0 END FROM dbo.tLiveAlle"), "1", "now");
         // Descriptions live as MS_Description extended properties. minor_id is the column id for
         // a column and 0 for the table itself. The umlauts check that the text survives in
         // Unicode.
         e += Expect(s.gvGetValue("SELECT CAST(value AS nvarchar(400)) FROM sys.extended_properties WHERE major_id = "
                                  "OBJECT_ID(N'dbo.tLiveAlle') AND minor_id = COLUMNPROPERTY(major_id, N'dKonto', "
                                  "'ColumnId') AND name = N'MS_Description'"),
                     "Konto für die Buchung", "column description");
         e += Expect(s.gvGetValue("SELECT CAST(value AS nvarchar(400)) FROM sys.extended_properties WHERE major_id = "
                                  "OBJECT_ID(N'dbo.tLiveAlle') AND minor_id = 0 AND name = N'MS_Description'"),
                     "Tabelle für den Live-Test (äöüß)", "table description");
         return e;
       }},
      {"create it again", [](Server& s) { s.gCreateDbTable("tLiveAlle", "", kAllTypes); }, 50016, {}},
      {"add a NULL column with a default: existing rows get it",
       [](Server& s) { s.gAddColumns("tLiveAlle", {{1, 7, 0, "0", "", "dNeu"}, {2, 10, 20, "leer", "", "sPflicht"}}); },
       0,
       [](Server& s) {
         // The existing 'x' row must show both defaults, "0|leer". sPflicht must end NOT NULL
         // ("NO") and dNeu nullable, so the default filled the rows that already existed.
         return Expect(s.gvGetValue("SELECT CAST(dNeu AS nvarchar(10)) + N'|' + sPflicht FROM dbo.tLiveAlle"), "0|leer",
                       "existing row") +
                Expect(ColumnShape(s, "tLiveAlle", "dNeu"), "float(-) YES", "dNeu") +
                Expect(ColumnShape(s, "tLiveAlle", "sPflicht"), "nvarchar(20) NO", "sPflicht");
       }},
      {"add one existing and one new column: the new one is added, then 50500",
       [](Server& s) { s.gAddColumns("tLiveAlle", {{0, 4, 0, "", "", "lZahl"}, {0, 4, 0, "", "", "lDazu"}}); }, 50500,
       [](Server& s) { return s.gbColumnExists("tLiveAlle", "lDazu") ? "" : "lDazu missing"; }},
      {"add to a missing table", [](Server& s) { s.gAddColumns("tLiveFehlt", {{0, 4, 0, "", "", "a"}}); }, 50502, {}},
      {"create a child table", [](Server& s) {
         // tLiveKind starts with no primary key; the next cases add, drop and re-add one on
         // idKind. Its flAlle and flPflicht columns later carry the relations to tLiveAlle.
         s.gCreateDbTable("tLiveKind", "", {{2, 4, 0, "", "", "idKind"}, {0, 4, 0, "", "", "flAlle"},
                                            {2, 4, 0, "", "", "flPflicht"}, {0, 10, 30, "", "", "sSuche"}});
       }, 0, {}},
      {"primary key", [](Server& s) { s.gCreateIndex("tLiveKind", Cols({"idKind"}), 2); }, 0,
       [](Server& s) {
         // Exactly one PK constraint on tLiveKind is expected.
         return Expect(s.gvGetValue("SELECT COUNT(*) FROM sys.key_constraints WHERE parent_object_id = "
                                    "OBJECT_ID(N'dbo.tLiveKind') AND type = N'PK'"),
                       "1", "primary key");
       }},
      {"primary key again", [](Server& s) { s.gCreateIndex("tLiveKind", Cols({"idKind"}), 2); }, 50504, {}},
      {"drop a primary key over other columns", [](Server& s) { s.gDropIndex("tLiveKind", Cols({"flAlle"}), 2); },
       50503, [](Server& s) { return Expect(PrimaryKeyCount(s, "tLiveKind"), "1", "primary key"); }},
      {"drop the primary key", [](Server& s) { s.gDropIndex("tLiveKind", Cols({"idKind"}), 2); }, 0,
       [](Server& s) { return Expect(PrimaryKeyCount(s, "tLiveKind"), "0", "primary key"); }},
      {"drop the primary key again", [](Server& s) { s.gDropIndex("tLiveKind", Cols({"idKind"}), 2); }, 50503, {}},
      {"primary key once more", [](Server& s) { s.gCreateIndex("tLiveKind", Cols({"idKind"}), 2); }, 0,
       [](Server& s) { return Expect(PrimaryKeyCount(s, "tLiveKind"), "1", "primary key"); }},
      {"plain index", [](Server& s) { s.gCreateIndex("tLiveKind", Cols({"sSuche"}), 0); }, 0,
       [](Server& s) { return Expect(IndexCount(s, "tLiveKind", "sSuche"), "1", "index"); }},
      {"plain index again", [](Server& s) { s.gCreateIndex("tLiveKind", Cols({"sSuche"}), 0); }, 50504, {}},
      {"index on a missing column", [](Server& s) { s.gCreateIndex("tLiveKind", Cols({"nix"}), 0); }, 50502, {}},
      {"drop the plain index", [](Server& s) { s.gDropIndex("tLiveKind", Cols({"sSuche"}), 0); }, 0,
       [](Server& s) { return Expect(IndexCount(s, "tLiveKind", "sSuche"), "0", "index"); }},
      {"drop it again", [](Server& s) { s.gDropIndex("tLiveKind", Cols({"sSuche"}), 0); }, 50503, {}},
      // Babelfish lists a long index name cut and hashed; the suite's index catalogue names it.
      {"drop an index a script created under a long name the suite's catalogue knows", [](Server& s) {
         // The suite's catalogue tables are made by hand in the scratch database. They record the
         // long index name against tLiveKind.
         s.gExecute("CREATE TABLE dbo.tSysQuorTables (IDSysQuorTables int IDENTITY(1,1) PRIMARY KEY, dcTableName "
                    "nvarchar(128) NOT NULL)");
         s.gExecute("CREATE TABLE dbo.tSysQuorIndexes (IDSysQuorIndexes int IDENTITY(1,1) PRIMARY KEY, flTable int NOT "
                    "NULL, dcIndexName nvarchar(128) NOT NULL, dcColumnName nvarchar(128) NOT NULL)");
         s.gExecute("INSERT INTO dbo.tSysQuorTables (dcTableName) VALUES (N'tLiveKind')");
         // Links the index name to tLiveKind through the identity id of the only row in
         // tSysQuorTables.
         s.gExecute("INSERT INTO dbo.tSysQuorIndexes (flTable, dcIndexName, dcColumnName) SELECT IDSysQuorTables, "
                    "N'IDX_TLIVEKIND_FLPFLICHT_AUS_DEM_SKRIPT', N'flPflicht' FROM dbo.tSysQuorTables");
         // Created by raw SQL rather than gCreateIndex, so the server can find the name only by
         // lookup. gDropIndex below is given just the column.
         s.gExecute("CREATE NONCLUSTERED INDEX [IDX_TLIVEKIND_FLPFLICHT_AUS_DEM_SKRIPT] ON [dbo].[tLiveKind] ([flPflicht] ASC)");
         s.gDropIndex("tLiveKind", Cols({"flPflicht"}), 0);
       }, 0, [](Server& s) { return Expect(IndexCount(s, "tLiveKind", "flPflicht"), "0", "index"); }},
      // Babelfish cannot name an index it lists cut whose name nobody knows: it fails plainly,
      // never as "missing" (SQL Server drops it).
      {"drop an index created under a long name nobody knows", [](Server& s) {
         // This name is in no catalogue row, unlike the case before.
         s.gExecute("CREATE NONCLUSTERED INDEX [IDX_TLIVEKIND_FLALLE_VON_HAND_ANGELEGT] ON [dbo].[tLiveKind] ([flAlle] ASC)");
         s.gDropIndex("tLiveKind", Cols({"flAlle"}), 0);
       }, kOnBabelfish(kErrInternal), [](Server& s) {
         // On Babelfish the op is expected to fail and leave the index. The check drops it by hand
         // so that both engines end with no index over flAlle.
         if (s.IsBabelfish()) {
           std::printf("  note: Babelfish 4.2 cannot drop an index whose name it lists cut unless the suite's index "
                       "catalogue names it\n");
           s.gExecute("DROP INDEX [IDX_TLIVEKIND_FLALLE_VON_HAND_ANGELEGT] ON [dbo].[tLiveKind]");
         }
         return Expect(IndexCount(s, "tLiveKind", "flAlle"), "0", "index");
       }},
      {"a customer's index of our name over other columns is not taken for ours", [](Server& s) {
         // The index takes the name this case's title calls ours but covers flAlle. gCreateIndex
         // for sSuche must fail with an untolerated number, not 50504. The check confirms it did
         // not treat that index as the one over sSuche. The flAlle index stays for the remaining
         // cases.
         s.gExecute("CREATE NONCLUSTERED INDEX [IX_tLiveKind_sSuche] ON [dbo].[tLiveKind] ([flAlle] ASC)");
         s.gCreateIndex("tLiveKind", Cols({"sSuche"}), 0);
       }, -1, [](Server& s) { return Expect(IndexCount(s, "tLiveKind", "sSuche"), "0", "no index over sSuche"); }},
      {"primary key of the parent", [](Server& s) { s.gCreateIndex("tLiveAlle", Cols({"idT"}), 2); }, 0, {}},
      {"required relation", [](Server& s) { s.gCreateForeignKey("tLiveAlle", "tLiveKind", "idT", "flPflicht", 4); }, 0,
       [](Server& s) { return Expect(RelationRule(s, "tLiveKind", "tLiveAlle"), "NO_ACTION", "rule 4"); }},
      {"the same relation again", [](Server& s) { s.gCreateForeignKey("tLiveAlle", "tLiveKind", "idT", "flPflicht", 4); },
       50504, {}},
      {"drop it", [](Server& s) { s.gDropForeignKey("tLiveAlle", "tLiveKind", "idT", "flPflicht"); }, 0,
       [](Server& s) { return Expect(RelationRule(s, "tLiveKind", "tLiveAlle"), "", "no relation"); }},
      {"drop it again", [](Server& s) { s.gDropForeignKey("tLiveAlle", "tLiveKind", "idT", "flPflicht"); }, 50503, {}},
      // A name of the customer's with a quote: found in the catalogue, it must go, never be
      // reported missing (which callers tolerate) while it stays.
      {"drop a relation whose name holds a quote and a space", [](Server& s) {
         // The name holds a quote and a space and is added by raw SQL. gDropForeignKey gets only
         // tables and columns, so it must find the name and quote it correctly. The check requires
         // the relation to be gone, not merely reported missing.
         s.gExecute("ALTER TABLE [dbo].[tLiveKind] ADD CONSTRAINT [FK'Kunde von Hand] FOREIGN KEY ([flPflicht]) "
                    "REFERENCES [dbo].[tLiveAlle] ([idT])");
         s.gDropForeignKey("tLiveAlle", "tLiveKind", "idT", "flPflicht");
       }, 0, [](Server& s) { return Expect(RelationRule(s, "tLiveKind", "tLiveAlle"), "", "no relation"); }},
      {"optional relation", [](Server& s) { s.gCreateForeignKey("tLiveAlle", "tLiveKind", "idT", "flAlle", -1); }, 0,
       [](Server& s) { return Expect(RelationRule(s, "tLiveKind", "tLiveAlle"), "SET_NULL", "rule -1"); }},
      {"relation to a missing table", [](Server& s) { s.gCreateForeignKey("tLiveFehlt", "tLiveKind", "id", "flAlle", 4); },
       50502, {}},
      {"drop a relation of a missing table", [](Server& s) { s.gDropForeignKey("tLiveAlle", "tLiveFehlt", "idT", "fl"); },
       50503, {}},
      {"widen a NOT NULL text column: nullability stays", [](Server& s) { s.gSetColumnSize("tLiveAlle", "sPflicht", 255); },
       0, [](Server& s) { return Expect(ColumnShape(s, "tLiveAlle", "sPflicht"), "nvarchar(255) NO", "sPflicht"); }},
      {"widen a NULL text column to max", [](Server& s) { s.gSetColumnSize("tLiveAlle", "sName", 5000); }, 0,
       [](Server& s) { return Expect(ColumnShape(s, "tLiveAlle", "sName"), "nvarchar(-1) YES", "sName"); }},
      {"size of a number column", [](Server& s) { s.gSetColumnSize("tLiveAlle", "lZahl", 20); }, 50501, {}},
      {"size of a missing column", [](Server& s) { s.gSetColumnSize("tLiveAlle", "nix", 20); }, 50502, {}},
      {"refresh after rows with ids of our own: the next generated id follows them", [](Server& s) {
         // Writes id 40 past the identity's current value, which is 1 after the 'x' row.
         s.gExecute("SET IDENTITY_INSERT dbo.tLiveAlle ON; INSERT INTO dbo.tLiveAlle (idT, sName) VALUES (40, N'y'); "
                    "SET IDENTITY_INSERT dbo.tLiveAlle OFF;");
         // After the refresh, the next generated id is expected to follow the highest id.
         s.gRefreshTable("tLiveAlle");
         s.gExecute("INSERT INTO dbo.tLiveAlle (sName) VALUES (N'z')");
       }, 0, [](Server& s) {
         // Worked: after the explicit 40, the row 'z' must get 41, and glGetMaxId must report the
         // same 41.
         return Expect(s.gvGetValue("SELECT idT FROM dbo.tLiveAlle WHERE sName = N'z'"), "41", "next id") +
                Expect(std::to_string(s.glGetMaxId("tLiveAlle", "idT")), "41", "glGetMaxId");
       }},
      {"refresh a table without identity", [](Server& s) { s.gRefreshTable("tLiveKind"); }, 0, {}},
      {"refresh a missing table", [](Server& s) { s.gRefreshTable("tLiveFehlt"); }, 50502, {}},
      // Unquoted, a dot names another schema's table, and a blank or umlaut brought Babelfish's
      // backend down.
      {"refresh tables whose names hold a dot, a blank and umlauts", [](Server& s) {
         // Each name goes through gCreateDbTable and gRefreshTable. The single quoting path must
         // handle a dot, a blank and umlauts.
         for (const char* t : {"tLive.Punkt", "tLive Leer", "tLiveÄöü"}) {
           s.gCreateDbTable(t, "", {{5, 4, 0, "", "", "id"}, {0, 4, 0, "", "", "v"}});
           s.gRefreshTable(t);
         }
         // Only here does Babelfish take rows with ids of our own.
         s.gExecute("SET IDENTITY_INSERT [dbo].[tLiveÄöü] ON; INSERT INTO [dbo].[tLiveÄöü] (id, v) VALUES (40, 1); "
                    "SET IDENTITY_INSERT [dbo].[tLiveÄöü] OFF;");
         // Same as the tLiveAlle case: after the explicit id 40, the next generated id must be 41.
         s.gRefreshTable("tLiveÄöü");
         s.gExecute("INSERT INTO [dbo].[tLiveÄöü] (v) VALUES (2)");
       }, 0, [](Server& s) { return Expect(s.gvGetValue("SELECT MAX(id) FROM [dbo].[tLiveÄöü]"), "41", "next id"); }},
      {"refresh a table whose name holds a quote", [](Server& s) {
         // With a quote in the table name, SQL Server is expected to succeed and Babelfish to
         // raise kErrInternal, through kOnBabelfish.
         s.gCreateDbTable("tLive'Hochkomma", "", {{5, 4, 0, "", "", "id"}});
         s.gRefreshTable("tLive'Hochkomma");
       }, kOnBabelfish(kErrInternal), {}},
      {"versions", [](Server& s) {
         // The version table is made by hand in the scratch database before the server writes to
         // it.
         s.gExecute("CREATE TABLE dbo.tSysDBVersion (dcKind nvarchar(10) NOT NULL PRIMARY KEY, dcVersion nvarchar(20) NOT "
                    "NULL, dlVersion int NOT NULL, ddtChanged datetime NOT NULL DEFAULT GETDATE())");
         // The second call for kind "2x3" replaces the first. The check expects "19.02.4" and the
         // number 190204, not the older version.
         s.gSetDBVersion("19.02.3", "2x3");
         s.gSetDBVersion("19.02.4", "2x3");
       }, 0, [](Server& s) {
         return Expect(s.gsGetDBVersion("2x3"), "19.02.4", "version") +
                Expect(s.gvGetValue("SELECT dlVersion FROM dbo.tSysDBVersion"), "190204", "number");
       }},
      {"queries", [](Server& s) {
         // A DBUError with number 1 makes Live report 1 against the expected 0, with the
         // description naming the failed query helper.
         if (!s.gbRecordExists("SELECT 1 FROM dbo.tLiveAlle")) throw DBUError(1, "test", "no row");
         if (s.gbRecordExists("SELECT 1 FROM dbo.tLiveAlle WHERE 1 = 0")) throw DBUError(1, "test", "row");
         // A query with no row must give "" from gvGetValue.
         if (s.gvGetValue("SELECT sName FROM dbo.tLiveAlle WHERE 1 = 0") != "") throw DBUError(1, "test", "value");
       }, 0, [](Server& s) {
         // Three rows ('x', id 40, id 41) by two columns gives "3x2". None of the three set sText,
         // so each row holds the "O'Brien" default.
         const RowSet r = s.gvGetRows("SELECT idT, sText FROM dbo.tLiveAlle ORDER BY idT");
         return Expect(std::to_string(r.RowCount()) + "x" + std::to_string(r.ColumnCount()), "3x2", "rows") +
                Expect(r.At(1, 0).value_or("NULL"), "O'Brien", "cell (1, 0)");
       }},
      {"a blank command", [](Server& s) { s.gExecute("  "); }, -2147217908, {}},
      // Trials: one transaction around everything, rolled back at the end.
      {"trial: a failure callers tolerate leaves the trial's transaction open", [](Server& s) {
         // The trial spans everything up to RollBackTrial, so nothing in this case may outlast it.
         s.BeginTrial();
         try {
           // The primary key on idKind exists from earlier cases, so 50504 is expected and
           // swallowed. Any other number is rethrown.
           s.gCreateIndex("tLiveKind", Cols({"idKind"}), 2);
         } catch (const DBUError& e) {
           if (e.Number() != 50504) throw;
         }
         s.gAddColumns("tLiveKind", {{1, 4, 0, "5", "", "lProbe"}});
         s.gExecute("INSERT INTO dbo.tLiveKind (idKind, flPflicht, lProbe) VALUES (777, 1, 9)");
         // After the tolerated failure the trial must still be running; otherwise the added column
         // and the row would be kept.
         if (!s.InTrial()) throw DBUError(1, "test", "trial lost");
         s.RollBackTrial();
       }, 0, [](Server& s) {
         // After the rollback, the column and row 777 must be gone and no transaction may remain
         // open.
         return Expect(s.gbColumnExists("tLiveKind", "lProbe") ? "kept" : "gone", "gone", "added column") +
                Expect(s.gvGetValue("SELECT COUNT(*) FROM dbo.tLiveKind WHERE idKind = 777"), "0", "inserted row") +
                Expect(s.gvGetValue("SELECT @@TRANCOUNT"), "0", "transactions");
       }},
      {"trial: a stray COMMIT only counts down, and the trial stops keeping nothing", [](Server& s) {
         s.BeginTrial();
         s.gExecute("CREATE TABLE dbo.tLiveProbe (a int)");
         // The trial is expected to report 50505. The table from the statement before must still
         // vanish with the trial's rollback.
         s.gExecute("COMMIT");
       }, 50505, [](Server& s) {
         // The stopped trial lasts until the host's rollback: nothing reaches the server before.
         std::string refused;
         try {
           // The stopped trial must refuse this call with 50505. Success or any other number is
           // recorded as a problem.
           s.gvGetValue("SELECT 1");
           refused = "a call went through in a stopped trial";
         } catch (const DBUError& e) {
           if (e.Number() != 50505) refused = "refused with " + std::to_string(e.Number());
         }
         // Only the host's rollback ends the stopped trial. After it, the table must not exist and
         // @@TRANCOUNT must be 0.
         s.RollBackTrial();
         return refused +
                Expect(s.gvGetValue("SELECT CASE WHEN OBJECT_ID(N'dbo.tLiveProbe') IS NULL THEN 0 ELSE 1 END"), "0",
                       "table of the trial") +
                Expect(s.gvGetValue("SELECT @@TRANCOUNT"), "0", "transactions");
       }},
      {"trial: a script that commits both levels and begins two new ones is found by the marker", [](Server& s) {
         s.BeginTrial();
         // The transaction count ends where it started, so only the trial's marker can show that
         // its transaction was replaced.
         s.gExecute("COMMIT; COMMIT; BEGIN TRANSACTION; BEGIN TRANSACTION;");
       }, 50505, [](Server& s) {
         const std::string end = MayHaveKept(s);
         return end + Expect(s.gvGetValue("SELECT @@TRANCOUNT"), "0", "transactions");
       }},
      {"trial: a ROLLBACK of a statement ends the trial at once", [](Server& s) {
         s.BeginTrial();
         s.gExecute("CREATE TABLE dbo.tLiveProbe (a int)");
         // The ROLLBACK undoes the CREATE TABLE. The trial must still count as open until
         // RollBackTrial.
         s.gExecute("ROLLBACK");
       }, 50505, [](Server& s) {
         // InTrial must still be true here; only MayHaveKept's rollback may end it. The last term
         // requires it to be false afterwards.
         const std::string doomed = s.InTrial() ? std::string() : std::string("the trial ended before its rollback");
         const std::string end = MayHaveKept(s);
         return doomed + end +
                Expect(s.gvGetValue("SELECT CASE WHEN OBJECT_ID(N'dbo.tLiveProbe') IS NULL THEN 0 ELSE 1 END"), "0",
                       "table of the trial") +
                (s.InTrial() ? std::string("still in the trial") : std::string());
       }},
      // Units of work: a transaction of their own, or a savepoint inside a trial.
      {"unit: a committed unit stays, a rolled-back one leaves nothing", [](Server& s) {
         // Without a trial, a unit is a transaction of its own: 901 is committed, 902 is rolled
         // back.
         s.BeginUnit();
         s.gExecute("INSERT INTO dbo.tLiveKind (idKind, flPflicht) VALUES (901, 1)");
         try {
           // A failure the unit tolerates must not end it; CommitUnit below still keeps row 901.
           s.gCreateIndex("tLiveKind", Cols({"idKind"}), 2);  // exists: a failure the task tolerates
         } catch (const DBUError& e) {
           if (e.Number() != 50504) throw;
         }
         s.CommitUnit();
         s.BeginUnit();
         s.gExecute("INSERT INTO dbo.tLiveKind (idKind, flPflicht) VALUES (902, 1)");
         s.RollBackUnit();
       }, 0, [](Server& s) {
         // Row 901 stays and row 902 does not, with no transaction left open.
         return Expect(s.gvGetValue("SELECT COUNT(*) FROM dbo.tLiveKind WHERE idKind = 901"), "1", "committed row") +
                Expect(s.gvGetValue("SELECT COUNT(*) FROM dbo.tLiveKind WHERE idKind = 902"), "0", "rolled-back row") +
                Expect(s.gvGetValue("SELECT @@TRANCOUNT"), "0", "transactions");
       }},
      {"unit: a statement that commits the unit's transaction breaks it", [](Server& s) {
         s.BeginUnit();
         s.gExecute("INSERT INTO dbo.tLiveKind (idKind, flPflicht) VALUES (903, 1)");
         // Ends the unit's transaction from inside a statement, so the unit is expected to report
         // 50506. Afterwards it must no longer be in a unit and no transaction may be open.
         s.gExecute("COMMIT");
         s.CommitUnit();
       }, 50506, [](Server& s) {
         return Expect(s.gvGetValue("SELECT @@TRANCOUNT"), "0", "transactions") +
                (s.InUnit() ? std::string("still in the unit") : std::string());
       }},
      {"unit: a statement that leaves a transaction open inside it breaks it, and all of it goes", [](Server& s) {
         s.BeginUnit();
         s.gExecute("INSERT INTO dbo.tLiveKind (idKind, flPflicht) VALUES (904, 1)");
         // Leaves one extra transaction level open inside the unit. The unit must report 50506 and
         // discard row 904 along with the rest.
         s.gExecute("BEGIN TRANSACTION");
         s.CommitUnit();
       }, 50506, [](Server& s) {
         return Expect(s.gvGetValue("SELECT COUNT(*) FROM dbo.tLiveKind WHERE idKind = 904"), "0", "row of the unit") +
                Expect(s.gvGetValue("SELECT @@TRANCOUNT"), "0", "transactions");
       }},
      {"unit in a trial: a savepoint; its rollback keeps the trial and the units before", [](Server& s) {
         // Inside a trial, units work as savepoints. Rolling back the second must keep 905 and the
         // trial itself.
         s.BeginTrial();
         s.BeginUnit();
         s.gExecute("INSERT INTO dbo.tLiveKind (idKind, flPflicht) VALUES (905, 1)");
         s.CommitUnit();
         s.BeginUnit();
         s.gExecute("INSERT INTO dbo.tLiveKind (idKind, flPflicht) VALUES (906, 1)");
         s.RollBackUnit();
         const std::string inside =
             s.gvGetValue("SELECT CAST(COUNT(CASE WHEN idKind = 905 THEN 1 END) AS nvarchar(5)) + N'/' + "
                          "CAST(COUNT(CASE WHEN idKind = 906 THEN 1 END) AS nvarchar(5)) FROM dbo.tLiveKind");
         // Worked: with 905 committed to its savepoint and 906 rolled back, the counts read "1/0".
         // Anything else fails the case before the trial's rollback.
         if (inside != "1/0") throw DBUError(1, "test", "inside the trial 905/906: " + inside);
         if (!s.InTrial()) throw DBUError(1, "test", "trial lost");
         s.RollBackTrial();
       }, 0, [](Server& s) {
         // The trial's rollback then removes 905 as well.
         return Expect(s.gvGetValue("SELECT COUNT(*) FROM dbo.tLiveKind WHERE idKind IN (905, 906)"), "0",
                       "rows after the trial") +
                Expect(s.gvGetValue("SELECT @@TRANCOUNT"), "0", "transactions");
       }},
  };
}

// Runs every case in order on one server object and one scratch database. Only DBUError is caught,
// and each comparison uses EXPECT, so a failing case does not stop later ones, though they see the
// state it left.
void Live(const std::string& connection) {
  auto server = Server::Open(connection);
  std::printf("engine: %s\n", server->IsBabelfish() ? "Babelfish for PostgreSQL" : "SQL Server");
  // Must be set before Cases() is called in the loop below, because kOnBabelfish reads it while
  // the table is built.
  g_babelfish = server->IsBabelfish();
  live::ScratchDatabase db(*server, "XemyDBU_LiveOps");
  for (const auto& c : Cases()) {
    // Stays 0 when op returns normally, which is what a case expecting success wants.
    std::int32_t got = 0;
    std::string description;
    try {
      c.op(*server);
    } catch (const DBUError& e) {
      got = e.Number();
      description = e.Description();
    }
    // -1: any failure except the numbers callers tolerate.
    const bool numberOk = c.number == -1 ? got != 0 && got != 50016 && got != 50500 && got != 50504 : got == c.number;
    EXPECT_TRUE(numberOk) << (std::string(c.what) + ": number " + std::to_string(got) + ", expected " +
                              (c.number == -1 ? std::string("an untolerated failure") : std::to_string(c.number)) +
                              (description.empty() ? "" : " (" + description + ")"));
    // Runs after op even when op threw, so the check can confirm what a failure left behind.
    if (c.check) {
      std::string problem;
      try {
        // A DBUError thrown by the check itself becomes the problem text rather than ending the
        // run.
        problem = c.check(*server);
      } catch (const DBUError& e) {
        problem = "check failed: " + e.Description();
      }
      EXPECT_TRUE(problem.empty()) << (std::string(c.what) + (problem.empty() ? "" : ": " + problem));
    }
  }
}

}  // namespace

// Runs only when live::TestConnection gives a connection, and hands Live to live::RunScenarios.
TEST(LiveOps, EveryOperationDoesOnTheEngineWhatTheServerPromises) {
  const std::string connection = live::TestConnection();
  if (connection.empty()) GTEST_SKIP() << live::kSkipReason;
  live::RunScenarios(connection, Live);
}

namespace {

// The generic cases the SQLite tests run, on the live engine.
TEST(LiveOps, SharedOdbcCases) {
  // Skipped on the same condition as the test above.
  const std::string connection = live::TestConnection();
  if (connection.empty()) GTEST_SKIP() << live::kSkipReason;
  live::RunScenarios(connection, [](const std::string& c) {
    auto server = COdbcUpdateServer::Open(c);
    // A separate scratch database from the ops cases, so the shared cases start from an empty
    // state.
    live::ScratchDatabase db(*server, "XemyDBU_LiveShared");
    odbc_test::ExecuteValuesRowsAndNulls(*server);
  });
}

}  // namespace
