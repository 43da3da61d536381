// COdbcUpdateServer: the update server for Microsoft SQL Server, reached through unixODBC
// (FreeTDS' tdsodbc or Microsoft's ODBC driver). All texts cross the ODBC boundary as UTF-16
// through the wide functions. The T-SQL of every operation comes from tsql_builder.h.
//
// Column types (DBUField::lType):
//   2  flag                 bit            (a default of -1, the suite's "true", is stored as 1)
//   4  32-bit integer       int
//   5  amount               money
//   7  account number       float          (the suite's "dd" double columns)
//   8  date and time        datetime       (default "GETDATE()", "Now()" or "Date()" -> GETDATE())
//   10, 14 text             nvarchar(lSize) for 1..4000 characters, else nvarchar(max)
//   20 flag with default    bit, default 0 unless sDefault says otherwise
//   any other code fails with DBUError 5.
// Attributes (DBUField::lAttributes):
//   5  the table's id: int IDENTITY(1,1) NOT NULL (IDENTITY only for lType 4; takes no default)
//   2  NOT NULL
//   anything else (0, 1 seen) NULL
// sDefault: a constraint DF_<table>_<column>; numbers for numeric and flag types (anything else
//   fails with 5), N'...' for texts, kept exactly. gAddColumns fills the NULLs of a NULL column
//   added with a default, so existing rows get the default too, and enters the added columns
//   in the suite's column catalogue tSysQuorColumns when that lists the table.
// sDescription and the table description: extended property MS_Description.
// Indexes: type 2 is the primary key, constraint PK_<table>; type 0 a plain (non-unique)
//   nonclustered index IX_<table>_<col1>_<col2>. lSortOrder 0 is ASC, anything else DESC.
//   A type 0 index is recognised by its key columns, whatever its name: creating fails with
//   50504 when one over the same columns exists; dropping removes every such index and fails
//   with 50503 when there is none. Type 2 drops the primary key only if it has these columns.
//   A drop that fails after the catalogue found the object raises 50509 (never 50503).
//   On Babelfish, which lists indexes under other names, see tsql::BabelfishCreatedIndexName.
// Relations: FK_<child>_<parent>_<childColumn>, recognised by tables and column pair whatever
//   the name. Rule 4 (required reference) and 0: ON DELETE NO ACTION; rule -1 (optional
//   reference): ON DELETE SET NULL; any other rule fails with 5.
// gSetColumnSize: keeps type family (nvarchar/varchar/nchar/char), nullability and collation;
//   alters only when the size differs; a size over 4000 means (max). It also writes the new size
//   into the suite's column catalogue tSysQuorColumns where that lists the column, since callers
//   read sizes from there. A column that is no text column fails with 50501.
// gRefreshTable: when the table has an identity column, DBCC CHECKIDENT raises its current value
//   to the highest id, so rows inserted with glGetMaxId + 1 do not collide with the next
//   generated one; otherwise nothing happens. A missing table fails with 50502. On Babelfish a
//   table name holding ', " or ] fails with 5: its DBCC would look for another table.
// Engines: SQL Server 2012+; Babelfish for PostgreSQL, found once per connection, where the
//   forms differ (README.md lists them).
// Transactions: each guarded change runs in a transaction of its own, or within a savepoint
//   when the caller has one open, so that a failure never ends the caller's transaction.
// Versions: gSetDBVersion(text, kind) upserts the row of kind in tSysDBVersion (dcVersion text,
//   dlVersion number); kind "2x3" is the suite's database schema. gsGetDBVersion(kind) reads the
//   text back ("" when none). The history (tSysDBVersionHistory) is the helper library's.
// Events: only StatusDetailInformation, once at the start of gCreateDbTable ("Erstelle Tabelle
//   <t> (<n> Spalten)") and of gAddColumns ("Erweitere Tabelle <t> um <n> Spalten"). The server
//   never raises StatusInitialize, StatusUpdate or StatusInformation: they would upset the
//   module's progress count and main line.
// Errors: every failure is a DBUError with source "srvDBU.<operation>". The guarded batches
//   raise 50016 (table to create exists), 50500 (a column to add exists; the others are added),
//   50502 (table or column needed is missing), 50503 (index or relation to drop is missing),
//   50504 (index, key or relation to create exists) themselves; SQL Server errors meaning an
//   object is missing are mapped by the table in error_map.cpp. A name that is taken is never
//   mapped to an "exists" number, which callers tolerate: it may belong to another object. Any other error keeps SQL Server's number,
//   with SQLSTATE, number and message of every diagnostic record in the error text. The SQL of
//   gExecute and the queries is the caller's: its errors keep their numbers. A blank command
//   fails with -2147217908 before it reaches the driver. 50505: in a trial, a statement ended
//   the trial's transaction. 50506: a statement ended a unit's transaction or left one open
//   inside it. 50507: the connection is lost (SQLSTATE 08xxx, or the driver finds it dead);
//   the server rolls back whatever the session had open. 50508: a statement holds a NUL
//   character (a driver would read it only up to there); nothing is sent.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "host/dbu_error.h"
#include "host/server_capabilities.h"
#include "host/update_server_base.h"
#include "platform/guard/work_guard.h"
#include "platform/odbc/odbc_text.h"
#include "platform/odbc/sql_session.h"
#include "platform/odbc/tsql_builder.h"

