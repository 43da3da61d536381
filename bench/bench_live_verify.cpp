// xemydbu verify on a live server (XEMYDBU_TEST_CONNECTION): an updated baseline database
// verified, against an update with nothing to do and a trial of the whole update from 19.02.0;
// then the same database with 200 tables of the customer's own (each with a key, an index and
// a default), whose cost should not grow with them. Medians of 3 runs. Beside them, what reading
// the catalogue costs: all of it, and only the suite's own tables, with and without the
// customer's.
//
//   build/release/bin/bench_live_verify
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "host/dbu_error.h"
#include "app/verify/snapshot.h"
#include "platform/odbc/odbc_server.h"
#include "tests/live/support/live_support.h"

namespace {

using namespace xemy;
using Clock = std::chrono::steady_clock;

// The median wall time of runs of the program; every run must end with the exit status given.
double Median(const std::vector<std::string>& args, const std::string& connection, int exitCode, int runs = 3) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto t = Clock::now();
    const live::ProgramRun r = live::RunProgram(args, connection);
    times.push_back(std::chrono::duration<double>(Clock::now() - t).count());
    if (r.exitCode != exitCode) {
      std::fprintf(stderr, "xemydbu %s exited %d:\n%s%s\n", args.front().c_str(), r.exitCode, r.out.c_str(), r.err.c_str());
      std::exit(1);
    }
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// 200 tables of the customer's own, each with a key, an index and a default.
void AddCustomerTables(COdbcUpdateServer& admin) {
  for (int i = 0; i < 200; ++i) {
    const std::string t = "dbo.KundeBench" + std::to_string(i);
    admin.gExecute("CREATE TABLE " + t + " (id int NOT NULL PRIMARY KEY, name nvarchar(40) NULL, wert int NOT NULL "
                   "DEFAULT (0))");
    admin.gExecute("CREATE INDEX IX_KundeBench" + std::to_string(i) + " ON " + t + " (name)");
  }
}

// Median seconds of reading the catalogue, whole or for the names given.
double CatalogueSeconds(COdbcUpdateServer& server, const std::set<std::string>* names, std::size_t& keys) {
  std::vector<double> times;
  for (int i = 0; i < 3; ++i) {
    const auto t = Clock::now();
    keys = (names ? app::ReadCatalogueOf(server, *names) : app::ReadCatalogue(server)).size();
    times.push_back(std::chrono::duration<double>(Clock::now() - t).count());
  }
  std::sort(times.begin(), times.end());
  return times[1];
}

void Bench(const std::string& connection) {
  auto admin = COdbcUpdateServer::Open(connection);
  std::printf("engine: %s\n", admin->IsBabelfish() ? "Babelfish for PostgreSQL" : "SQL Server");
  double trial = 0, trial200 = 0;
  {
    live::ScratchDatabase fresh(*admin, "XemyVerifyBenchTrial");
    live::LoadBaseline(*admin);
    trial = Median({"update", "--trial"}, fresh.ConnectionString(), 0);
    AddCustomerTables(*admin);
    trial200 = Median({"update", "--trial"}, fresh.ConnectionString(), 0);
  }
  live::ScratchDatabase db(*admin, "XemyVerifyBench");
  live::LoadBaseline(*admin);
  if (live::RunProgram({"update"}, db.ConnectionString()).exitCode != 0) throw std::runtime_error("update failed");
  const double nothing = Median({"update"}, db.ConnectionString(), 0);
  const double verify = Median({"verify"}, db.ConnectionString(), 0);
  std::set<std::string> suite;
  for (const auto& [lower, name] : app::UserTables(*admin)) suite.insert(lower);
  std::size_t allKeys = 0, suiteKeys = 0, allKeys200 = 0, suiteKeys200 = 0;
  const double all = CatalogueSeconds(*admin, nullptr, allKeys), own = CatalogueSeconds(*admin, &suite, suiteKeys);
  AddCustomerTables(*admin);
  const double verify200 = Median({"verify"}, db.ConnectionString(), 0);
  const double all200 = CatalogueSeconds(*admin, nullptr, allKeys200);
  const double own200 = CatalogueSeconds(*admin, &suite, suiteKeys200);
  std::printf("%-52s %8s\n", "updated baseline database", "median s");
  std::printf("%-52s %8.2f\n", "update with nothing to do", nothing);
  std::printf("%-52s %8.2f\n", "trial of the whole update from 19.02.0", trial);
  std::printf("%-52s %8.2f   (goal: under the trial's)\n", "verify", verify);
  std::printf("%-52s %8.2f   (%+.0f %%; goal: independent of them)\n", "verify, 200 customer tables added", verify200,
              100.0 * (verify200 - verify) / verify);
  std::printf("%-52s %8.2f   (%+.0f %%: what the release's own statements pay for them)\n",
              "trial from 19.02.0, 200 customer tables added", trial200, 100.0 * (trial200 - trial) / trial);
  std::printf("reading the catalogue (median of 3), the suite's %zu tables:\n", suite.size());
  std::printf("  %-50s %6.3f s %6zu entries\n", "all of it", all, allKeys);
  std::printf("  %-50s %6.3f s %6zu entries\n", "the suite's tables only", own, suiteKeys);
  std::printf("  %-50s %6.3f s %6zu entries\n", "all of it, 200 customer tables added", all200, allKeys200);
  std::printf("  %-50s %6.3f s %6zu entries\n", "the suite's tables only, 200 customer tables added", own200,
              suiteKeys200);
}

}  // namespace

int main() {
  const std::string connection = live::TestConnection();
  if (connection.empty()) {
    std::printf("XEMYDBU_TEST_CONNECTION is not set: nothing to measure.\n");
    return 0;
  }
  try {
    Bench(connection);
  } catch (const DBUError& e) {
    std::fprintf(stderr, "stopped: %d %s %s\n", e.Number(), e.Source().c_str(), e.Description().c_str());
    return 1;
  }
  return 0;
}
