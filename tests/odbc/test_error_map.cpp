// SQL Server's error numbers as the server reports them, per operation.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/dbu_error.h"
#include "platform/odbc/error_map.h"

namespace {

using namespace xemy;
using odbc::ServerOp;

// One row of the table: the operation, the number the server reports, and the number
// MapNativeError must return for that pair.
struct MapCase {
  ServerOp op;
  std::int32_t native;
  std::int32_t expected;
};

// Table-driven check of MapNativeError: the same native number can map differently per operation.
// For example, 4902 becomes kErrObjectMissingInDb for AddColumns but kErrDropMissing for DropIndex
// and DropForeignKey, and 208 is mapped for AddColumns yet stays 208 for CreateTable and Execute.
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
    // The operation is printed as its integer value, so a failing row inside the loop can still be
    // told apart from the others.
    SCOPED_TRACE(testing::Message() << "op " << static_cast<int>(c.op) << " native " << c.native);
    EXPECT_EQ(odbc::MapNativeError(c.op, c.native), c.expected);
  }
}

// Checks the mapping table itself, not single lookups: every entry must target one of the five
// host codes listed here.
TEST(ErrorMap, TableMapsOnlyToTheServerNumbers) {
  for (const auto& m : odbc::ErrorMappings()) {
    EXPECT_TRUE(m.number == kErrTableExists || m.number == kErrColumnExists || m.number == kErrObjectMissingInDb ||
                m.number == kErrDropMissing || m.number == kErrCreateExists)
        << m.native;
    // An entry without operations could never match any call.
    EXPECT_FALSE(m.ops.empty());
    // Execute must appear in no entry, because a mapping there would rewrite the numbers of the
    // caller's own SQL.
    EXPECT_EQ(std::count(m.ops.begin(), m.ops.end(), ServerOp::Execute), 0) << "caller SQL keeps its numbers";
  }
}

// The first failure holds three records, with an 01000 record in front. The expectations show that
// the number and the leading "[SQLSTATE …; …]" text come from the 2714 record, and that a later
// record (1750) still appears somewhere in the description.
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

  // With a single unmapped record, the description is exactly "[SQLSTATE state; number] text" with
  // nothing added, and the number stays 547.
  const odbc::SqlFailure unmapped({{"23000", 547, "The ALTER TABLE statement conflicted"}});
  const DBUError u = odbc::ToDBUError(ServerOp::CreateForeignKey, "srvDBU.gCreateForeignKey", unmapped);
  EXPECT_EQ(u.Number(), 547);
  EXPECT_EQ(u.Description(), "[SQLSTATE 23000; 547] The ALTER TABLE statement conflicted");

  // A driver-level failure reports native 0; it becomes kErrOdbcGeneric rather than a number of 0.
  const odbc::SqlFailure driver({{"08001", 0, "Unable to connect to data source"}});
  EXPECT_EQ(odbc::ToDBUError(ServerOp::Open, "srvDBU.Open", driver).Number(), kErrOdbcGeneric);
}

}  // namespace
