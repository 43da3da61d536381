// How SQL Server's own error numbers become the update server's numbers, per operation.
#pragma once

#include <cstdint>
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

// "[SQLSTATE 42S01; 2714] message" for each record, joined by " | ".
std::string DescribeRecords(const std::vector<SqlDiagnostic>& records);

DBUError ToDBUError(ServerOp op, std::string source, const SqlFailure& failure);

}  // namespace xemy::odbc
