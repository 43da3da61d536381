// xemydbu fleet on a live server (XEMYDBU_TEST_CONNECTION; without it the tests are skipped):
//   1. a fleet loaded from the baseline, made once for the tests below: two fresh databases, one
//      already current, one at 19.02.5, one missing a table the update needs, one whose update
//      lock another session holds, one database without the suite's tables and one name the
//      server lacks;
//   2. the trial across two of them keeps nothing;
//   3. the update: every outcome and the summary exactly, exit status 1, a log per database;
//   4. after the repair and with the lock let go, two fleet runs at once: each database is
//      updated once, both end with 0; a third run finds every database current;
//   5. shares of --shard cover the targets exactly once; discovery finds the suite databases.
// Each test sets up the state it needs and also runs alone (--gtest_filter). An update cannot
// be undone: a test that needs the fleet unchanged skips after one that updated it, which only
// happens out of this order (--gtest_shuffle). No other skips: CTest calls the whole program
// skipped on any "[  SKIPPED ]", failures and all.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/odbc/odbc_server.h"
#include "platform/odbc/odbc_text.h"
#include "tests/live/support/live_test.h"

namespace {

using namespace xemy;
using live::ProgramRun;
using live::RunProgram;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::unique_ptr<COdbcUpdateServer> Session(const std::string& connection, const char* program) {
  return COdbcUpdateServer::Open(WithApplicationName(connection, program));
}

std::string Version(const live::ScratchDatabase& db) {
  return Session(db.ConnectionString(), "xemydbu-livetest-reader")->gsGetDBVersion("2x3");
}

// The JSON lines of a fleet run: the result line of each database, and the summary.
struct FleetStream {
  std::map<std::string, Json> results;
  Json summary;
  int untagged = 0;  // lines other than the summary without "database"
};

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

// The "discovered" lines of a status run, names folded to lower case (some engines hand
// catalogue names back that way).
struct Discovered {
  std::set<std::string> suite, others;
};

Discovered ParseDiscovered(const std::string& out) {
  Discovered found;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const Json j = Json::parse(line, nullptr, false);
    if (j.is_discarded() || j.value("type", "") != "discovered") continue;
    for (const auto& d : j.at("databases")) found.suite.insert(Lower(d.get<std::string>()));
    for (const auto& d : j.at("others")) found.others.insert(Lower(d.get<std::string>()));
  }
  return found;
}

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

// Build 6 needs Person_Kommunikation: without it the update stops there, 19.02.5 recorded.
// Renamed only when not so already, so that every test can ask for the state it needs.
void SetTableAway(const live::ScratchDatabase& db, bool away) {
  auto s = Session(db.ConnectionString(), "xemydbu-livetest-admin");
  const bool present =
      s->gvGetValue("SELECT CASE WHEN OBJECT_ID(N'dbo.Person_Kommunikation') IS NULL THEN 0 ELSE 1 END") == "1";
  if (present != away) return;
  s->gExecute(away ? "EXEC sp_rename N'dbo.Person_Kommunikation', N'Person_Kommunikation_weg', N'OBJECT'"
                   : "EXEC sp_rename N'dbo.Person_Kommunikation_weg', N'Person_Kommunikation', N'OBJECT'");
}

// The databases every test works on; owned is declared after admin, so they are dropped
// while the session that made them is still open.
struct Fleet {
  std::unique_ptr<COdbcUpdateServer> admin;
  std::vector<std::unique_ptr<live::ScratchDatabase>> owned;
  live::ScratchDatabase *fresh1 = nullptr, *fresh2 = nullptr, *current = nullptr, *at5 = nullptr,
                        *broken = nullptr, *locked = nullptr, *foreign = nullptr;
  std::string tag;      // in every name, for discovery to tell this run's databases apart
  std::string missing;  // a name the server lacks
  std::filesystem::path dir;
  std::vector<std::string> all;  // every target, the missing name too
  std::string targets;           // the file listing all

  std::vector<std::string> Suite() const {
    return {fresh1->Name(), fresh2->Name(), current->Name(), at5->Name(), broken->Name(), locked->Name()};
  }
};

void MakeDatabases(Fleet& f, const std::string& connection) {
  f.admin = Session(connection, "xemydbu-livetest");
  std::printf("engine: %s\n", f.admin->IsBabelfish() ? "Babelfish for PostgreSQL" : "SQL Server");
  f.tag = std::to_string(::getpid());
  const auto make = [&](const std::string& role, bool suite) {
    f.owned.push_back(std::make_unique<live::ScratchDatabase>(*f.admin, "XemyFleet_" + role));
    if (suite) live::LoadBaseline(*f.admin);
    return f.owned.back().get();
  };
  f.fresh1 = make("fresh1", true);
  f.fresh2 = make("fresh2", true);
  f.current = make("current", true);
  f.at5 = make("at5", true);
  f.broken = make("broken", true);
  f.locked = make("locked", true);
  f.foreign = make("foreign", false);
  f.admin->gExecute("CREATE TABLE dbo.tKunde (id int PRIMARY KEY)");  // a database, but none of the suite
  f.missing = "XemyFleet_missing_" + f.tag;
  f.dir = std::filesystem::temp_directory_path() / ("xemydbu-livefleet-" + f.tag);
  std::filesystem::create_directories(f.dir);
  f.all = f.Suite();
  f.all.insert(f.all.end(), {f.foreign->Name(), f.missing});
  f.targets = WriteTargets(f.dir, "targets", f.all);
}

