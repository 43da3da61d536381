#include "platform/odbc/error_map.h"

#include <fmt/format.h>

#include <algorithm>

namespace xemy::odbc {

namespace {

using enum ServerOp;

// Our own guards raise 50016, 50500, 50502, 50503 and 50504 with THROW; those pass through
// unchanged. This table covers the "missing" conditions when SQL Server finds them first (a
// concurrent change between the guard and the statement). A name that is taken is never
// mapped to an "exists" number: callers tolerate those, and an unrelated object of the same
// name (a customer's index IX_t_c over other columns) would leave the intended one silently
// missing. "Exists" is only what the guards themselves confirm.
const std::vector<ErrorMapping>& Table() {
  static const std::vector<ErrorMapping> table = {
      {208, kErrObjectMissingInDb,
       {MaxId, RefreshTable, AddColumns, SetColumnSize, CreateIndex, CreateForeignKey, SetDBVersion, GetDBVersion},
       "invalid object name"},
      {207, kErrObjectMissingInDb, {MaxId, SetColumnSize, CreateIndex, CreateForeignKey}, "invalid column name"},
      {4902, kErrObjectMissingInDb, {AddColumns, SetColumnSize, CreateIndex, CreateForeignKey, RefreshTable},
       "cannot find the object"},
      {4902, kErrDropMissing, {DropIndex, DropForeignKey}, "cannot find the object"},
      {4924, kErrObjectMissingInDb, {SetColumnSize}, "column to alter does not exist"},
      {1911, kErrObjectMissingInDb, {CreateIndex}, "column of the index does not exist"},
      {1088, kErrObjectMissingInDb, {CreateIndex}, "table of the index does not exist"},
      {1767, kErrObjectMissingInDb, {CreateForeignKey}, "relation references an invalid table"},
      {1769, kErrObjectMissingInDb, {CreateForeignKey}, "invalid column in the referencing table"},
      {1770, kErrObjectMissingInDb, {CreateForeignKey}, "invalid column in the referenced table"},
      {3701, kErrDropMissing, {DropIndex, DropForeignKey}, "cannot drop, it does not exist"},
      {3728, kErrDropMissing, {DropIndex, DropForeignKey}, "is not a constraint"},
      {3733, kErrDropMissing, {DropIndex, DropForeignKey}, "constraint does not belong to the table"},
  };
  return table;
}

bool IsWarningOrInfo(const SqlDiagnostic& r) { return r.sqlState.rfind("01", 0) == 0; }

}  // namespace

std::span<const ErrorMapping> ErrorMappings() { return Table(); }

std::int32_t MapNativeError(ServerOp op, std::int32_t native) {
  for (const auto& m : Table())
    if (m.native == native && std::find(m.ops.begin(), m.ops.end(), op) != m.ops.end()) return m.number;
  return native;
}

const SqlDiagnostic* PrimaryRecord(const std::vector<SqlDiagnostic>& records) {
  for (const auto& r : records)
    if (!IsWarningOrInfo(r) && r.native != 0) return &r;
  for (const auto& r : records)
    if (!IsWarningOrInfo(r)) return &r;
  return records.empty() ? nullptr : &records.front();
}

std::string DescribeRecords(const std::vector<SqlDiagnostic>& records) {
  std::string s;
  for (const auto& r : records) {
    if (!s.empty()) s += " | ";
    s += fmt::format("[SQLSTATE {}; {}] {}", r.sqlState, r.native, r.message);
  }
  return s;
}

DBUError ToDBUError(ServerOp op, std::string source, const SqlFailure& failure) {
  const SqlDiagnostic* p = PrimaryRecord(failure.Records());
  std::int32_t number = kErrOdbcGeneric;
  if (p && p->native != 0) number = MapNativeError(op, p->native);
  std::string description = DescribeRecords(failure.Records());
  if (description.empty()) description = failure.what();
  return DBUError(number, std::move(source), std::move(description));
}

}  // namespace xemy::odbc

namespace xemy::odbc {

void RequireNoNul(const std::string& sql) {
  const std::size_t at = sql.find('\0');
  if (at == std::string::npos) return;
  // Only what comes before the NUL is shown: the rest may hold anything.
  const std::size_t from = at > 60 ? at - 60 : 0;
  throw DBUError(kErrStatementHoldsNul, "",
                 fmt::format("Die Anweisung enthält an Stelle {} ein NUL-Zeichen und wird nicht ausgeführt: der "
                             "Treiber läse sie nur bis dorthin (...{}<NUL>).",
                             at + 1, sql.substr(from, at - from)));
}

bool SaysConnectionLost(const std::vector<SqlDiagnostic>& records) {
  static constexpr std::string_view kWords[] = {
      "Communication link failure", "Read from the server failed", "Write to the server failed",
      "Unexpected EOF from the server", "Server closed connection", "Connection reset by peer"};
  for (const auto& r : records) {
    if (r.sqlState == "08S01" || r.sqlState == "08003" || r.sqlState == "08007") return true;
    for (auto w : kWords)
      if (r.message.find(w) != std::string::npos) return true;
  }
  return false;
}

}  // namespace xemy::odbc
