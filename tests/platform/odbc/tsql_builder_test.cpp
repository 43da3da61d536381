// The T-SQL the server generates: golden texts for the calls the areas make (reviewed once,
// pinned in golden/), and the meaning of type codes, attributes, defaults and rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include <fstream>
#include <sstream>

#include "host/dbu_error.h"
#include "generated_cases.h"
#include "platform/odbc/md5.h"
#include "platform/odbc/tsql_builder.h"

namespace {

using namespace xemy;

std::string ReadGolden(const std::string& name) {
  std::ifstream in(std::string(XEMY_ODBC_GOLDEN_DIR) + "/" + name + ".sql", std::ios::binary);
  if (!in) return "<missing golden file " + name + ".sql>";
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// XEMY_ODBC_GOLDEN=1 writes the golden files anew; review the diff before committing.
TEST(TsqlGolden, EveryGeneratedStatementMatchesItsGoldenText) {
  const auto cases = odbc_test::GeneratedCases();
  ASSERT_GE(cases.size(), 25u);
  if (std::getenv("XEMY_ODBC_GOLDEN") != nullptr) {
    for (const auto& c : cases)
      std::ofstream(std::string(XEMY_ODBC_GOLDEN_DIR) + "/" + c.name + ".sql", std::ios::binary) << c.sql;
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.sql, ReadGolden(c.name));
  }
}

struct ColumnCase {
  DBUField field;
  const char* definition;
};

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
    SCOPED_TRACE(c.field.sName + " type " + std::to_string(c.field.lType));
    EXPECT_EQ(tsql::ColumnDefinition("t", c.field), c.definition);
  }
}

TEST(TsqlColumns, AddedNullableColumnWithDefaultFillsExistingRows) {
  // Not WITH VALUES (not every engine has it): the column is added, then its NULLs are filled,
  // which leaves the same rows on SQL Server.
  const std::string sql = tsql::AddColumns("Steuersatz", {{1, 7, 0, "0", "", "dlKtoVStFolgepabz"}});
  EXPECT_EQ(sql.find("WITH VALUES"), std::string::npos);
  const std::size_t add = sql.find(
      "ALTER TABLE [dbo].[Steuersatz] ADD [dlKtoVStFolgepabz] float NULL CONSTRAINT "
      "[DF_Steuersatz_dlKtoVStFolgepabz] DEFAULT (0);");
  const std::size_t fill = sql.find(
      "EXEC sys.sp_executesql N'UPDATE [dbo].[Steuersatz] SET [dlKtoVStFolgepabz] = 0 WHERE [dlKtoVStFolgepabz] IS "
      "NULL;';");
  ASSERT_NE(add, std::string::npos);
  ASSERT_NE(fill, std::string::npos);
  EXPECT_LT(add, fill);
  // A NOT NULL column gets its default from the server already; one without a default has nothing to fill.
  EXPECT_EQ(tsql::AddColumns("t", {{2, 4, 0, "0", "", "n"}}).find("UPDATE"), std::string::npos);
  EXPECT_EQ(tsql::AddColumns("t", {{1, 4, 0, "", "", "n"}}).find("UPDATE"), std::string::npos);
}

TEST(TsqlColumns, AddedColumnsEnterTheSuitesCatalogueWithItsTypeCodes) {
  const std::string sql = tsql::AddColumns("tOnlineKonto", {{0, 4, 0, "", "", "dlTeilnahmeNQ"}, {0, 10, 50, "", "", "x"}});
  EXPECT_NE(sql.find("INSERT INTO [dbo].[tSysQuorColumns] (flTable, dcColumnName, dlDataType, dlDataSize)"), std::string::npos);
  EXPECT_NE(sql.find("isc.COLUMN_NAME IN (N''dlTeilnahmeNQ'', N''x'')"), std::string::npos);
  EXPECT_NE(sql.find("WHEN N''int'' THEN 4"), std::string::npos) << "the suite's codes, not sys.types ids";
  EXPECT_EQ(sql.find("system_type_id"), std::string::npos);
}