std::string Unexpected(const std::string& what, const std::string& got, const std::string& want) {
  return what + ": " + got + ", expected " + want;
}

// One database updated, one stopped at 19.02.5, one missing its table; what went otherwise, or "".
std::string PrepareStates(const Fleet& f) {
  const ProgramRun up = RunProgram({"update"}, f.current->ConnectionString());
  if (up.exitCode != 0)
    return Unexpected("updating " + f.current->Name(), std::to_string(up.exitCode), "0") + "\n" + up.out + up.err;
  SetTableAway(*f.at5, true);
  const ProgramRun stopped = RunProgram({"update"}, f.at5->ConnectionString());
  if (stopped.exitCode != 1)
    return Unexpected("updating " + f.at5->Name() + " without the table", std::to_string(stopped.exitCode), "1") +
           "\n" + stopped.out + stopped.err;
  SetTableAway(*f.at5, false);
  if (const std::string v = Version(*f.at5); v != "19.02.5") return Unexpected(f.at5->Name(), v, "19.02.5");
  SetTableAway(*f.broken, true);
  return "";
}

std::string Stopped(const DBUError& e) {
  return "stopped: " + std::to_string(e.Number()) + " " + e.Source() + " " + e.Description();
}

class LiveFleet : public ::testing::Test {
 protected:
  // How far the tests of this run have taken the fleet: an update is not undone.
  enum class Stage { kAsMade, kUpdated, kAllCurrent };

  static void SetUpTestSuite();
  static void TearDownTestSuite();

  void SetUp() override {
    if (connection_.empty()) GTEST_SKIP() << live::kSkipReason;
    // A failure, not a skip: CTest calls a program with any skip skipped, its failures too.
    if (!unprepared_.empty()) FAIL() << "the fleet was not prepared: " << unprepared_;
    start_ = Clock::now();
  }

  void TearDown() override {
    if (connection_.empty() || IsSkipped()) return;
    std::printf("%.1f s: %s done in %.1f s\n", Since(suiteStart_),
                ::testing::UnitTest::GetInstance()->current_test_info()->name(), Since(start_));
  }

  // A DBUError ends the test with its number and source.
  static void Guarded(const std::function<void()>& body) {
    try {
      body();
    } catch (const DBUError& e) {
      ADD_FAILURE() << Stopped(e);
    }
  }

  static void ExpectNoPassword(const ProgramRun& run, const char* what) {
    const std::string password = odbc::PasswordOf(connection_);
    if (password.size() >= 4) {
      EXPECT_FALSE(Contains(run.out + run.err, password)) << what << ": the password is shown";
    }
  }

  static inline const char* const kNeedsFleetAsMade =
      "an earlier test of this run updated the fleet; this one needs it as it was made (run the tests in their "
      "order, or this one alone)";

  static inline std::string connection_;
  static inline std::unique_ptr<Fleet> fleet_;
  static inline std::string unprepared_;  // why the fleet could not be made as it should be
  static inline Stage stage_ = Stage::kAsMade;
  static inline Clock::time_point suiteStart_;
  Clock::time_point start_;
};

void LiveFleet::SetUpTestSuite() {
  connection_ = live::TestConnection();
  stage_ = Stage::kAsMade;
  unprepared_.clear();
  if (connection_.empty()) return;
  suiteStart_ = Clock::now();
  std::printf("server: %s\n", MaskConnectionString(connection_).c_str());
  fleet_ = std::make_unique<Fleet>();
  // Nothing may escape: GoogleTest skips every test after a failure here, and CTest would
  // call that skipped.
  try {
    MakeDatabases(*fleet_, connection_);
    std::printf("%.1f s: 7 databases made\n", Since(suiteStart_));
    unprepared_ = PrepareStates(*fleet_);
    std::printf("%.1f s: fleet prepared\n", Since(suiteStart_));
  } catch (const DBUError& e) {
    unprepared_ = Stopped(e);
  } catch (const std::exception& e) {
    unprepared_ = e.what();
  }
}

void LiveFleet::TearDownTestSuite() {
  if (!fleet_) return;
  std::error_code ignored;
  std::filesystem::remove_all(fleet_->dir, ignored);
  std::printf("%.1f s: all done\n", Since(suiteStart_));
  fleet_.reset();
}

