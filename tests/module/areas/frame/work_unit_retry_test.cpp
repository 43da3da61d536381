// A unit of work the server rolled back whole and allows again (a deadlock victim) runs again;
// any other failure, or a refusal, travels on after one rollback.
#include <gtest/gtest.h>

#include "host/work_unit.h"
#include "host/dbu_error.h"
#include "platform/memory/memory_server.h"

namespace xemy {
namespace {

// Allows up to `allowed` retries of a 1205 and counts the brackets.
class RetryingServer : public CMemoryUpdateServer {
 public:
  int allowed = 3;
  std::vector<int> asked;
  int begun = 0, committed = 0, rolledBack = 0;
  void BeginUnit() override {
    ++begun;
    CMemoryUpdateServer::BeginUnit();
  }
  void CommitUnit() override {
    ++committed;
    CMemoryUpdateServer::CommitUnit();
  }
  void RollBackUnit() override {
    ++rolledBack;
    CMemoryUpdateServer::RollBackUnit();
  }
  bool RetryUnit(const DBUError& failure, int attempt) override {
    asked.push_back(attempt);
    return failure.Number() == kErrDeadlockVictim && attempt <= allowed;
  }
};

TEST(WorkUnitRetry, AVictimRunsAgainUntilItGoesThrough) {
  RetryingServer server;
  int runs = 0;
  AsWorkUnit(&server, [&] {
    if (++runs < 3) throw DBUError(kErrDeadlockVictim, "srvDBU.gExecute", "deadlocked");
  });
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(server.asked, (std::vector<int>{1, 2}));
  EXPECT_EQ(server.begun, 3);
  EXPECT_EQ(server.committed, 1);
}

TEST(WorkUnitRetry, TheFailureTravelsOnWhenTheServerSaysNo) {
  struct Case {
    std::int32_t number;
    int allowed;
    int runs;  // expected runs of the unit
  };
  for (const Case c : {Case{kErrDeadlockVictim, 3, 4}, Case{kErrDeadlockVictim, 0, 1}, Case{50502, 3, 1}}) {
    SCOPED_TRACE(c.number);
    RetryingServer server;
    server.allowed = c.allowed;
    int runs = 0;
    try {
      AsWorkUnit(&server, [&] {
        ++runs;
        throw DBUError(c.number, "srvDBU.gExecute", "failed");
      });
      ADD_FAILURE() << "no failure";
    } catch (const DBUError& e) {
      EXPECT_EQ(e.Number(), c.number);
    }
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(server.committed, 0);
    EXPECT_EQ(server.begun, c.runs);
  }
}

}  // namespace
}  // namespace xemy
