// xemydbu fleet on a live server (XEMYDBU_TEST_CONNECTION; without it the test is skipped):
//   1. a fleet loaded from the baseline: two fresh databases, one already current, one at
//      19.02.5, one missing a table the update needs, one whose update lock another session
//      holds, one database without the suite's tables and one name the server lacks;
//   2. the trial across two of them keeps nothing;
//   3. the update: every outcome and the summary exactly, exit status 1, a log per database;
//   4. after the repair and with the lock let go, two fleet runs at once: each database is
//      updated once, both end with 0; a third run finds every database current;
//   5. shares of --shard cover the targets exactly once; discovery finds the suite databases.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/odbc/odbc_server.h"
#include "platform/odbc/odbc_text.h"
#include "tests/odbc/live/live_test.h"

namespace {

using namespace xemy;
using live::ProgramRun;
using live::RunProgram;
using Json = nlohmann::json;

// True when part occurs anywhere in s; an empty part always matches.
bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// Each call opens its own connection, named after program through WithApplicationName. A caller
// that uses the result as a temporary (Version, LastVersionRecords) lets it go at the end of that
// statement.
std::unique_ptr<COdbcUpdateServer> Session(const std::string& connection, const char* program) {
  return COdbcUpdateServer::Open(WithApplicationName(connection, program));
}

// Reads the recorded version over a separate reader session, so the admin session and its current
// database are left untouched.
std::string Version(const live::ScratchDatabase& db) {
  return Session(db.ConnectionString(), "xemydbu-livetest-reader")->gsGetDBVersion("2x3");
}

// The JSON lines of a fleet run: the result line of each database, and the summary.
struct FleetStream {
  // Keyed by database name; a second result line for the same name replaces the first.
  std::map<std::string, Json> results;
  Json summary;
  // Counted so the test can demand that every non-summary line carries a "database" field.
  int untagged = 0;  // lines other than the summary without "database"
};

// Parses with exceptions off, so a non-JSON line gives a discarded value. It is reported as a test
// failure and skipped, and parsing goes on. The summary line is taken whatever other fields it
// has. Lines without "database" are only counted. Tagged lines are kept only when their type is
// "result"; other tagged types are ignored.
FleetStream Parse(const std::string& out) {
  FleetStream s;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const Json j = Json::parse(line, nullptr, false);
    if (j.is_discarded()) {
      ADD_FAILURE() << "not JSON: " << line;
      continue;
    }
    if (j.value("type", "") == "summary") {
      s.summary = j;
    } else if (!j.contains("database")) {
      ++s.untagged;
    } else if (j.value("type", "") == "result") {
      s.results[j.value("database", "")] = j;
    }
  }
  return s;
}

// Overwrites dir/name with a '#' comment line followed by one database per line, and returns the
// file's path for --targets.
std::string WriteTargets(const std::filesystem::path& dir, const std::string& name,
                         const std::vector<std::string>& databases) {
  std::ofstream out(dir / name);
  out << "# fleet of the live test\n";
  for (const auto& d : databases) out << d << "\n";
  return (dir / name).string();
}

// Rows of the history that record the module's last version: one per update that reached it.
std::string LastVersionRecords(const live::ScratchDatabase& db) {
  return Session(db.ConnectionString(), "xemydbu-livetest-reader")
      ->gvGetValue("SELECT COUNT(*) FROM dbo.tSysDBVersionHistory WHERE dlVersion = 190221");
}