TEST(TsqlDialect, WhereBabelfishTakesAnotherForm) {
  const std::string sqlServer = tsql::SetColumnSize("t", "c", 40, tsql::Dialect::kSqlServer);
  const std::string babelfish = tsql::SetColumnSize("t", "c", 40, tsql::Dialect::kBabelfish);
  EXPECT_NE(sqlServer.find("COLLATE"), std::string::npos) << "SQL Server keeps collation and nullability";
  EXPECT_NE(sqlServer.find("N' NOT NULL;'"), std::string::npos);
  EXPECT_EQ(babelfish.find("COLLATE"), std::string::npos);
  EXPECT_EQ(babelfish.find("N' NOT NULL;'"), std::string::npos);
  EXPECT_EQ(babelfish.find("N' NULL;'"), std::string::npos);
}

// The update lock belongs to the database the session is in, named on the server; the
// holder's marker is shared so that a refused session can take it too and compare lock-list
// entries, and only a session that holds the marker's very entry is named.
TEST(TsqlAppLock, LockNamesTheDatabaseAndTheHolderIsConfirmedByTheLockList) {
  const std::string take = tsql::TryAppLock("Xemy'Update");
  EXPECT_NE(take.find("DECLARE @sperre nvarchar(255) = N'Xemy''Update' + N':' + DB_NAME();"), std::string::npos);
  EXPECT_NE(take.find("@Resource = @sperre, @LockMode = N'Exclusive'"), std::string::npos);
  EXPECT_NE(take.find("@kennung nvarchar(255) = @sperre + N'#' + CAST(@@SPID AS nvarchar(10))"), std::string::npos);
  EXPECT_NE(take.find("@Resource = @kennung, @LockMode = N'Shared'"), std::string::npos);
  EXPECT_NE(take.find("SELECT @ergebnis, @sperre;"), std::string::npos);

  struct Case {
    tsql::Dialect dialect;
    const char* lockList;
    const char* sameEntry;
    const char* heldByCandidate;
  };
  for (const Case& c : {Case{tsql::Dialect::kSqlServer, "sys.dm_tran_locks",
                             "h.resource_description = m.resource_description", "h.request_session_id = @sitzung"},
                        Case{tsql::Dialect::kBabelfish, "pg_catalog.pg_locks", "h.objid = m.objid",
                             "h.pid = @sitzung AND h.granted = 'true'"}}) {
    const std::string holder = tsql::AppLockHolder("Xemy'Update", c.dialect);
    SCOPED_TRACE(holder);
    EXPECT_NE(holder.find("N'Xemy''Update' + N':' + DB_NAME()"), std::string::npos);
    EXPECT_NE(holder.find(c.lockList), std::string::npos);
    EXPECT_NE(holder.find(c.sameEntry), std::string::npos);
    EXPECT_NE(holder.find("@Resource = @probe, @LockMode = N'Shared'"), std::string::npos);
    EXPECT_NE(holder.find("sp_releaseapplock @Resource = @probe"), std::string::npos) << "the probe is let go";
    EXPECT_NE(holder.find(c.heldByCandidate), std::string::npos);
    // The row comes only from the confirmed session, never straight from the marker test.
    EXPECT_NE(holder.find("WHERE s.session_id = @bestaetigt;"), std::string::npos);
    const std::string other = tsql::AppLockHolder(
        "Xemy'Update", c.dialect == tsql::Dialect::kBabelfish ? tsql::Dialect::kSqlServer : tsql::Dialect::kBabelfish);
    EXPECT_EQ(other.find(c.lockList), std::string::npos);
  }

  const std::string release = tsql::ReleaseAppLock("XemyDBU.Update:O'Brien]");
  EXPECT_NE(release.find("@sperre nvarchar(255) = N'XemyDBU.Update:O''Brien]';"), std::string::npos);
  EXPECT_EQ(release.find("DB_NAME()"), std::string::npos) << "released under the name it was taken under";
}