// Every outcome of the update and its summary, exactly.
void ExpectEveryOutcome(const Fleet& f, const FleetStream& s, const std::string& out) {
  EXPECT_EQ(s.untagged, 0) << "every line names its database";
  const std::map<std::string, std::string> expected{
      {f.fresh1->Name(), "updated"}, {f.fresh2->Name(), "updated"}, {f.current->Name(), "current"},
      {f.at5->Name(), "updated"},    {f.broken->Name(), "failed"},  {f.locked->Name(), "locked"},
      {f.foreign->Name(), "not-suite"}, {f.missing, "unreachable"}};
  for (const auto& [db, outcome] : expected) {
    ASSERT_TRUE(s.results.count(db)) << db << " has no result\n" << out;
    EXPECT_EQ(s.results.at(db).value("outcome", ""), outcome) << db << ": " << s.results.at(db).dump();
  }
  EXPECT_EQ(s.results.at(f.at5->Name()).value("from", ""), "19.02.5");
  EXPECT_EQ(s.results.at(f.at5->Name()).value("to", ""), "19.02.21");
  const Json& failed = s.results.at(f.broken->Name());
  EXPECT_TRUE(failed.contains("number") && failed.value("version", "") == "19.02.5" &&
              Contains(failed.value("source", ""), "XemyDBU1902.CDBUpdate.gDBU"))
      << "number, source chain and where it stopped: " << failed.dump();
  const Json counts = Json::parse(
      R"({"updated":3,"current":1,"failed":1,"locked":1,"unreachable":1,"not-suite":1,"skipped":0,"interrupted":0})");
  EXPECT_EQ(s.summary.value("counts", Json()), counts) << s.summary.dump();
  EXPECT_EQ(s.summary.value("exit", -1), 1);
}

void ExpectVersionsAfterUpdate(const Fleet& f) {
  for (auto* db : {f.fresh1, f.fresh2, f.at5}) EXPECT_EQ(Version(*db), "19.02.21") << db->Name();
  EXPECT_EQ(Version(*f.broken), "19.02.5");
  EXPECT_EQ(Version(*f.locked), "19.02.0") << "the locked one was left alone";
}

