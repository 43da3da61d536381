// How SQL Server's own error numbers become the update server's numbers, per operation.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "host/dbu_error.h"
#include "platform/odbc/sql_session.h"

namespace xemy::odbc {

enum class ServerOp {
  Open,
  Execute,        // gExecute, and the queries gbRecordExists, gvGetValue, gvGetRows: caller's SQL
  ColumnExists,
  MaxId,
  RefreshTable,
  CreateTable,
  AddColumns,
  SetColumnSize,
  CreateIndex,
  DropIndex,
  CreateForeignKey,
  DropForeignKey,
  SetDBVersion,
  GetDBVersion,
  AppLock,
  Sessions,       // who else is connected to the database
};

struct ErrorMapping {
  std::int32_t native;
  std::int32_t number;
  std::vector<ServerOp> ops;
  std::string_view meaning;
};

// The one table; a native number not listed for an operation keeps its value.
std::span<const ErrorMapping> ErrorMappings();

std::int32_t MapNativeError(ServerOp op, std::int32_t native);

// The record that names the failure: the first that is neither a warning nor informational
// and has a server number; else the first error record.
const SqlDiagnostic* PrimaryRecord(const std::vector<SqlDiagnostic>& records);

// What a failure's records tell of the session beyond their number.
enum class Sign {
  kCancelled,             // cancelled through the connection (SQLCancel)
  kLockTimeout,           // the server's own lock timeout (SET LOCK_TIMEOUT) ended a wait
  kDeadlockVictim,        // chosen as a deadlock's victim: the transaction is rolled back
  kConnectionLost,        // the connection broke
  kRefusedInTransaction,  // a statement that cannot run inside a transaction
};

// One way a sign is given: a record with this SQLSTATE (empty: any) and this number (none:
// any). Only where an engine has no number of its own for the condition does words name the
// record's whole message, behind the driver's "[...]" tags; a text merely containing a word
// is never a sign.
struct SignRecord {
  Sign sign;
  std::string_view sqlState;
  std::optional<std::int32_t> native;
  std::string_view words;
  std::string_view meaning;
};

// The one table of signs.
std::span<const SignRecord> SignRecords();

// Whether a record gives the sign.
bool Gives(const SqlDiagnostic& record, Sign sign);
// Whether any of the records gives it.
bool Shows(const std::vector<SqlDiagnostic>& records, Sign sign);

// "[SQLSTATE 42S01; 2714] message" for each record, joined by " | ".
std::string DescribeRecords(const std::vector<SqlDiagnostic>& records);

DBUError ToDBUError(ServerOp op, std::string source, const SqlFailure& failure);

}  // namespace xemy::odbc