// Babelfish lists an index as name + table + md5(name), all lower case, and when that is longer
// than 63 characters as its first 31 followed by its md5. The listed names below are what
// Babelfish 4.2 showed for these indexes.
TEST(TsqlDialect, CreatedIndexNameBehindBabelfishsListing) {
  struct Case {
    const char* listed;
    const char* table;
    std::vector<std::string> known;
    std::optional<std::string> created;
  };
  const Case cases[] = {
      {"ix_t_bt967200aa9d8a5f64e780533ebf0d0b19", "t", {}, "ix_t_b"},
      {"ix_t_bt967200aa9d8a5f64e780533ebf0d0b19", "T", {}, "ix_t_b"},
      {"ix_abctt91079e46311f8b7dce44b151c99ea233", "tt", {}, "ix_abc"},
      // Cut: the created name is the listing's start less the start of the table name.
      {"idx_person_kommunikation_ps_idpd34f1f3a32f8816c012582ec50c7773d", "Person_Kommunikation", {},
       "idx_person_kommunikation_ps_id"},
      // Cut inside the created name: only a known name, confirmed by the hash, will do.
      {"ix_abcdefghijklmnopqrstuvwxyz018b5cb351c1eba347f513e1aa394524fe", "tt", {}, std::nullopt},
      {"ix_abcdefghijklmnopqrstuvwxyz018b5cb351c1eba347f513e1aa394524fe", "tt",
       {"IX_ABCDEFGHIJKLMNOPQRSTUVWXYZ01X", "IX_ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"}, "IX_ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"},
      // Another table's index of that name, or a hash that does not fit, is not this index.
      {"ix_t_bt967200aa9d8a5f64e780533ebf0d0b19", "u", {}, std::nullopt},
      {"ix_t_bt967200aa9d8a5f64e780533ebf0d0b18", "t", {"ix_t_b"}, std::nullopt},
      {"kurz", "t", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.listed) + " on " + c.table);
    EXPECT_EQ(tsql::BabelfishCreatedIndexName(c.listed, c.table, c.known), c.created);
  }
}

