// The update lock on a live server (XEMYDBU_TEST_CONNECTION; without it the test is skipped):
//   1. one lock per database: a lock held on database A keeps no update off database B, and
//      two updates of two databases of one server run side by side;
//   2. two of one database exclude each other at once, naming the holder;
//   3. a marker lock taken for an innocent session's id (shared or exclusive, beside the real
//      holder or beside a raw lock) never makes a refused update name that session;
//   4. the other sessions of the database: status and the update's plan list them, with the
//      open transaction, in plain text and JSON.
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/odbc/odbc_server.h"
#include "tests/live/support/live_test.h"

namespace {

using namespace xemy;
using live::ProgramRun;
using live::RunProgram;

constexpr const char* kLock = "XemyDBU.Update";  // the resource xemydbu locks

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The line of text that holds part ("" when none does).
std::string LineWith(const std::string& text, const std::string& part) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (Contains(line, part)) return line;
  return {};
}

std::unique_ptr<COdbcUpdateServer> Session(const std::string& connection, const char* program) {
  return COdbcUpdateServer::Open(WithApplicationName(connection, program));
}

std::string Version(const std::string& connection) {
  return Session(connection, "xemydbu-livetest-reader")->gsGetDBVersion("2x3");
}

// Takes an application lock under its raw name, as any session of the server may.
void TakeRaw(COdbcUpdateServer& s, const std::string& name, const char* mode) {
  s.gExecute("DECLARE @r int; EXEC @r = sys.sp_getapplock @Resource = N'" + name + "', @LockMode = N'" + mode +
             "', @LockOwner = N'Session', @LockTimeout = 1; IF @r < 0 THROW 50000, N'lock not granted', 1;");
}

