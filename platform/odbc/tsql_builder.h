// The T-SQL behind every schema operation of the ODBC update server, as pure functions of
// their arguments. Each result is one batch for SQL Server 2012 or later; the batch checks the
// catalogue first and raises the server's own error number with THROW where the change is
// impossible or already made (see odbc_server.h for the meaning of codes, host/error_numbers.h
// for the numbers).
//
// Identifiers go in as [name] with ']' doubled, texts as N'...' with '\'' doubled. All tables
// live in the schema dbo.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/update_server.h"

namespace xemy::tsql {

// Where the T-SQL of SQL Server and Babelfish for PostgreSQL part, the server picks by the
// engine it found on connecting. Everything else is one text for both.
enum class Dialect { kSqlServer, kBabelfish };

std::string Ident(std::string_view name);    // [na]]me]
std::string Text(std::string_view text);     // N'it''s'
std::string Table(std::string_view table);   // [dbo].[table]
std::string ObjectRef(std::string_view table);  // N'[dbo].[table]' for OBJECT_ID, COL_LENGTH

// Constraint and index names; longer than 128 characters they are cut and made unique by a
// hash of the full name.
std::string DefaultName(std::string_view table, std::string_view column);          // DF_t_c
std::string PrimaryKeyName(std::string_view table);                                 // PK_t
std::string IndexName(std::string_view table, const std::vector<DBUIndexField>& cols);  // IX_t_c1_c2
std::string ForeignKeyName(std::string_view parent, std::string_view child,
                           std::string_view childColumn);                           // FK_child_parent_col

// "int IDENTITY(1,1) NOT NULL CONSTRAINT [DF_..] DEFAULT (0)" and the like, without the name.
// Throws DBUError 5 (no source) for a type code or default it cannot express.
std::string ColumnType(const DBUField& f);
std::string ColumnDefinition(std::string_view table, const DBUField& f);

std::string ColumnExists(std::string_view table, std::string_view column);
std::string MaxId(std::string_view table, std::string_view idColumn);
std::string RefreshTable(std::string_view table, Dialect dialect = Dialect::kSqlServer);
std::string CreateTable(std::string_view table, std::string_view description,
                        const std::vector<DBUField>& fields);
std::string AddColumns(std::string_view table, const std::vector<DBUField>& fields);
std::string SetColumnSize(std::string_view table, std::string_view column, std::int32_t size,
                          Dialect dialect = Dialect::kSqlServer);
std::string CreateIndex(std::string_view table, const std::vector<DBUIndexField>& cols, std::int32_t type);
std::string DropIndex(std::string_view table, const std::vector<DBUIndexField>& cols, std::int32_t type);

// Babelfish lists an index not by the name it was created with (see BabelfishCreatedIndexName)
// and DROP INDEX takes the created name only. The names of the plain indexes over cols as
// listed; the created name behind a listed one, from the listed name itself or from names
// known otherwise (confirmed by the hash in the listed name; nullopt when none fits); the
// names the suite's index catalogue knows for the table; the drop of created names (50503
// when there is none).
std::string PlainIndexNames(std::string_view table, const std::vector<DBUIndexField>& cols);
std::optional<std::string> BabelfishCreatedIndexName(std::string_view listed, std::string_view table,
                                                     const std::vector<std::string>& known);
std::string KnownIndexNames(std::string_view table);
std::string DropIndexesNamed(std::string_view table, const std::vector<std::string>& names,
                             const std::vector<DBUIndexField>& cols);
std::string CreateForeignKey(std::string_view parent, std::string_view child, std::string_view parentColumn,
                             std::string_view childColumn, std::int32_t rule);
std::string DropForeignKey(std::string_view parent, std::string_view child, std::string_view parentColumn,
                           std::string_view childColumn);

// Version kept per kind in tSysDBVersion. Throws DBUError 13 for a text that is no version.
std::int32_t VersionNumber(std::string_view versionText);  // "19.02.3" -> 190203
std::string SetDBVersion(std::string_view versionText, std::string_view kind);
std::string GetDBVersion(std::string_view kind);

// The session options SQL Server Management Studio uses; drivers differ in what they set, and
// procedures keep the ANSI_NULLS and QUOTED_IDENTIFIER they were created under.
std::string SessionSettings();
// One row: non-NULL on Babelfish, NULL on SQL Server.
std::string BabelfishProbe();

// Session-owned exclusive application lock on resource + ':' + DB_NAME(): one per database,
// also where the server shares application locks between databases. The query answers the
// sp_getapplock result and the name locked.
std::string TryAppLock(std::string_view resource);
// The session holding that lock, as the lock list confirms it (no row: nobody confirmed).
std::string AppLockHolder(std::string_view resource, Dialect dialect = Dialect::kSqlServer);
// lockName: the name TryAppLock answered.
std::string ReleaseAppLock(std::string_view lockName);

// One row: 1 when the login may see the sessions of others (VIEW SERVER STATE), else 0.
std::string MaySeeOtherSessions();
// The user sessions of this session's database but this one: id, host, program, login and
// the number of open transactions, by id.
std::string OtherSessionsOfDatabase();

// This session's id (@@SPID: on Babelfish the backend's pid).
std::string OwnSessionId();
// One row for the session with the given id (digits only, else it fails with 5): whether a
// statement of it runs (1/0) and who blocks it (SQL Server: sys.dm_exec_requests'
// blocking_session_id; Babelfish: pg_blocking_pids, comma-separated); no row when the server
// does not list it.
std::string WatchedRequest(std::string_view sessionId, Dialect dialect);
// The longest a statement of this session waits for a lock before it fails with 1222; none: no
// limit.
std::string LockTimeout(std::optional<std::int64_t> milliseconds);
// id, host, program, login and open transactions of one session (digits only).
std::string SessionById(std::string_view sessionId);

}  // namespace xemy::tsql