void ExpectLogsAndSummary(const Fleet& f) {
  for (const auto& db : f.all) {
    std::string log = (f.dir / "logs" / (db + ".log")).string();
    EXPECT_TRUE(std::filesystem::exists(log)) << "a log for " << db;
  }
  std::ifstream summary(f.dir / "logs" / "summary.txt");
  const std::string text((std::istreambuf_iterator<char>(summary)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(Contains(text, "Needs attention (4):") && Contains(text, f.broken->Name()) &&
              Contains(text, f.locked->Name()) && Contains(text, f.foreign->Name()) && Contains(text, f.missing))
      << text;
}

// A run over the suite's databases that finds every one current, timed.
void ExpectAllCurrent(const std::string& suite, const std::string& connection) {
  const auto t = Clock::now();
  const ProgramRun again = RunProgram({"fleet", "update", "--targets", suite}, connection);
  const double seconds = Since(t);
  EXPECT_EQ(again.exitCode, 0) << again.out + again.err;
  EXPECT_TRUE(Contains(again.out, "current          6") && Contains(again.out, "Every database is done."))
      << again.out;
  std::printf("all-current pass: %.2f s for 6 databases\n", seconds);
}

}  // namespace

// The trial would go through on a fresh one and fails on the broken one; nothing is kept.
TEST_F(LiveFleet, TrialKeepsNothing) {
  Guarded([&] {
    if (stage_ != Stage::kAsMade) GTEST_SKIP() << kNeedsFleetAsMade;
    const Fleet& f = *fleet_;
    SetTableAway(*f.broken, true);
    const std::string few = WriteTargets(f.dir, "trial", {f.fresh1->Name(), f.broken->Name()});
    const ProgramRun trial = RunProgram({"fleet", "trial", "--targets", few, "--json"}, connection_);
    ExpectNoPassword(trial, "trial");
    EXPECT_EQ(trial.exitCode, 1) << trial.out + trial.err;
    const FleetStream s = Parse(trial.out);
    EXPECT_EQ(s.results.at(f.fresh1->Name()).value("outcome", ""), "passed") << trial.out;
    EXPECT_EQ(s.results.at(f.broken->Name()).value("outcome", ""), "failed") << trial.out;
    EXPECT_EQ(Version(*f.fresh1), "19.02.0") << "the trial kept nothing";
    EXPECT_EQ(Version(*f.broken), "19.02.0");
  });
}

// The update, with another session holding the lock of one database all along.
TEST_F(LiveFleet, UpdateReportsEveryOutcome) {
  Guarded([&] {
    if (stage_ != Stage::kAsMade) GTEST_SKIP() << kNeedsFleetAsMade;
    stage_ = Stage::kUpdated;
    const Fleet& f = *fleet_;
    SetTableAway(*f.broken, true);
    std::filesystem::remove_all(f.dir / "logs");  // only this run's logs count
    auto holder = Session(f.locked->ConnectionString(), "xemydbu-livetest-holder");  // ends with this test
    ASSERT_TRUE(holder->TryAcquire("XemyDBU.Update").acquired);
    const ProgramRun run = RunProgram({"fleet", "update", "--targets", f.targets, "--json", "--parallel", "3",
                                       "--retry-locked-after", "1", "--log-dir", (f.dir / "logs").string()},
                                      connection_);
    holder->Release("XemyDBU.Update");
    ExpectNoPassword(run, "update");
    EXPECT_EQ(run.exitCode, 1) << run.out + run.err;
    ExpectEveryOutcome(f, Parse(run.out), run.out);
    ExpectVersionsAfterUpdate(f);
    ExpectLogsAndSummary(f);
  });
}

// Repaired and let go; two runs at once over the suite's databases, then a third.
TEST_F(LiveFleet, TwoRunsAtOnceUpdateEachDatabaseOnce) {
  Guarded([&] {
    if (stage_ == Stage::kAllCurrent)
      GTEST_SKIP() << "an earlier test of this run brought the repaired databases current; this one needs them "
                      "still to update (run the tests in their order, or this one alone)";
    stage_ = Stage::kAllCurrent;
    const Fleet& f = *fleet_;
    SetTableAway(*f.broken, false);
    const std::string suite = WriteTargets(f.dir, "suite", f.Suite());
    const std::vector<std::string> args{"fleet", "update", "--targets", suite, "--retry-locked-after", "20"};
    live::RunningProgram first(args, connection_);
    const ProgramRun second = RunProgram(args, connection_);
    const ProgramRun one = first.Wait();
    EXPECT_EQ(one.exitCode, 0) << one.out + one.err;
    EXPECT_EQ(second.exitCode, 0) << second.out + second.err;
    for (auto* db : {f.broken, f.locked}) {
      EXPECT_EQ(Version(*db), "19.02.21") << db->Name();
      EXPECT_EQ(LastVersionRecords(*db), "1") << db->Name() << " updated exactly once";
      const std::string both = one.out + second.out;
      EXPECT_TRUE(Contains(both, db->Name() + ": updated")) << both;
    }
    std::printf("%.1f s: two runs at once done\n", Since(suiteStart_));
    ExpectAllCurrent(suite, connection_);
  });
}

// Status works on any state of the fleet: no update needed first.
TEST_F(LiveFleet, SharesCoverTheTargetsOnce) {
  Guarded([&] {
    const Fleet& f = *fleet_;
    std::multiset<std::string> covered;
    for (int k = 1; k <= 3; ++k) {
      const ProgramRun share = RunProgram(
          {"fleet", "status", "--targets", f.targets, "--json", "--shard", std::to_string(k) + "/3"}, connection_);
      for (const auto& [db, result] : Parse(share.out).results) covered.insert(db);
    }
    EXPECT_EQ(covered.size(), f.all.size());
    for (const auto& db : f.all) EXPECT_EQ(covered.count(db), 1u) << db << " in exactly one share";
  });
}

// Every suite database is brought current first (a pass that finds them so after the two runs
// at once), since discovery's status ends with 0 only then.
TEST_F(LiveFleet, DiscoveryFindsTheSuiteDatabases) {
  Guarded([&] {
    const Fleet& f = *fleet_;
    SetTableAway(*f.broken, false);
    stage_ = Stage::kAllCurrent;
    const auto t = Clock::now();
    const ProgramRun before = RunProgram({"fleet", "update", "--targets", WriteTargets(f.dir, "suite", f.Suite())},
                                         connection_);
    std::printf("suite brought current first: %.2f s, exit status %d\n", Since(t), before.exitCode);
    const ProgramRun found = RunProgram(
        {"fleet", "status", "--discover", "--include", "xemyfleet_*_" + f.tag + "_*", "--exclude", "*_current_*",
         "--json"},
        connection_);
    const Discovered d = ParseDiscovered(found.out);
    std::set<std::string> want;
    for (auto* db : {f.fresh1, f.fresh2, f.at5, f.broken, f.locked}) want.insert(Lower(db->Name()));
    EXPECT_EQ(d.suite, want) << found.out + found.err;
    EXPECT_TRUE(d.others.count(Lower(f.foreign->Name())))
        << "the foreign database is named among the others\n" << found.out;
    EXPECT_EQ(found.exitCode, 0) << "every one found is current\n"
                                 << found.out + found.err << "\nthe update before it:\n" << before.out + before.err;
  });
}