namespace xemy {

namespace odbc {
enum class ServerOp;
class StatementWatch;
}

// Masks PWD=/Password= values, braced ones too.
inline std::string MaskConnectionString(std::string_view connectionString) {
  return odbc::MaskConnectionString(connectionString);
}

inline std::string WithApplicationName(std::string_view connectionString, std::string_view application) {
  return odbc::WithApplicationName(connectionString, application);
}

class COdbcUpdateServer final : public UpdateServerBase,
                                public IUnitOfWork,
                                public ITrialTransaction,
                                public IUpdateLock,
                                public ISessionList,
                                public IStatementWatch,
                                public IInterrupt {
 public:
  // Connects through the driver manager; on SQL Server it then sets the session options of
  // tsql::SessionSettings. Fails with DBUError (source "srvDBU.Open"): the
  // server's number, else -2147467259; its text holds the masked connection string and
  // SQLSTATE and message of each record, with the password scrubbed from them too.
  static std::unique_ptr<COdbcUpdateServer> Open(const std::string& connectionString);

  // openAnother: a second session to the same database, for StartWatch (none: no watch).
  explicit COdbcUpdateServer(std::unique_ptr<odbc::ISqlSession> session,
                             tsql::Dialect dialect = tsql::Dialect::kSqlServer,
                             std::function<std::unique_ptr<odbc::ISqlSession>()> openAnother = {});
  ~COdbcUpdateServer() override;

  void gExecute(const std::string& sSQL) override;
  void gCreateDbTable(const std::string& sTable, const std::string& sTableDescription,
                      const std::vector<DBUField>& fields) override;
  void gAddColumns(const std::string& sTable, const std::vector<DBUField>& fields) override;
  void gCreateIndex(const std::string& sTable, const std::vector<DBUIndexField>& columns,
                    std::int32_t lIndexType) override;
  void gDropIndex(const std::string& sTable, const std::vector<DBUIndexField>& columns,
                  std::int32_t lIndexType) override;
  void gCreateForeignKey(const std::string& sParentTable, const std::string& sChildTable,
                         const std::string& sParentColumn, const std::string& sChildColumn,
                         std::int32_t lRule) override;
  void gDropForeignKey(const std::string& sParentTable, const std::string& sChildTable,
                       const std::string& sParentColumn, const std::string& sChildColumn) override;
  bool gbRecordExists(const std::string& sSQL) override;
  std::string gvGetValue(const std::string& sSQL) override;
  RowSet gvGetRows(const std::string& sSQL) override;
  bool gbColumnExists(const std::string& sTable, const std::string& sColumn) override;
  std::int32_t glGetMaxId(const std::string& sTable, const std::string& sIdColumn) override;
  void gRefreshTable(const std::string& sTable) override;
  void gSetColumnSize(const std::string& sTable, const std::string& sColumn, std::int32_t lSize) override;
  void gSetDBVersion(const std::string& sVersion, const std::string& sKind) override;
  std::string gsGetDBVersion(const std::string& sKind) override;

  // A trial: everything after BeginTrial runs in one transaction of this session, opened two
  // levels deep so that a stray COMMIT of a script only counts down and writes nothing, and
  // marked with a temporary table that only this transaction holds. After every statement of
  // the caller, and after every failure, the server checks that the transaction is still there
  // and still the marked one; if not, the operation fails with 50505 and the trial is doomed
  // (platform/guard/work_guard.h): it stays a trial, and nothing reaches the server but its
  // rollback. A statement the server refuses inside a transaction keeps its number and says so.
  // RollBackTrial undoes everything; it fails with 50505 when the transaction it rolls back is
  // not the one BeginTrial opened (then something may have been kept).
  void BeginTrial() override;
  void RollBackTrial() override;
  void CommitTrial() override;
  bool InTrial() const { return work_.InTrial(); }

  // A unit of work: its own transaction, or a savepoint inside the trial's. A unit whose
  // transaction a statement ended, or left nested deeper, fails with 50506 on commit and is
  // rolled back; so is a unit a failure of the session doomed, with that failure.
  void BeginUnit() override;
  void CommitUnit() override;
  void RollBackUnit() override;
  bool InUnit() const { return unit_ != Unit::kNone; }
  // A deadlock victim (1205) outside a trial (decided by the trial's state when it failed,
  // which lasts until the trial's rollback): the server rolled back the unit's whole
  // transaction and nothing else, so the unit may run again; up to 3 retries, each after a
  // random pause of 0.2 to 1 s, reported to the watch's listener as a wait.
  bool RetryUnit(const DBUError& failure, int attempt) override;
  static constexpr int kDeadlockRetries = 3;

  // A second session of the server (the same connection string) watches this one's
  // statements: see platform/odbc/statement_watch.h. A statement cancelled after
  // settings.lockWait fails with 50510 naming the blocker; a server given up after
  // settings.serverTimeout fails with 50511 and counts as a lost connection.
  void StartWatch(const WatchSettings& settings, IWaitListener* listener) override;
  void StopWatch() override;

  // Cancels the statement running now; the unit in hand, the trial and every later call but
  // the rollbacks and the lock's release fail with 50512.
  void Interrupt(const std::string& why) override;
  bool Interrupted() const override { return work_.Interrupted(); }

  LockAttempt TryAcquire(const std::string& resource) override;
  void Release(const std::string& resource) override;

  // sys.dm_exec_sessions of this database; on SQL Server a login without VIEW SERVER STATE sees
  // only its own session, so the list then says that it cannot see the others.
  OtherSessions ListOtherSessions() override;
  // The connection broke (found on a failure); every later operation fails at once with 50507.
  bool ConnectionLost() const { return lost_; }
  // Babelfish for PostgreSQL rather than SQL Server (found once on connecting).
  bool IsBabelfish() const { return dialect_ == tsql::Dialect::kBabelfish; }

 private:
  void DropPlainIndexOnBabelfish(const std::string& sTable, const std::vector<DBUIndexField>& columns);
  // Every operation passes here: the work guard admits it (or raises the failure that doomed
  // the work in hand) and hears how it failed; see Mapped.
  template <class F>
  auto Guard(odbc::ServerOp op, const char* name, F&& f, std::string_view object = {},
             WorkGuard::Call kind = WorkGuard::Call::kWork) -> decltype(f());
  // Runs f under the operation's error mapping; in a trial also makes sure the trial's
  // transaction outlived it (always after a failure, after success when callerSql).
  // object: the table or statement the operation works on, for the watch's reports.
  template <class F>
  auto Mapped(odbc::ServerOp op, const char* name, F&& f, std::string_view object) -> decltype(f());
  // Inside a trial whose transaction is not known to be gone.
  bool TrialLive() const { return work_.InTrial() && !work_.TrialDoom(); }
  // In a trial: fails with 50505 when the trial's transaction is gone. cause: the server's
  // reason, where it rolled the transaction back itself; statementOp: the operation whose
  // statement was in hand; reported: what the statement's own failure said (a trigger's error,
  // say), so that the cause is named and not only its effect on the trial.
  void CheckTrialTransaction(const std::string& statement, const std::string& cause = "",
                             std::string_view statementOp = {}, const std::string& reported = "");
  // Marks the session lost and describes it: where, and what the server did with the open
  // transaction.
  DBUError LostConnection(const std::string& source, const std::string& operation, const std::string& records,
                          double silentSeconds = -1);

  // kPending: a unit that has only read so far holds no transaction; its first write opens it,
  // so a unit that never writes costs no round trip for its bracket.
  enum class Unit { kNone, kPending, kTransaction, kSavepoint };
  // A write of a pending unit carries the unit's BEGIN TRANSACTION in its own batch, so the
  // bracket costs no round trip of its own; a caller's statement that must begin its batch
  // (CREATE PROCEDURE, ...) gets it sent ahead.
  std::string Begun(std::string sql);
  std::string CallerBatch(const std::string& sql);
  // After a failed batch that carried the BEGIN: whether it ran.
  void CheckBegun();
  bool begunInBatch_ = false;

  std::unique_ptr<odbc::ISqlSession> session_;
  tsql::Dialect dialect_;
  WorkGuard work_;
  // A caller's statement ended the trial's transaction: what ran before may have been committed.
  bool trialMayBeKept_ = false;
  Unit unit_ = Unit::kNone;
  bool committing_ = false;
  bool lost_ = false;
  // The name each resource was locked under (resource + database), for its release.
  std::map<std::string, std::string> lockNames_;
  // Opens another session like this one's, for the watch.
  std::function<std::unique_ptr<odbc::ISqlSession>()> openAnother_;
  std::unique_ptr<odbc::StatementWatch> watch_;
  IWaitListener* listener_ = nullptr;
  std::int64_t lockWaitMs_ = 0;  // 0: no limit
  std::chrono::milliseconds firstReport_{0};

};

}  // namespace xemy