// Runs the five steps in order on one admin session; each step depends on the state the previous
// one left.
void Live(const std::string& connection) {
  const auto t0 = std::chrono::steady_clock::now();
  const auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  auto admin = Session(connection, "xemydbu-livetest");
  std::printf("engine: %s\n", admin->IsBabelfish() ? "Babelfish for PostgreSQL" : "SQL Server");
  // The process id goes into the missing name and the discovery pattern, so concurrent test
  // processes do not see each other's databases.
  const std::string tag = std::to_string(::getpid());
  std::vector<std::unique_ptr<live::ScratchDatabase>> owned;
  // The unique_ptrs in owned keep every scratch database alive until Live returns, and the
  // returned references stay valid when the vector grows. The baseline is loaded through admin
  // directly after creation, so it lands in the database just made.
  const auto make = [&](const std::string& role, bool suite) -> live::ScratchDatabase& {
    owned.push_back(std::make_unique<live::ScratchDatabase>(*admin, "XemyFleet_" + role));
    if (suite) live::LoadBaseline(*admin);
    return *owned.back();
  };
  auto& fresh1 = make("fresh1", true);
  auto& fresh2 = make("fresh2", true);
  auto& current = make("current", true);
  auto& at5 = make("at5", true);
  auto& broken = make("broken", true);
  auto& locked = make("locked", true);
  auto& foreign = make("foreign", false);
  // Issued on admin straight after foreign is made, in the same way as LoadBaseline is for the
  // suite databases.
  admin->gExecute("CREATE TABLE dbo.tKunde (id int PRIMARY KEY)");  // a database, but none of the suite
  // This name is never created, so the fleet must report it as unreachable.
  const std::string missing = "XemyFleet_missing_" + tag;
  std::printf("%.1f s: 7 databases made\n", elapsed());

  // Toggles the name of Person_Kommunikation: away=true hides it, so build 6 fails; away=false
  // restores it.
  const auto rename = [&](live::ScratchDatabase& db, bool away) {
    Session(db.ConnectionString(), "xemydbu-livetest-admin")
        ->gExecute(away ? "EXEC sp_rename N'dbo.Person_Kommunikation', N'Person_Kommunikation_weg', N'OBJECT'"
                        : "EXEC sp_rename N'dbo.Person_Kommunikation_weg', N'Person_Kommunikation', N'OBJECT'");
  };
  {
    // Brought to the latest version beforehand, so that the fleet later reports it as "current".
    const ProgramRun up = RunProgram({"update"}, current.ConnectionString());
    ASSERT_EQ(up.exitCode, 0) << up.out + up.err;
    // Build 6 needs Person_Kommunikation: without it the update stops there, 19.02.5 recorded.
    rename(at5, true);
    const ProgramRun stopped = RunProgram({"update"}, at5.ConnectionString());
    ASSERT_EQ(stopped.exitCode, 1) << stopped.out + stopped.err;
    // Restored right away so at5 is whole again: the fleet must take it from 19.02.5 to 19.02.21.
    rename(at5, false);
    ASSERT_EQ(Version(at5), "19.02.5");
    // broken stays without the table through steps 2 and 3 and is only repaired in step 4.
    rename(broken, true);
  }
  std::printf("%.1f s: fleet prepared\n", elapsed());

  const auto dir = std::filesystem::temp_directory_path() / ("xemydbu-livefleet-" + tag);
  std::filesystem::create_directories(dir);
  const std::vector<std::string> all{fresh1.Name(), fresh2.Name(), current.Name(), at5.Name(),
                                     broken.Name(), locked.Name(), foreign.Name(), missing};
  const std::string targets = WriteTargets(dir, "targets", all);
  const std::string password = odbc::PasswordOf(connection);
  // Passwords under 4 characters are not checked, since such short text could turn up in output by
  // chance.
  const auto noPassword = [&](const ProgramRun& run, const char* what) {
    if (password.size() >= 4)
      EXPECT_FALSE(Contains(run.out + run.err, password)) << what << ": the password is shown";
  };

  // 2. The trial: would go through on a fresh one, fails on the broken one; nothing kept.
  {
    const std::string few = WriteTargets(dir, "trial", {fresh1.Name(), broken.Name()});
    // The exit status is 1 because one of the two targets fails, even though fresh1 passes.
    const ProgramRun trial = RunProgram({"fleet", "trial", "--targets", few, "--json"}, connection);
    noPassword(trial, "trial");
    EXPECT_EQ(trial.exitCode, 1) << trial.out + trial.err;
    const FleetStream s = Parse(trial.out);
    EXPECT_EQ(s.results.at(fresh1.Name()).value("outcome", ""), "passed") << trial.out;
    EXPECT_EQ(s.results.at(broken.Name()).value("outcome", ""), "failed") << trial.out;
    // Both still read 19.02.0, so neither the passing nor the failing trial left a change behind.
    EXPECT_EQ(Version(fresh1), "19.02.0") << "the trial kept nothing";
    EXPECT_EQ(Version(broken), "19.02.0");
  }
  std::printf("%.1f s: trial done\n", elapsed());

  // 3. The update, with another session holding the lock of one database all along.
  {
    // The holder takes the application lock before the fleet starts and releases it only after
    // RunProgram has returned, so even with --retry-locked-after 1 the lock is still held and
    // locked must end as "locked".
    auto holder = Session(locked.ConnectionString(), "xemydbu-livetest-holder");
    ASSERT_TRUE(holder->TryAcquire("XemyDBU.Update").acquired);
    const ProgramRun run = RunProgram({"fleet", "update", "--targets", targets, "--json", "--parallel", "3",
                                       "--retry-locked-after", "1", "--log-dir", (dir / "logs").string()},
                                      connection);
    holder->Release("XemyDBU.Update");
    noPassword(run, "update");
    EXPECT_EQ(run.exitCode, 1) << run.out + run.err;
    const FleetStream s = Parse(run.out);
    EXPECT_EQ(s.untagged, 0) << "every line names its database";
    const std::map<std::string, std::string> expected{
        {fresh1.Name(), "updated"}, {fresh2.Name(), "updated"}, {current.Name(), "current"},
        {at5.Name(), "updated"},    {broken.Name(), "failed"},  {locked.Name(), "locked"},
        {foreign.Name(), "not-suite"}, {missing, "unreachable"}};
    for (const auto& [db, outcome] : expected) {
      ASSERT_TRUE(s.results.count(db)) << db << " has no result\n" << run.out;
      EXPECT_EQ(s.results.at(db).value("outcome", ""), outcome) << db << ": " << s.results.at(db).dump();
    }
    EXPECT_EQ(s.results.at(at5.Name()).value("from", ""), "19.02.5");
    EXPECT_EQ(s.results.at(at5.Name()).value("to", ""), "19.02.21");
    // The failed result must carry the server number, the version it stopped at (19.02.5, as in
    // step 1) and a source chain naming the module's gDBU.
    const Json& failed = s.results.at(broken.Name());
    EXPECT_TRUE(failed.contains("number") && failed.value("version", "") == "19.02.5" &&
                Contains(failed.value("source", ""), "XemyDBU1902.CDBUpdate.gDBU"))
        << "number, source chain and where it stopped: " << failed.dump();
    // Counts must match exactly: updated 3 (fresh1, fresh2, at5) plus one each of current, failed,
    // locked, unreachable and not-suite, for 8 results in all, with nothing skipped or
    // interrupted.
    const Json counts = Json::parse(
        R"({"updated":3,"current":1,"failed":1,"locked":1,"unreachable":1,"not-suite":1,"skipped":0,"interrupted":0})");
    EXPECT_EQ(s.summary.value("counts", Json()), counts) << s.summary.dump();
    EXPECT_EQ(s.summary.value("exit", -1), 1);
    for (auto* db : {&fresh1, &fresh2, &at5}) EXPECT_EQ(Version(*db), "19.02.21") << db->Name();
    EXPECT_EQ(Version(broken), "19.02.5");
    EXPECT_EQ(Version(locked), "19.02.0") << "the locked one was left alone";
    // Logs are expected even for foreign and missing, so each target gets a file whatever its
    // outcome.
    for (const auto& db : all) {
      std::string log = (dir / "logs" / (db + ".log")).string();
      EXPECT_TRUE(std::filesystem::exists(log)) << "a log for " << db;
    }
    std::ifstream summary(dir / "logs" / "summary.txt");
    const std::string text((std::istreambuf_iterator<char>(summary)), std::istreambuf_iterator<char>());
    // The four that need attention are broken, locked, foreign and missing; the three updated
    // databases and current are not listed.
    EXPECT_TRUE(Contains(text, "Needs attention (4):") && Contains(text, broken.Name()) &&
                Contains(text, locked.Name()) && Contains(text, foreign.Name()) && Contains(text, missing))
        << text;
  }
  std::printf("%.1f s: update done\n", elapsed());

  // 4. Repaired and let go; two runs at once over the suite's databases.
  {
    // broken is whole again; locked was already released at the end of step 3, so both can now
    // reach 19.02.21.
    rename(broken, false);
    const std::string suite = WriteTargets(
        dir, "suite", {fresh1.Name(), fresh2.Name(), current.Name(), at5.Name(), broken.Name(), locked.Name()});
    // Both runs get the same arguments; the longer retry gives each run room to wait out the
    // other's lock, and both are expected to exit 0.
    const std::vector<std::string> args{"fleet", "update", "--targets", suite, "--retry-locked-after", "20"};
    // The first run is started in the background, the second runs to completion, and only then is
    // the first waited for, so the two overlap.
    live::RunningProgram first(args, connection);
    const ProgramRun second = RunProgram(args, connection);
    const ProgramRun one = first.Wait();
    EXPECT_EQ(one.exitCode, 0) << one.out + one.err;
    EXPECT_EQ(second.exitCode, 0) << second.out + second.err;
    // broken and locked are the only ones not yet at 19.02.21. A single history row for 190221
    // shows that the two runs did not both apply the update; the "updated" line may come from
    // either run.
    for (auto* db : {&broken, &locked}) {
      EXPECT_EQ(Version(*db), "19.02.21") << db->Name();
      EXPECT_EQ(LastVersionRecords(*db), "1") << db->Name() << " updated exactly once";
      const std::string both = one.out + second.out;
      EXPECT_TRUE(Contains(both, db->Name() + ": updated")) << both;
    }
    std::printf("%.1f s: two runs at once done\n", elapsed());
    const auto t = std::chrono::steady_clock::now();
    // The third run finds all six current. Its time is printed only, not checked.
    const ProgramRun again = RunProgram({"fleet", "update", "--targets", suite}, connection);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    EXPECT_EQ(again.exitCode, 0) << again.out + again.err;
    EXPECT_TRUE(Contains(again.out, "current          6") && Contains(again.out, "Every database is done."))
        << again.out;
    std::printf("all-current pass: %.2f s for 6 databases\n", seconds);
  }

  // 5. Shares and discovery.
  {
    // A multiset keeps duplicates, so a database listed by two of the shares 1/3..3/3 shows up
    // with count 2 and fails the per-name check.
    std::multiset<std::string> covered;
    for (int k = 1; k <= 3; ++k) {
      const ProgramRun share = RunProgram(
          {"fleet", "status", "--targets", targets, "--json", "--shard", std::to_string(k) + "/3"}, connection);
      for (const auto& [db, result] : Parse(share.out).results) covered.insert(db);
    }
    EXPECT_EQ(covered.size(), all.size());
    for (const auto& db : all) EXPECT_EQ(covered.count(db), 1u) << db << " in exactly one share";

    // The include pattern matches only this process's databases, and the exclude pattern drops
    // current. Five suite databases remain; foreign is expected among "others", and missing does
    // not exist at all.
    const ProgramRun found = RunProgram(
        {"fleet", "status", "--discover", "--include", "xemyfleet_*_" + tag + "_*", "--exclude", "*_current_*",
         "--json"},
        connection);
    std::set<std::string> suite, others;
    std::istringstream lines(found.out);
    for (std::string line; std::getline(lines, line);) {
      const Json j = Json::parse(line, nullptr, false);
      if (j.is_discarded() || j.value("type", "") != "discovered") continue;
      for (const auto& d : j.at("databases")) suite.insert(d.get<std::string>());
      for (const auto& d : j.at("others")) others.insert(d.get<std::string>());
    }
    // Names are compared in lower case, since discovery may return them in a different case from
    // the one they were created with.
    const auto lower = [](std::string s) {
      for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return s;
    };
    std::set<std::string> want;
    for (auto* db : {&fresh1, &fresh2, &at5, &broken, &locked}) want.insert(lower(db->Name()));
    std::set<std::string> got;
    for (const auto& d : suite) got.insert(lower(d));
    EXPECT_EQ(got, want) << found.out + found.err;
    bool foreignSeen = false;
    for (const auto& d : others) foreignSeen = foreignSeen || lower(d) == lower(foreign.Name());
    EXPECT_TRUE(foreignSeen) << "the foreign database is named among the others\n" << found.out;
    // Exit 0 is expected because every discovered suite database was brought to 19.02.21 in step
    // 4.
    EXPECT_EQ(found.exitCode, 0) << "every one found is current\n" << found.out + found.err;
  }
  std::printf("%.1f s: all done\n", elapsed());
  std::filesystem::remove_all(dir);
}

}  // namespace

TEST(LiveFleet, AFleetOfOfficeDatabasesInOneRun) {
  const std::string connection = live::TestConnection();
  // Without a connection string, the test is skipped before any database is made.
  if (connection.empty()) GTEST_SKIP() << live::kSkipReason;
  live::RunScenarios(connection, Live);
}
