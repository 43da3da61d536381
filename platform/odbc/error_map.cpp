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

// Babelfish's number for a PostgreSQL error it has no T-SQL number for; the message is then
// PostgreSQL's own, which never changes.
constexpr std::int32_t kBabelfishUnmapped = 33557097;

constexpr SignRecord kSigns[] = {
    {Sign::kCancelled, "HY008", std::nullopt, {}, "operation cancelled"},
    {Sign::kLockTimeout, {}, 1222, {}, "SQL Server: lock request time out period exceeded"},
    // Babelfish passes PostgreSQL's lock_timeout (55P03) on under its catch-all number with
    // SQLSTATE 42000: its fixed words are all that tell it.
    {Sign::kLockTimeout, {}, kBabelfishUnmapped, "canceling statement due to lock timeout",
     "Babelfish: PostgreSQL's lock timeout"},
    {Sign::kDeadlockVictim, {}, kErrDeadlockVictim, {},
     "SQL Server's deadlock victim; Babelfish gives PostgreSQL's 40P01 this number"},
    {Sign::kConnectionLost, "08S01", std::nullopt, {}, "communication link failure"},
    {Sign::kConnectionLost, "08003", std::nullopt, {}, "connection not open"},
    {Sign::kConnectionLost, "08007", std::nullopt, {}, "connection failure during a transaction"},
    // FreeTDS' own numbers, which it may report as HY000.
    {Sign::kConnectionLost, "HY000", 20004, {}, "FreeTDS: read from the server failed"},
    {Sign::kConnectionLost, "HY000", 20006, {}, "FreeTDS: write to the server failed"},
    {Sign::kConnectionLost, "HY000", 20017, {}, "FreeTDS: unexpected EOF from the server"},
    // A socket closed or reset that the driver reports with no number and the general state.
    {Sign::kConnectionLost, "HY000", 0, "Server closed connection", "the driver: the server closed the socket"},
    {Sign::kConnectionLost, "HY000", 0, "Connection reset by peer", "the driver: the socket was reset"},
    {Sign::kRefusedInTransaction, {}, 574, {},
     "not allowed within a multi-statement transaction; Babelfish gives PostgreSQL's 25001 this number"},
    {Sign::kRefusedInTransaction, {}, 226, {},
     "not allowed within a multi-statement transaction (a database's options)"},
};

// The message behind the driver's and the engine's tags: "[FreeTDS][SQL Server]text" -> "text".
std::string_view Untagged(std::string_view message) {
  while (message.size() > 1 && message.front() == '[') {
    const std::size_t close = message.find(']');
    if (close == std::string_view::npos) break;
    message.remove_prefix(close + 1);
  }
  return message;
}

}  // namespace

std::span<const ErrorMapping> ErrorMappings() { return Table(); }

std::span<const SignRecord> SignRecords() { return kSigns; }

bool Gives(const SqlDiagnostic& record, Sign sign) {
  for (const auto& s : kSigns) {
    if (s.sign != sign) continue;
    if (!s.sqlState.empty() && record.sqlState != s.sqlState) continue;
    if (s.native && record.native != *s.native) continue;
    if (!s.words.empty() && Untagged(record.message) != s.words) continue;
    return true;
  }
  return false;
}

bool Shows(const std::vector<SqlDiagnostic>& records, Sign sign) {
  return std::any_of(records.begin(), records.end(), [sign](const SqlDiagnostic& r) { return Gives(r, sign); });
}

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
  return Shows(records, Sign::kConnectionLost);
}

}  // namespace xemy::odbc
