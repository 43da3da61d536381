// The T-SQL the server generates: golden texts for the calls the areas make (reviewed once,
// pinned in golden/), and the meaning of type codes, attributes, defaults and rules.
#include <gtest/gtest.h>

#include <functional>

#include <fstream>
#include <sstream>

#include "errors/dbu_error.h"
#include "generated_cases.h"
#include "platform/odbc/tsql_builder.h"

namespace {

using namespace xemy;

// Reads the golden file in binary mode so that line endings are compared byte for byte. A missing
// file yields a marker text instead of throwing, so the comparison fails with a message that names
// the file and the loop goes on to the other cases.
std::string ReadGolden(const std::string& name) {
  std::ifstream in(std::string(XEMY_ODBC_GOLDEN_DIR) + "/" + name + ".sql", std::ios::binary);
  if (!in) return "<missing golden file " + name + ".sql>";
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(TsqlGolden, EveryGeneratedStatementMatchesItsGoldenText) {
  const auto cases = odbc_test::GeneratedCases();
  // The lower bound makes the test fail if the case list shrinks, which would otherwise let the
  // loop pass with little or nothing checked.
  ASSERT_GE(cases.size(), 25u);
  for (const auto& c : cases) {
    // The trace tags each failure with the case name, because EXPECT_EQ lets the loop report every
    // mismatch instead of stopping at the first.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.sql, ReadGolden(c.name));
  }
}

// One row of the column table: a field as the builder receives it, and the exact definition text
// it must produce.
struct ColumnCase {
  DBUField field;
  const char* definition;
};

// The expected texts pin these rules. A leading 5 gives IDENTITY(1,1) NOT NULL and drops any
// default. 2 gives NOT NULL, while 1 and 0 give NULL. A bit default of "-1" becomes 1 and "Falsch"
// becomes 0, and "Now()" becomes GETDATE(). A text size of 0 or 4001 becomes max, while 512 stays.
// A text default becomes an N'' literal with its quotes doubled and its spaces kept. Type 20 gets
// DEFAULT (0) even when no default is given. Each default constraint is named DF_<table>_<column>.
TEST(TsqlColumns, TypeAttributeAndDefaultCodes) {
  const ColumnCase cases[] = {
      {{5, 4, 0, "", "", "idOnlineKonto"}, "[idOnlineKonto] int IDENTITY(1,1) NOT NULL"},
      {{5, 4, 0, "7", "", "id"}, "[id] int IDENTITY(1,1) NOT NULL"},  // identity takes no default
      {{2, 4, 0, "", "", "flIdZeit"}, "[flIdZeit] int NOT NULL"},
      {{2, 4, 0, "1", "", "dlKontotyp"}, "[dlKontotyp] int NOT NULL CONSTRAINT [DF_t_dlKontotyp] DEFAULT (1)"},
      {{1, 4, 0, "", "", "a"}, "[a] int NULL"},
      {{0, 4, 0, "", "", "a"}, "[a] int NULL"},
      {{1, 2, 0, "", "", "ZbrKontrolle"}, "[ZbrKontrolle] bit NULL"},
      {{2, 2, 0, "-1", "", "b"}, "[b] bit NOT NULL CONSTRAINT [DF_t_b] DEFAULT (1)"},
      {{2, 2, 0, "Falsch", "", "b"}, "[b] bit NOT NULL CONSTRAINT [DF_t_b] DEFAULT (0)"},
      {{2, 20, 0, "0", "", "WJ_FibuLeistMon"},
       "[WJ_FibuLeistMon] bit NOT NULL CONSTRAINT [DF_t_WJ_FibuLeistMon] DEFAULT (0)"},
      {{0, 20, 0, "", "", "f"}, "[f] bit NULL CONSTRAINT [DF_t_f] DEFAULT (0)"},
      {{0, 5, 0, "", "", "dcEinlVJ"}, "[dcEinlVJ] money NULL"},
      {{1, 5, 0, "0.5", "", "m"}, "[m] money NULL CONSTRAINT [DF_t_m] DEFAULT (0.5)"},
      {{0, 7, 0, "", "", "ddBankkonto"}, "[ddBankkonto] float NULL"},
      {{1, 8, 0, "", "", "ddtLDatum"}, "[ddtLDatum] datetime NULL"},
      {{2, 8, 0, "Now()", "", "d"}, "[d] datetime NOT NULL CONSTRAINT [DF_t_d] DEFAULT (GETDATE())"},
      {{0, 10, 255, "", "", "dcAccount"}, "[dcAccount] nvarchar(255) NULL"},
      {{0, 10, 0, "", "", "memo"}, "[memo] nvarchar(max) NULL"},
      {{0, 14, 4001, "", "", "big"}, "[big] nvarchar(max) NULL"},
      {{2, 14, 512, "||||||||||", "", "dcImportInfo"},
       "[dcImportInfo] nvarchar(512) NOT NULL CONSTRAINT [DF_t_dcImportInfo] DEFAULT (N'||||||||||')"},
      {{1, 14, 64, " x'y ", "", "s"}, "[s] nvarchar(64) NULL CONSTRAINT [DF_t_s] DEFAULT (N' x''y ')"},
  };
  for (const auto& c : cases) {
    // The type code goes into the trace because several rows share column names such as "a" and
    // "b".
    SCOPED_TRACE(c.field.sName + " type " + std::to_string(c.field.lType));
    // The false argument is the plain definition. The next test shows what true adds.
    EXPECT_EQ(tsql::ColumnDefinition("t", c.field, false), c.definition);
  }
}

// With the add flag set, a nullable column with a default gets WITH VALUES, so existing rows take
// the default instead of NULL. The NOT NULL case shows that no WITH VALUES is appended there.
TEST(TsqlColumns, AddedNullableColumnWithDefaultFillsExistingRows) {
  const DBUField f{1, 7, 0, "0", "", "dlKtoVStFolgepabz"};
  EXPECT_EQ(tsql::ColumnDefinition("Steuersatz", f, true),
            "[dlKtoVStFolgepabz] float NULL CONSTRAINT [DF_Steuersatz_dlKtoVStFolgepabz] DEFAULT (0) WITH VALUES");
  const DBUField notNull{2, 4, 0, "0", "", "n"};
  EXPECT_EQ(tsql::ColumnDefinition("t", notNull, true), "[n] int NOT NULL CONSTRAINT [DF_t_n] DEFAULT (0)");
}

// The last argument picks the delete rule: 4 gives ON DELETE NO ACTION and -1 gives ON DELETE SET
// NULL. The constraint is named FK_<child>_<parent>_<child column>.
TEST(TsqlColumns, ForeignKeyRules) {
  const std::string required = tsql::CreateForeignKey("Person_v4", "tOnlineKonto", "Ps_Id", "flIdPs", 4);
  EXPECT_NE(required.find("REFERENCES [dbo].[Person_v4] ([Ps_Id]) ON DELETE NO ACTION;"), std::string::npos);
  const std::string optional = tsql::CreateForeignKey("Adresse", "tOnlineKonto", "Adr_Id", "flAdresse", -1);
  EXPECT_NE(optional.find("ON DELETE SET NULL;"), std::string::npos);
  EXPECT_NE(optional.find("[FK_tOnlineKonto_Adresse_flAdresse]"), std::string::npos);
}

// The second member of each index field picks the order, 0 for ASC and 1 for DESC. Index type 0
// gives a nonclustered index named IX_<table>_<columns>, and 2 gives a primary key named
// PK_<table>. The statement also looks up an existing index's columns by key ordinal, so b is
// checked at ordinal 2.
TEST(TsqlColumns, IndexNamesAndSortOrder) {
  const std::vector<DBUIndexField> two{{"a", 0}, {"b", 1}};
  EXPECT_EQ(tsql::IndexName("t", two), "IX_t_a_b");
  const std::string sql = tsql::CreateIndex("t", two, 0);
  EXPECT_NE(sql.find("CREATE NONCLUSTERED INDEX [IX_t_a_b] ON [dbo].[t] ([a] ASC, [b] DESC);"), std::string::npos);
  EXPECT_NE(sql.find("ic.key_ordinal = 2 AND c.name = N'b'"), std::string::npos);
  EXPECT_NE(tsql::CreateIndex("t", {{"id", 0}}, 2).find("ADD CONSTRAINT [PK_t] PRIMARY KEY ([id] ASC);"),
            std::string::npos);
}

// SQL Server identifiers are limited to 128 characters. "DF_" plus a 120-character table name plus
// a column name would pass that limit, so DefaultName must shorten the name and still keep two
// columns' names apart. Short inputs keep the plain DF_t_c form.
TEST(TsqlNames, LongNamesStayWithin128CharactersAndDistinct) {
  const std::string longTable(120, 'T');
  const std::string a = tsql::DefaultName(longTable, "SpalteA");
  const std::string b = tsql::DefaultName(longTable, "SpalteB");
  EXPECT_LE(a.size(), 128u);
  EXPECT_LE(b.size(), 128u);
  EXPECT_NE(a, b);
  EXPECT_EQ(tsql::DefaultName("t", "c"), "DF_t_c");
}

TEST(TsqlQuoting, IdentifiersAndTexts) {
  // Ident brackets a name and doubles each ']'. Text makes an N'' literal and doubles each quote.
  // ObjectRef does both: it brackets the name under dbo and then wraps it as a literal, so x'y]
  // has its quote and its bracket doubled.
  EXPECT_EQ(tsql::Ident("a]b"), "[a]]b]");
  EXPECT_EQ(tsql::Text("O'Brien"), "N'O''Brien'");
  EXPECT_EQ(tsql::ObjectRef("x'y]"), "N'[dbo].[x''y]]]'");
  // A name cannot end the guard's literal early.
  const std::string sql = tsql::ColumnExists("t'; DROP TABLE x; --", "c");
  // The quote inside the name is doubled within the literal, so the rest of the name stays part of
  // the string passed to COL_LENGTH.
  EXPECT_EQ(sql, "SELECT CASE WHEN COL_LENGTH(N'[dbo].[t''; DROP TABLE x; --]', N'c') IS NULL THEN 0 ELSE 1 END;");
}

// One call that must be rejected: a label for the trace, the call wrapped so it throws inside the
// loop, and the error number it must carry.
struct InvalidCase {
  const char* what;
  std::function<void()> call;
  std::int32_t number;
};

// Each call must throw a DBUError instead of returning SQL. All the expected numbers are
// kErrInternal except the version text case, which expects kErrTypeMismatch.
TEST(TsqlInvalid, RejectsWhatItCannotExpress) {
  const InvalidCase cases[] = {
      {"unknown type", [] { tsql::ColumnType({0, 99, 0, "", "", "x"}); }, kErrInternal},
      {"non-numeric default on int", [] { tsql::ColumnDefinition("t", {0, 4, 0, "abc", "", "x"}, false); },
       kErrInternal},
      {"unknown rule", [] { tsql::CreateForeignKey("p", "c", "pc", "cc", 3); }, kErrInternal},
      {"unknown index type", [] { tsql::CreateIndex("t", {{"a", 0}}, 1); }, kErrInternal},
      {"index without columns", [] { tsql::CreateIndex("t", {}, 0); }, kErrInternal},
      {"table without columns", [] { tsql::CreateTable("t", "", {}); }, kErrInternal},
      {"blank table name", [] { tsql::AddColumns("  ", {{0, 4, 0, "", "", "a"}}); }, kErrInternal},
      {"size 0", [] { tsql::SetColumnSize("t", "c", 0); }, kErrInternal},
      {"version text", [] { tsql::SetDBVersion("19.2", "2x3"); }, kErrTypeMismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.call();
      // This line is reached only if the call returned. ADD_FAILURE records the failure without
      // leaving the loop. An exception other than DBUError is not caught here, so it escapes and
      // fails the test.
      ADD_FAILURE() << "no error";
    } catch (const DBUError& e) {
      EXPECT_EQ(e.Number(), c.number);
      // A rejection must also explain itself with a non-empty description.
      EXPECT_FALSE(e.Description().empty());
    }
  }
}

// The expected numbers are major*10000 + minor*100 + patch, so "19.02.21" gives 190000 + 200 + 21
// = 190221. Spaces around the text are ignored.
TEST(TsqlVersion, VersionTextToNumber) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"19.02.3", 190203}, {"19.02.21", 190221}, {"9.02.1", 90201}, {" 19.02.0 ", 190200}};
  for (const auto& [text, number] : cases) EXPECT_EQ(tsql::VersionNumber(text), number) << text;
  // Rejected inputs are: empty text, two or four parts, non-digit parts, a minor part of 102 that
  // does not fit in two digits, and a negative part.
  for (const char* bad : {"", "19.02", "19.02.x", "19.102.1", "19.02.3.4", "a.b.c", "-1.02.3"})
    EXPECT_THROW(tsql::VersionNumber(bad), DBUError) << bad;
}

}  // namespace