TEST(Md5, KnownDigests) {
  EXPECT_EQ(odbc::Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(odbc::Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(odbc::Md5Hex("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
  EXPECT_EQ(odbc::Md5Hex(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");  // padding in a second block
  EXPECT_EQ(odbc::Md5Hex("ix_t_b"), "967200aa9d8a5f64e780533ebf0d0b19");
}

struct InvalidCase {
  const char* what;
  std::function<void()> call;
  std::int32_t number;
};

TEST(TsqlInvalid, RejectsWhatItCannotExpress) {
  const InvalidCase cases[] = {
      {"unknown type", [] { tsql::ColumnType({0, 99, 0, "", "", "x"}); }, kErrInternal},
      {"non-numeric default on int", [] { tsql::ColumnDefinition("t", {0, 4, 0, "abc", "", "x"}); },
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
      ADD_FAILURE() << "no error";
    } catch (const DBUError& e) {
      EXPECT_EQ(e.Number(), c.number);
      EXPECT_FALSE(e.Description().empty());
    }
  }
}

TEST(TsqlVersion, VersionTextToNumber) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"19.02.3", 190203}, {"19.02.21", 190221}, {"9.02.1", 90201}, {" 19.02.0 ", 190200}};
  for (const auto& [text, number] : cases) EXPECT_EQ(tsql::VersionNumber(text), number) << text;
  for (const char* bad : {"", "19.02", "19.02.x", "19.102.1", "19.02.3.4", "a.b.c", "-1.02.3"})
    EXPECT_THROW(tsql::VersionNumber(bad), DBUError) << bad;
}

TEST(TsqlNames, RefreshNamesTheTableQuotedWhateverItHolds) {
  const std::pair<const char*, const char*> cases[] = {
      {"tTaetigkeit", "DBCC CHECKIDENT ('[dbo].[tTaetigkeit]')"},
      {"t.x", "DBCC CHECKIDENT ('[dbo].[t.x]')"},  // unquoted: schema t, table x
      {"t Ä", "DBCC CHECKIDENT ('[dbo].[t Ä]')"},
      {"t'q", "DBCC CHECKIDENT ('[dbo].[t''q]')"},
      {"t]x", "DBCC CHECKIDENT ('[dbo].[t]]x]')"},
  };
  for (const auto& [table, dbcc] : cases) {
    const std::string sql = tsql::RefreshTable(table);
    EXPECT_NE(sql.find(dbcc), std::string::npos) << sql;
  }
  EXPECT_NE(tsql::RefreshTable("t Ä.x", tsql::Dialect::kBabelfish).find("DBCC CHECKIDENT ('[dbo].[t Ä.x]')"), std::string::npos);
  // Babelfish would look for the name with its quote or bracket still doubled.
  for (const char* table : {"t'q", "t\"q", "t]x"}) {
    try {
      tsql::RefreshTable(table, tsql::Dialect::kBabelfish);
      ADD_FAILURE() << table << ": no error";
    } catch (const xemy::DBUError& e) {
      EXPECT_EQ(e.Number(), 5);
      EXPECT_NE(e.Description().find("DBCC CHECKIDENT"), std::string::npos) << e.Description();
    }
  }
}

TEST(TsqlNames, DropsQuoteTheCatalogueNameByHandAndNeverCallAFailedDropMissing) {
  const std::string drops[] = {
      tsql::DropForeignKey("tP", "tK", "id", "fl"),
      tsql::DropIndex("tK", {{"a", 0}}, 0),
      tsql::DropIndex("tK", {{"a", 0}}, 2),
  };
  for (const auto& sql : drops) {
    // QUOTENAME on Babelfish doubles a quote inside the brackets.
    EXPECT_EQ(sql.find("QUOTENAME"), std::string::npos) << sql;
    EXPECT_NE(sql.find("N'[' + REPLACE(@name, N']', N']]') + N']'"), std::string::npos) << sql;
    // The drop itself failing is its own number, after the catalogue found the object.
    const auto tryAt = sql.find("BEGIN TRY");
    const auto execAt = sql.find("EXEC sys.sp_executesql @sql;");
    const auto catchAt = sql.find("THROW 50509");
    ASSERT_NE(tryAt, std::string::npos) << sql;
    EXPECT_LT(tryAt, execAt);
    EXPECT_LT(execAt, catchAt);
    EXPECT_EQ(sql.find("THROW 50503"), sql.rfind("THROW 50503")) << "one 50503: nothing found";
    EXPECT_LT(sql.find("THROW 50503"), tryAt);
  }
  const std::string named = tsql::DropIndexesNamed("tK", {"IX_a"}, {{"a", 0}});
  EXPECT_NE(named.find("BEGIN TRY\n    DROP INDEX [IX_a] ON [dbo].[tK];\nEND TRY"), std::string::npos) << named;
  // Two names, one batch: the message variable is declared once.
  const std::string two = tsql::DropIndexesNamed("tK", {"IX_a", "IX_b"}, {{"a", 0}});
  EXPECT_EQ(two.find("DECLARE @grund"), two.rfind("DECLARE @grund")) << two;
  EXPECT_NE(named.find("THROW 50509"), std::string::npos) << named;
}

TEST(TsqlNames, PrimaryKeyIsFoundThroughTheTablesPrimaryKeyIndex) {
  const std::string sql = tsql::DropIndex("tK", {{"a", 0}, {"b", 0}}, 2);
  // Babelfish's sys.key_constraints.unique_index_id is no index_id of sys.indexes.
  EXPECT_EQ(sql.find("unique_index_id"), std::string::npos) << sql;
  EXPECT_NE(sql.find("INNER JOIN sys.indexes AS i ON i.object_id = k.parent_object_id AND i.is_primary_key = 1"),
            std::string::npos)
      << sql;
  EXPECT_NE(sql.find("ic.object_id = i.object_id AND ic.index_id = i.index_id"), std::string::npos) << sql;
}

}  // namespace
