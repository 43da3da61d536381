// SQL Server's error numbers as the server reports them, per operation.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/dbu_error.h"
#include "platform/odbc/error_map.h"

namespace {

using namespace xemy;
using odbc::ServerOp;

// One mapping case: the operation, the native number the server reported, and the number expected
// after mapping.
struct MapCase {
  ServerOp op;
  std::int32_t native;
  std::int32_t expected;
};

// MapNativeError changes a number only where it means, for that operation, that the named object
// is missing. For example, 208 under AddColumns, MaxId, RefreshTable or SetDBVersion becomes
// kErrObjectMissingInDb, while under CreateTable it stays 208. Under DropIndex and DropForeignKey,
// the missing-object numbers become kErrDropMissing. Execute maps nothing.
TEST(ErrorMap, NativeNumbersPerOperation) {
  const MapCase cases[] = {
      {ServerOp::AddColumns, 4902, kErrObjectMissingInDb},
      {ServerOp::AddColumns, 208, kErrObjectMissingInDb},
      {ServerOp::SetColumnSize, 4924, kErrObjectMissingInDb},
      {ServerOp::SetColumnSize, 207, kErrObjectMissingInDb},
      {ServerOp::CreateIndex, 1911, kErrObjectMissingInDb},
      {ServerOp::CreateIndex, 1088, kErrObjectMissingInDb},
      {ServerOp::DropIndex, 3701, kErrDropMissing},
      {ServerOp::DropIndex, 3728, kErrDropMissing},
      {ServerOp::DropIndex, 4902, kErrDropMissing},
      {ServerOp::CreateForeignKey, 1767, kErrObjectMissingInDb},
      {ServerOp::CreateForeignKey, 1769, kErrObjectMissingInDb},
      {ServerOp::CreateForeignKey, 1770, kErrObjectMissingInDb},
      {ServerOp::DropForeignKey, 3728, kErrDropMissing},
      {ServerOp::DropForeignKey, 3733, kErrDropMissing},
      {ServerOp::DropForeignKey, 4902, kErrDropMissing},
      {ServerOp::MaxId, 208, kErrObjectMissingInDb},
      {ServerOp::MaxId, 207, kErrObjectMissingInDb},
      {ServerOp::RefreshTable, 208, kErrObjectMissingInDb},
      {ServerOp::SetDBVersion, 208, kErrObjectMissingInDb},
      // Own THROW numbers pass through.
      {ServerOp::CreateTable, 50016, 50016},
      {ServerOp::DropIndex, 50503, 50503},
      // The caller's SQL keeps SQL Server's numbers.
      {ServerOp::Execute, 2714, 2714},
      {ServerOp::Execute, 208, 208},
      {ServerOp::Execute, 3701, 3701},
      // A name that is taken is no proof that the object asked for exists: only the
      // guards' own 50016/50500/50504 are tolerated by callers.
      {ServerOp::CreateTable, 2714, 2714},
      {ServerOp::CreateTable, 2705, 2705},
      {ServerOp::AddColumns, 2705, 2705},
      {ServerOp::AddColumns, 2714, 2714},  // default constraint name taken
      {ServerOp::AddColumns, 1781, 1781},
      {ServerOp::CreateIndex, 1913, 1913},  // an index of that name over other columns
      {ServerOp::CreateIndex, 1779, 1779},
      {ServerOp::CreateIndex, 2714, 2714},
      {ServerOp::CreateForeignKey, 2714, 2714},
      // Numbers that mean something else for an operation stay as they are.
      {ServerOp::CreateTable, 208, 208},
      {ServerOp::DropIndex, 2714, 2714},
      {ServerOp::CreateForeignKey, 547, 547},  // existing rows violate the relation
      {ServerOp::CreateIndex, 1505, 1505},     // duplicate key
      {ServerOp::SetColumnSize, 5074, 5074},   // an index depends on the column
  };
  for (const auto& c : cases) {
    // The cast lets the enum be streamed into the trace as its integer value.
    SCOPED_TRACE(testing::Message() << "op " << static_cast<int>(c.op) << " native " << c.native);
    EXPECT_EQ(odbc::MapNativeError(c.op, c.native), c.expected);
  }
}

// Every entry in ErrorMappings maps to one of five DBU numbers, lists at least one op, and never
// lists Execute, so no mapping can reach SQL that a caller passes in.
TEST(ErrorMap, TableMapsOnlyToTheServerNumbers) {
  for (const auto& m : odbc::ErrorMappings()) {
    EXPECT_TRUE(m.number == kErrTableExists || m.number == kErrColumnExists || m.number == kErrObjectMissingInDb ||
                m.number == kErrDropMissing || m.number == kErrCreateExists)
        << m.native;
    EXPECT_FALSE(m.ops.empty());
    EXPECT_EQ(std::count(m.ops.begin(), m.ops.end(), ServerOp::Execute), 0) << "caller SQL keeps its numbers";
  }
}

// Of the three records, the 01000 record does not supply the number; the 2714 record does. Each
// record is written as "[SQLSTATE <state>; <native>] <text>", and the later 1750 record still
// appears in the description.
TEST(ErrorMap, FailureBecomesDbuErrorWithSqlStateAndAllMessages) {
  const odbc::SqlFailure f({{"01000", 5701, "Changed database context"},
                            {"42S01", 2714, "There is already an object named 'tOnlineKonto' in the database."},
                            {"42000", 1750, "Could not create constraint or index. See previous errors."}});
  const DBUError e = odbc::ToDBUError(ServerOp::CreateTable, "srvDBU.gCreateDbTable", f);
  EXPECT_EQ(e.Number(), 2714);
  EXPECT_EQ(e.Source(), "srvDBU.gCreateDbTable");
  EXPECT_NE(e.Description().find("[SQLSTATE 42S01; 2714] There is already an object named 'tOnlineKonto'"),
            std::string::npos);
  EXPECT_NE(e.Description().find("1750"), std::string::npos);

  // 547 has no mapping for CreateForeignKey, so the server's number and its single record pass
  // through unchanged.
  const odbc::SqlFailure unmapped({{"23000", 547, "The ALTER TABLE statement conflicted"}});
  const DBUError u = odbc::ToDBUError(ServerOp::CreateForeignKey, "srvDBU.gCreateForeignKey", unmapped);
  EXPECT_EQ(u.Number(), 547);
  EXPECT_EQ(u.Description(), "[SQLSTATE 23000; 547] The ALTER TABLE statement conflicted");

  // A driver record with native number 0 becomes kErrOdbcGeneric.
  const odbc::SqlFailure driver({{"08001", 0, "Unable to connect to data source"}});
  EXPECT_EQ(odbc::ToDBUError(ServerOp::Open, "srvDBU.Open", driver).Number(), kErrOdbcGeneric);
}

// What a failure tells of the session is read from SQLSTATE and number: a message that merely
// contains the word never counts. Only where Babelfish has no number of its own does
// PostgreSQL's whole, fixed message count, and then only under Babelfish's catch-all number.
TEST(ErrorMap, SignsAreToldByStateAndNumberNeverByAWordInTheText) {
  using odbc::Sign;
  // One case: a label, the diagnostic record, the sign asked about, and whether the record gives
  // that sign.
  struct Case {
    const char* what;
    odbc::SqlDiagnostic record;
    Sign sign;
    bool gives;
  };
  // HY008 means a cancel whatever its text says, while HY000 with the same words does not. Under
  // Babelfish's catch-all number, only the whole fixed lock-timeout text counts. A leading
  // "[FreeTDS][SQL Server]" is accepted, but "Job: " before it or another number is not. The same
  // text under that number is never a cancel.
  const Case cases[] = {
      {"the driver's cancel", {"HY008", 0, "[FreeTDS][SQL Server]Operation canceled"}, Sign::kCancelled, true},
      {"the driver's cancel, other words", {"HY008", 0, "Abgebrochen"}, Sign::kCancelled, true},
      {"'cancel' in a server's text", {"42000", 50000, "Auftrag cancelled vom Trigger trCancel"}, Sign::kCancelled,
       false},
      {"'cancel' in a general error", {"HY000", 0, "Operation canceled"}, Sign::kCancelled, false},
      {"PostgreSQL's cancel under Babelfish's number", {"42000", 33557097, "canceling statement due to user request"},
       Sign::kCancelled, false},
      {"Babelfish's lock timeout is no cancel",
       {"42000", 33557097, "[FreeTDS][SQL Server]canceling statement due to lock timeout"}, Sign::kCancelled, false},
      {"SQL Server's lock timeout", {"HYT00", 1222, "Lock request time out period exceeded."}, Sign::kLockTimeout,
       true},
      {"Babelfish's lock timeout",
       {"42000", 33557097, "[FreeTDS][SQL Server]canceling statement due to lock timeout"}, Sign::kLockTimeout, true},
      {"its words under another number", {"42000", 50000, "canceling statement due to lock timeout"},
       Sign::kLockTimeout, false},
      {"its words inside a longer text", {"42000", 33557097, "Job: canceling statement due to lock timeout"},
       Sign::kLockTimeout, false},
      {"'lock timeout' in a text", {"42000", 50000, "lock timeout exceeded in tSperre"}, Sign::kLockTimeout, false},
      {"a deadlock victim", {"40001", 1205, "Transaction was deadlocked"}, Sign::kDeadlockVictim, true},
      {"'deadlock detected' without the number", {"42000", 33557097, "deadlock detected"}, Sign::kDeadlockVictim,
       false},
      {"refused in a transaction", {"25000", 574, "not allowed within multi-statement transaction."},
       Sign::kRefusedInTransaction, true},
      {"a database's options refused in a transaction", {"25000", 226, "ALTER DATABASE not allowed"},
       Sign::kRefusedInTransaction, true},
      {"PostgreSQL's words without the number", {"42000", 33557097, "VACUUM cannot run inside a transaction block"},
       Sign::kRefusedInTransaction, false},
      {"a link failure", {"08S01", 0, "Communication link failure"}, Sign::kConnectionLost, true},
      {"FreeTDS' read failure as HY000", {"HY000", 20004, "Read from the server failed"}, Sign::kConnectionLost, true},
      {"its words without its number", {"HY000", 0, "Read from the server failed"}, Sign::kConnectionLost, false},
      {"a link failure's words, another state", {"42000", 50000, "Communication link failure"},
       Sign::kConnectionLost, false},
      {"a server text naming a reset", {"42000", 50000, "Connection reset by peer"}, Sign::kConnectionLost, false},
  };
  // Gives checks one record. Shows checks a list, and putting a 01000 warning first proves that a
  // sign in a later record is still found.
  for (const auto& c : cases) {
    EXPECT_EQ(odbc::Gives(c.record, c.sign), c.gives) << c.what;
    EXPECT_EQ(odbc::Shows({{"01000", 0, "Warnung"}, c.record}, c.sign), c.gives) << c.what << ", in a later record";
  }
}

// Each sign entry must name a SQLSTATE or a nonzero native number, so none can be told by text
// alone, and each must carry a meaning for reports.
TEST(ErrorMap, EverySignIsToldByAStateOrANumber) {
  for (const auto& s : odbc::SignRecords()) {
    EXPECT_TRUE(!s.sqlState.empty() || s.native) << s.meaning;
    EXPECT_FALSE(s.meaning.empty());
  }
}

}  // namespace