void Live(const std::string& connection) {
  auto admin = Session(connection, "xemydbu-livetest");
  std::printf("engine: %s\n", admin->IsBabelfish() ? "Babelfish for PostgreSQL" : "SQL Server");
  live::ScratchDatabase a(*admin, "XemyDBU_LockA");
  live::LoadBaseline(*admin);
  live::ScratchDatabase b(*admin, "XemyDBU_LockB");
  live::LoadBaseline(*admin);

  // 1. A lock held on A keeps nobody off B.
  {
    auto holderA = Session(a.ConnectionString(), "xemydbu-livetest-holder");
    ASSERT_TRUE(holderA->TryAcquire(kLock).acquired);
    const ProgramRun trialB = RunProgram({"update", "--trial"}, b.ConnectionString());
    EXPECT_EQ(trialB.exitCode, 0) << "a trial on B while A is locked\n" + trialB.out + trialB.err;
    const ProgramRun refusedA = RunProgram({"update"}, a.ConnectionString());
    EXPECT_EQ(refusedA.exitCode, 2) << "A itself stays locked\n" + refusedA.err;
    holderA->Release(kLock);
  }
  // ... and two updates of A and B at the same time both go through.
  {
    live::RunningProgram first({"update", "--json"}, a.ConnectionString());
    ASSERT_TRUE(first.WaitForLine(R"("type":"plan")", 60));
    const ProgramRun second = RunProgram({"update"}, b.ConnectionString());
    const ProgramRun one = first.Wait();
    EXPECT_EQ(one.exitCode, 0) << "the update of A\n" + one.out + one.err;
    EXPECT_EQ(second.exitCode, 0) << "the update of B beside it\n" + second.out + second.err;
    EXPECT_EQ(Version(a.ConnectionString()), "19.02.21");
    EXPECT_EQ(Version(b.ConnectionString()), "19.02.21");
  }

  auto innocent = Session(b.ConnectionString(), "xemydbu-livetest-innocent");
  // As the server spells the database (Babelfish folds it to lower case).
  const std::string lockName = std::string(kLock) + ":" + innocent->gvGetValue("SELECT DB_NAME()");
  const std::string innocentId = innocent->gvGetValue("SELECT @@SPID");
  auto forger = Session(b.ConnectionString(), "xemydbu-livetest-forger");
  const std::string forgedMarker = lockName + "#" + innocentId;

  // 2 and 3. The real holder is named, whatever marker the forger took for the innocent.
  for (const char* mode : {"", "Exclusive", "Shared"}) {
    SCOPED_TRACE(std::string("forged marker: ") + (*mode ? mode : "none"));
    if (*mode) TakeRaw(*forger, forgedMarker, mode);
    auto holder = Session(b.ConnectionString(), "xemydbu-livetest-holder");
    ASSERT_TRUE(holder->TryAcquire(kLock).acquired);
    const std::string holderId = holder->gvGetValue("SELECT @@SPID");
    const auto t0 = std::chrono::steady_clock::now();
    const ProgramRun refused = RunProgram({"update"}, b.ConnectionString());
    const double wait = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_LT(wait, 10) << "refused at once";
    EXPECT_TRUE(Contains(refused.err, "Programm xemydbu-livetest-holder") &&
                Contains(refused.err, "(Sitzung " + holderId + ")"))
        << "names the holder: " + refused.err;
    EXPECT_FALSE(Contains(refused.err, "innocent")) << refused.err;
    holder->Release(kLock);
    if (*mode) forger->gExecute("EXEC sys.sp_releaseapplock @Resource = N'" + forgedMarker + "', @LockOwner = N'Session';");
  }
  // The forger holds the lock itself, with a marker in the innocent's name: nobody is named.
  for (const char* mode : {"Exclusive", "Shared"}) {
    SCOPED_TRACE(mode);
    TakeRaw(*forger, lockName, "Exclusive");
    TakeRaw(*forger, forgedMarker, mode);
    const ProgramRun refused = RunProgram({"update"}, b.ConnectionString());
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_TRUE(Contains(refused.err, "another update is running") && Contains(refused.err, "unbekannt"))
        << refused.err;
    EXPECT_FALSE(Contains(refused.err, "innocent") || Contains(refused.err, "Sitzung " + innocentId))
        << "the innocent session is not named: " + refused.err;
    forger->gExecute("EXEC sys.sp_releaseapplock @Resource = N'" + forgedMarker + "', @LockOwner = N'Session';");
    forger->gExecute("EXEC sys.sp_releaseapplock @Resource = N'" + lockName + "', @LockOwner = N'Session';");
  }

  // 4. Who else is there: a client with an open transaction on B is listed with it, the
  // forger without one; a session on A is no session of B.
  auto onA = Session(a.ConnectionString(), "xemydbu-livetest-on-a");
  innocent->gExecute("BEGIN TRANSACTION; SELECT COUNT(*) FROM dbo.tKontoauszug;");
  const ProgramRun status = RunProgram({"status"}, b.ConnectionString());
  EXPECT_EQ(status.exitCode, 0) << status.err;
  const std::string forgerId = forger->gvGetValue("SELECT @@SPID");
  EXPECT_TRUE(Contains(status.out, "other sessions are connected to this database") &&
              Contains(status.out, "  session " + innocentId + ": host ") &&
              Contains(status.out, "program xemydbu-livetest-innocent, login ") &&
              Contains(status.out, "  session " + forgerId + ": host "))
      << status.out;
  EXPECT_TRUE(Contains(LineWith(status.out, "program xemydbu-livetest-innocent"), "TRANSACTION OPEN")) << status.out;
  EXPECT_TRUE(Contains(LineWith(status.out, "program xemydbu-livetest-forger"), "no transaction open")) << status.out;
  EXPECT_FALSE(Contains(status.out, "xemydbu-livetest-on-a")) << "a session of another database\n" + status.out;

  const ProgramRun trial = RunProgram({"update", "--trial", "--json"}, b.ConnectionString());
  EXPECT_EQ(trial.exitCode, 0) << trial.out + trial.err;
  bool listed = false;
  std::istringstream lines(trial.out);
  for (std::string line; std::getline(lines, line);) {
    const auto j = nlohmann::json::parse(line);
    if (j.value("type", "") != "warning" || j.value("kind", "") != "sessions") continue;
    for (const auto& one : j.at("sessions"))
      if (one.value("program", "") == "xemydbu-livetest-innocent") {
        listed = true;
        EXPECT_EQ(one.value("id", ""), innocentId);
        EXPECT_EQ(one.at("openTransaction"), true);
      }
  }
  EXPECT_TRUE(listed) << "the trial's JSON plan names the client\n" + trial.out;
  innocent->gExecute("COMMIT;");
}

}  // namespace

TEST(LiveLock, OneUpdatePerDatabaseAndOnlyTheHolderNamed) {
  const std::string connection = live::TestConnection();
  if (connection.empty()) GTEST_SKIP() << live::kSkipReason;
  live::RunScenarios(connection, Live);
}
