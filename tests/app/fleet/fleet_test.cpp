// The fleet run without a server: the scheduler's limits, canary, failure limit and second
// try of a locked database; the targets file's grammar and mistakes; shares; what a database's
// JSON stream comes to; the summary; and whole runs whose "databases" are a stand-in program
// that succeeds, fails, crashes or hangs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <csignal>
#include <cerrno>

#include "app/single/commands.h"
#include "app/single/run_view.h"
#include "app/fleet/discovery.h"
#include "app/fleet/fleet.h"
#include "app/fleet/metrics.h"
#include "app/fleet/fleet_report.h"
#include "app/fleet/fleet_schedule.h"
#include "app/fleet/fleet_targets.h"
#include "app/fleet/log_names.h"
#include "app/fleet/run_report.h"
#include "app/common/module_loader.h"
#include "platform/memory/memory_server.h"
#include "tests/app/program.h"

namespace xemy::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// ---- scheduler

TEST(FleetScheduler, NeverExceedsItsLimitsAndStartsEveryTargetOnce) {
  // 14 targets on three servers, one holding most of them; finishing in a shuffled order.
  std::vector<std::string> servers;
  for (int i = 0; i < 14; ++i) servers.push_back(i % 3 == 0 ? "b" : i % 5 == 0 ? "c" : "a");
  FleetScheduler s(servers, ScheduleLimits{4, 2, 0, 0});
  std::mt19937 random(7);
  std::vector<std::size_t> running;
  std::map<std::string, int> onServer;
  std::multiset<std::size_t> started;
  int peak = 0;
  while (!s.Done()) {
    while (const auto next = s.Next()) {
      running.push_back(*next);
      started.insert(*next);
      ++onServer[servers[*next]];
      ASSERT_LE(onServer[servers[*next]], 2) << "per server";
      ASSERT_LE(running.size(), 4u) << "in all";
    }
    peak = std::max(peak, static_cast<int>(running.size()));
    ASSERT_FALSE(running.empty()) << "nothing runs, yet the run is not done";
    const std::size_t pick = random() % running.size();
    const std::size_t t = running[pick];
    running.erase(running.begin() + static_cast<long>(pick));
    --onServer[servers[t]];
    EXPECT_TRUE(s.Finished(t, Outcome::kUpdated));
  }
  EXPECT_EQ(peak, 4) << "the limit is used, not only kept";
  EXPECT_EQ(started.size(), servers.size());
  for (std::size_t i = 0; i < servers.size(); ++i) EXPECT_EQ(started.count(i), 1u) << "target " << i;
  EXPECT_TRUE(s.NeverStarted().empty());
}

TEST(FleetScheduler, AFullServerIsPassedOverNotWaitedFor) {
  FleetScheduler s({"a", "a", "a", "b"}, ScheduleLimits{4, 2, 0, 0});
  EXPECT_EQ(s.Next(), 0u);
  EXPECT_EQ(s.Next(), 1u);
  EXPECT_EQ(s.Next(), 3u) << "the third of server a waits; b's goes ahead";
  EXPECT_EQ(s.Next(), std::nullopt);
  s.Finished(1, Outcome::kCurrent);
  EXPECT_EQ(s.Next(), 2u);
}

TEST(FleetScheduler, CanariesRunOneAfterAnotherThenTheRestInParallel) {
  FleetScheduler s({"a", "a", "a", "a", "a"}, ScheduleLimits{4, 4, 2, 0});
  EXPECT_EQ(s.Next(), 0u);
  EXPECT_EQ(s.Next(), std::nullopt) << "the first canary runs alone";
  s.Finished(0, Outcome::kUpdated);
  EXPECT_EQ(s.Next(), 1u);
  EXPECT_EQ(s.Next(), std::nullopt);
  s.Finished(1, Outcome::kCurrent);
  EXPECT_EQ(s.Next(), 2u);
  EXPECT_EQ(s.Next(), 3u);
  EXPECT_EQ(s.Next(), 4u);
}

TEST(FleetScheduler, AFailedCanaryStopsTheRunAndTheRestIsNeverStarted) {
  FleetScheduler s({"a", "a", "a", "a"}, ScheduleLimits{4, 4, 2, 0});
  EXPECT_EQ(s.Next(), 0u);
  s.Finished(0, Outcome::kFailed);
  EXPECT_EQ(s.Next(), std::nullopt);
  EXPECT_TRUE(s.Done());
  EXPECT_THAT(s.StopReason(), HasSubstr("canary"));
  EXPECT_EQ(s.NeverStarted(), (std::vector<std::size_t>{1, 2, 3}));
}

TEST(FleetScheduler, AfterMaxFailuresNothingStartsButTheRunningOnesFinish) {
  FleetScheduler s({"a", "b", "c", "d", "e", "f"}, ScheduleLimits{3, 2, 0, 2});
  EXPECT_EQ(s.Next(), 0u);
  EXPECT_EQ(s.Next(), 1u);
  EXPECT_EQ(s.Next(), 2u);
  s.Finished(0, Outcome::kFailed);
  EXPECT_EQ(s.Next(), 3u) << "one failure of two allowed";
  EXPECT_EQ(s.Next(), std::nullopt);
  s.Finished(1, Outcome::kUnreachable);  // not a failure of an update
  EXPECT_EQ(s.Next(), 4u);
  s.Finished(2, Outcome::kFailed);
  EXPECT_EQ(s.Next(), std::nullopt);
  EXPECT_FALSE(s.Done()) << "3 and 4 still run";
  EXPECT_THAT(s.StopReason(), HasSubstr("--max-failures 2"));
  s.Finished(3, Outcome::kUpdated);
  s.Finished(4, Outcome::kUpdated);
  EXPECT_TRUE(s.Done());
  EXPECT_EQ(s.NeverStarted(), (std::vector<std::size_t>{5}));
}

TEST(FleetScheduler, ALockedTargetIsTriedOnceMoreAfterTheFirstPassAndItsDelay) {
  ScheduleLimits limits{2, 2, 0, 0};
  limits.retryLockedAfter = 10;
  FleetScheduler s({"a", "a", "a"}, limits);
  EXPECT_EQ(s.Next(0), 0u);
  EXPECT_EQ(s.Next(0), 1u);
  EXPECT_FALSE(s.Finished(0, Outcome::kLocked, 1)) << "not final: tried again";
  EXPECT_EQ(s.Next(1), 2u);
  EXPECT_EQ(s.Next(2), std::nullopt) << "the first pass is still running";
  s.Finished(1, Outcome::kUpdated, 3);
  s.Finished(2, Outcome::kUpdated, 4);
  EXPECT_FALSE(s.Done());
  EXPECT_EQ(s.Next(5), std::nullopt) << "its holder gets 10 s";
  EXPECT_EQ(s.Next(11), 0u);
  EXPECT_TRUE(s.Finished(0, Outcome::kLocked, 12)) << "locked twice: final";
  EXPECT_EQ(s.Next(30), std::nullopt) << "never a third time";
  EXPECT_TRUE(s.Done());
  EXPECT_TRUE(s.NeverStarted().empty());
}

TEST(FleetScheduler, ALockedTargetWaitingForItsSecondTryStaysLockedWhenTheRunStops) {
  FleetScheduler s({"a", "a"}, ScheduleLimits{2, 2, 0, 1});
  EXPECT_EQ(s.Next(0), 0u);
  EXPECT_EQ(s.Next(0), 1u);
  EXPECT_FALSE(s.Finished(0, Outcome::kLocked, 0));
  s.Finished(1, Outcome::kFailed, 0);
  EXPECT_EQ(s.Next(100), std::nullopt);
  EXPECT_TRUE(s.Done());
  EXPECT_TRUE(s.NeverStarted().empty()) << "0 ran: it is locked, not skipped";
}

// ---- targets

std::optional<std::string> FakeEnv(const std::string& name) {
  static const std::map<std::string, std::string> env{
      {"KANZLEI_PWD", "s3cr;et x"}, {"PLAIN_PWD", "ge}heim42"}, {"HOST", "sql02"}, {"BAD_PWD", "a;b}c"}};
  const auto it = env.find(name);
  if (it == env.end()) return std::nullopt;
  return it->second;
}

const std::string kBase = "Driver=FreeTDS;Server=sql01;Port=1433;UID=upd;PWD=basepw99;Database=master;";

TEST(FleetTargets, NamesAndConnectionStringsWithTheirPasswordFromTheEnvironment) {
  const auto targets = ParseTargets(
      "# the offices of the data centre\n"
      "kanzlei_meier\n"
      "\n"
      "   kanzlei_huber  \r\n"
      "Driver=FreeTDS;Server=${HOST};Port=1433;UID=upd;PWD=${KANZLEI_PWD};Database=kanzlei_nord\n"
      "Driver=FreeTDS;Server=sql03;UID=upd;Initial Catalog={kanzlei;sued};PWD=${PLAIN_PWD};APP=x$$y\n",
      kBase, FakeEnv);
  ASSERT_EQ(targets.size(), 4u);
  EXPECT_EQ(targets[0].database, "kanzlei_meier");
  EXPECT_EQ(targets[0].line, 2);
  EXPECT_EQ(targets[0].server, "server=sql01,port=1433");
  EXPECT_EQ(DatabaseOf(targets[0].connection), "kanzlei_meier") << "Database=master replaced";
  EXPECT_THAT(targets[0].connection, HasSubstr("PWD=basepw99"));
  EXPECT_EQ(targets[1].database, "kanzlei_huber");
  EXPECT_EQ(targets[1].line, 4);
  EXPECT_EQ(targets[2].database, "kanzlei_nord");
  EXPECT_EQ(targets[2].server, "server=sql02,port=1433");
  EXPECT_THAT(targets[2].connection, HasSubstr("PWD={s3cr;et x};")) << "braced, as the driver reads it back";
  EXPECT_EQ(targets[3].database, "kanzlei;sued");
  EXPECT_EQ(targets[3].server, "server=sql03");
  // Bare: FreeTDS ends a braced value at its first '}' and reads no "}}".
  EXPECT_THAT(targets[3].connection, HasSubstr("PWD=ge}heim42;"));
  EXPECT_THAT(targets[3].connection, HasSubstr("APP=x$y;"));
}

TEST(FleetTargets, MistakesNameTheirLineAndNeverThePassword) {
  struct Case {
    std::string_view text;
    bool withBase;
    const char* expected;
  };
  const Case cases[] = {
      {"Server=sql02;UID=upd;PWD=geheim42;Database=k1\n", true, "line 1: the password (PWD) is written in the clear"},
      {"Server=sql02;Password = geheim42 ;Database=k1\n", true, "line 1: the password (Password) is written in the clear"},
      {"a\nServer=sql02;PWD=${NOPE};Database=k1\n", true, "line 2: the environment variable NOPE is not set"},
      {"Server=sql02;UID=${NOPE2}x;Database=k1\n", true, "line 1: the environment variable NOPE2 is not set"},
      {"Server=sql02;UID=a$b;Database=k1\n", true, "line 1: a '$' that starts no ${NAME}"},
      {"Server=sql02;UID=upd;PWD=${PLAIN_PWD}\n", true, "line 1: the connection string names no database"},
      {"Server=sql02;UID=upd;PWD=${BAD_PWD};Database=k1\n", true,
       "line 1: the value of BAD_PWD holds a '}' and also needs braces"},
      {"k1\nkan;z}lei\n", true, "line 2: the database name holds a '}' and also needs braces"},
      {"kanzlei_meier\n# x\nKANZLEI_MEIER\n", true, "line 3: database KANZLEI_MEIER is listed already on line 1"},
      {"kanzlei_meier\n", false, "line 1: database kanzlei_meier needs a server"},
      {"# only a comment\n\n", true, "no target"},
      {"bad\x01name\n", true, "line 1: a database name holds no control characters"},
      // A NUL would have cut the child's connection string at "Database=ka".
      {std::string_view("a\nServer=sql02;PWD=${PLAIN_PWD};Database=ka\0nz\n", 47), true,
       "line 2: the connection string holds a control character"},
      {"Server=sql02;PWD=${PLAIN_PWD};Database=k\x1b[31mrot\n", true,
       "line 1: the connection string holds a control character"},
      {"Server=sql02;PWD=${PLAIN_PWD};Database={k\x7fx}\n", true,
       "line 1: the connection string holds a control character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    try {
      ParseTargets(c.text, c.withBase ? std::optional<std::string>(kBase) : std::nullopt, FakeEnv);
      ADD_FAILURE() << "accepted";
    } catch (const TargetsError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.expected));
      EXPECT_THAT(e.what(), Not(HasSubstr("geheim42")));
      EXPECT_THAT(e.what(), Not(HasSubstr("basepw99")));
      EXPECT_THAT(e.what(), Not(HasSubstr("a;b}c")));
    }
  }
}

// A byte-order mark an editor put before the first line is no part of the first name.
TEST(FleetTargets, AByteOrderMarkIsNoPartOfTheFirstName) {
  const auto targets = ParseTargets("\xEF\xBB\xBFkanzlei_a\nkanzlei_b\n", kBase, FakeEnv);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].database, "kanzlei_a");
  EXPECT_EQ(targets[0].line, 1);
}

TEST(FleetTargets, EveryFaultyLineIsReportedAtOnce) {
  try {
    ParseTargets("ok1\nServer=x;PWD=clear1;Database=a\nok2\nServer=y;Database=b;PWD=${NOPE}\n", kBase, FakeEnv);
    ADD_FAILURE() << "accepted";
  } catch (const TargetsError& e) {
    EXPECT_THAT(e.what(), HasSubstr("line 2: "));
    EXPECT_THAT(e.what(), HasSubstr("line 4: "));
    EXPECT_THAT(e.what(), Not(HasSubstr("clear1")));
  }
}

TEST(FleetTargets, WithDatabaseReplacesEitherSpelling) {
  EXPECT_EQ(WithDatabase("Server=a;Initial Catalog=x;UID=u;", "k1"), "Server=a;UID=u;Database=k1;");
  EXPECT_EQ(WithDatabase("Server=a;database = x", "k]1;2"), "Server=a;Database={k]1;2};");
  EXPECT_EQ(DatabaseOf(WithDatabase("DSN=office", "a}b")), "a}b");
}

TEST(FleetTargets, GlobPatterns) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"kanzlei_*", "kanzlei_meier", true}, {"kanzlei_*", "KANZLEI_Meier", true}, {"kanzlei_*", "buero_1", false},
      {"*_test", "kanzlei_test", true},     {"k?nzlei", "kanzlei", true},        {"k?nzlei", "knzlei", false},
      {"[ab]*", "buero", true},             {"[!ab]*", "buero", false},          {"kanzlei_[0-9]", "kanzlei_7", true},
      {"kanzlei_[0-9]", "kanzlei_x", false}, {"*", "", true},                    {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},           {"[x", "[x", true},
  };
  for (const auto& [pattern, name, match] : cases) EXPECT_EQ(GlobMatch(pattern, name), match) << pattern << " " << name;
  EXPECT_TRUE(Selected({}, {}, "a"));
  EXPECT_TRUE(Selected({"k*", "b*"}, {}, "buero"));
  EXPECT_FALSE(Selected({"k*"}, {"*_test"}, "kanzlei_test"));
}

TEST(FleetTargets, ShardsCoverEveryTargetExactlyOnceWhateverTheOrder) {
  EXPECT_FALSE(ParseShard("0/3"));
  EXPECT_FALSE(ParseShard("4/3"));
  EXPECT_FALSE(ParseShard("1/0"));
  EXPECT_FALSE(ParseShard("1-3"));
  EXPECT_FALSE(ParseShard("a/3"));
  ASSERT_TRUE(ParseShard("3/3"));
  EXPECT_EQ(ParseShard("3/3")->index, 3);
  std::vector<FleetTarget> targets;
  for (int i = 0; i < 23; ++i)
    targets.push_back({"db" + std::to_string(i), i % 4 ? "server=a" : "server=b", "", i + 1, "db" + std::to_string(i)});
  auto shuffled = targets;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
  for (int n = 1; n <= 5; ++n) {
    std::multiset<std::string> seen;
    for (int k = 1; k <= n; ++k) {
      const auto share = ShareOf(targets, Shard{k, n});
      const auto other = ShareOf(shuffled, Shard{k, n});
      std::set<std::string> a, b;
      for (const auto& t : share) a.insert(t.database);
      for (const auto& t : other) b.insert(t.database);
      EXPECT_EQ(a, b) << "share " << k << "/" << n << " does not depend on the order";
      EXPECT_LE(share.size(), 23u / n + 1) << "shares are even";
      seen.insert(a.begin(), a.end());
      // A share keeps the list's order.
      for (std::size_t i = 1; i < share.size(); ++i) EXPECT_LT(share[i - 1].line, share[i].line);
    }
    EXPECT_EQ(seen.size(), 23u);
    for (const auto& t : targets) EXPECT_EQ(seen.count(t.database), 1u) << t.database << " in " << n << " shares";
  }
}

// Runners whose environments spell the one server differently (a freetds.conf section, another
// case, a port written) take the same shares of the same targets file: a share never depends on
// the spelling, so no database is missed or run twice.
TEST(FleetTargets, SharesDoNotDependOnHowARunnerSpellsTheServer) {
  const std::string file =
      "kanzlei_a\nkanzlei_b\nkanzlei_c\nDriver=FreeTDS;Server=sqlm;PWD=${PLAIN_PWD};Database=kanzlei_x\n"
      "kanzlei_d\n";
  const char* bases[] = {"Driver=FreeTDS;Server=sqla;UID=upd;PWD=${PLAIN_PWD}",
                         "Driver=FreeTDS;Servername=sqla;UID=upd;PWD=${PLAIN_PWD}",
                         "Driver=FreeTDS;Server=SQLA,1433;UID=upd;PWD=${PLAIN_PWD}", "DSN=kanzleien;UID=upd"};
  for (int n = 2; n <= 3; ++n) {
    for (int k = 1; k <= n; ++k) {
      std::optional<std::set<std::string>> first;
      for (const char* base : bases) {
        SCOPED_TRACE(std::string(base) + " share " + std::to_string(k) + "/" + std::to_string(n));
        std::set<std::string> share;
        for (const auto& t : ShareOf(ParseTargets(file, std::string(base), FakeEnv), Shard{k, n}))
          share.insert(t.database);
        if (!first) first = share;
        EXPECT_EQ(share, *first);
      }
    }
  }
  const auto discovered = [](const char* serverName) {
    return FleetTarget{"kanzlei_a", "", "", 0, DiscoveredIdentity(serverName, "Kanzlei_A")};
  };
  EXPECT_EQ(discovered("SQLA").identity, discovered("sqla").identity);
}

// ---- a database's stream and the summary

DatabaseResult Report(FleetCommand command, const std::vector<std::string>& lines, ProcessEnd end = {0}) {
  RunReport report(command);
  for (const auto& l : lines) report.Line(l);
  return report.Finish(end);
}

TEST(FleetReport, EachStreamComesToItsOutcome) {
  const std::string plan21 = R"({"type":"plan","from":190200,"to":190221,"steps":21})";
  const std::string plan0 = R"({"type":"plan","from":190221,"to":190221,"steps":0})";
  struct Case {
    FleetCommand command;
    std::vector<std::string> lines;
    ProcessEnd end;
    Outcome outcome;
  };
  const Case cases[] = {
      {FleetCommand::kUpdate, {plan21, R"({"type":"result","ok":true})"}, {0}, Outcome::kUpdated},
      {FleetCommand::kUpdate, {plan0, R"({"type":"result","ok":true})"}, {0}, Outcome::kCurrent},
      {FleetCommand::kTrial, {plan21, R"({"type":"result","ok":true,"trial":true})"}, {0}, Outcome::kPassed},
      {FleetCommand::kTrial, {plan0, R"({"type":"result","ok":true,"trial":true})"}, {0}, Outcome::kCurrent},
      {FleetCommand::kUpdate, {plan21, R"({"type":"result","ok":false,"number":50502,"description":"d"})"}, {1},
       Outcome::kFailed},
      {FleetCommand::kUpdate, {R"({"type":"result","ok":false,"exit":2,"error":"e","reason":"locked"})"}, {2},
       Outcome::kLocked},
      {FleetCommand::kUpdate, {R"({"type":"result","ok":false,"exit":2,"error":"e","reason":"unreachable"})"}, {2},
       Outcome::kUnreachable},
      {FleetCommand::kUpdate, {R"({"type":"result","ok":false,"exit":2,"error":"e","reason":"not-suite"})"}, {2},
       Outcome::kNotSuite},
      {FleetCommand::kUpdate, {R"({"type":"result","ok":false,"exit":2,"error":"e","reason":"setup"})"}, {2},
       Outcome::kFailed},
      {FleetCommand::kUpdate, {plan21, "not json", "{\"type\":\"status\""}, {-1, 9}, Outcome::kFailed},
      {FleetCommand::kUpdate, {plan21, R"({"type":"result","ok":true})"}, {0, 0, true, 5}, Outcome::kFailed},
      {FleetCommand::kStatus, {R"({"type":"result","ok":true,"version":"19.02.5","pending":16})"}, {0},
       Outcome::kPending},
      {FleetCommand::kStatus, {R"({"type":"result","ok":true,"version":"19.02.21","pending":0})"}, {0},
       Outcome::kCurrent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.back());
    EXPECT_EQ(OutcomeName(Report(c.command, c.lines, c.end).outcome), std::string(OutcomeName(c.outcome)));
  }
}

TEST(FleetReport, AFailureKeepsItsNumberDescriptionSourceAndWhereItStopped) {
  const auto r = Report(FleetCommand::kUpdate,
                        {R"({"type":"plan","from":190200,"to":190221,"steps":21})",
                         R"({"type":"status","event":5,"value":["Datenbankupdate","x","--> OK"]})",
                         R"({"type":"result","ok":false,"number":50502,"description":"Tabelle fehlt\nSQL: x",)"
                         R"("source":"A.b\nC.d","version":"19.02.5"})"},
                        {1});
  EXPECT_EQ(r.number, 50502);
  EXPECT_EQ(r.version, "19.02.5");
  EXPECT_EQ(r.from, "19.02.0");
  const std::string line = ResultLine("kanzlei_meier", r);
  EXPECT_EQ(line, "kanzlei_meier: failed (error 50502 at 19.02.5: Tabelle fehlt)");
}

TEST(FleetReport, AProcessThatEndsWithoutAResultSaysHow) {
  EXPECT_THAT(Report(FleetCommand::kUpdate, {}, {-1, 9}).description, HasSubstr("signal 9"));
  ProcessEnd end{3, 0, false, 0, "xemydbu: something broke\nmore"};
  EXPECT_THAT(Report(FleetCommand::kUpdate, {}, end).description,
              HasSubstr("exit status 3 without a result: xemydbu: something broke"));
  EXPECT_THAT(Report(FleetCommand::kUpdate, {}, {-1, 15, true, 7.5}).description, HasSubstr("within 7.5 s"));
  RunReport running(FleetCommand::kUpdate);
  running.Line(R"({"type":"plan","from":190200,"to":190221,"steps":21})");
  for (int i = 0; i < 6; ++i) running.Line(R"({"type":"status","event":5,"value":["Datenbankupdate","x","--> OK"]})");
  running.Line(R"({"type":"status","event":5,"value":["Steuern","x","Info"]})");
  EXPECT_EQ(running.Progress(), "build 7 of 21");
}

// The report goes by a line's type wherever the line puts it and however it is written: what it
// keeps (the plan, a finished build, the result) counts; lines like them that are something
// else do not.
TEST(FleetReport, ALineIsKnownByItsTypeWhereverItStandsAndHoweverItIsWritten) {
  const std::vector<std::string> plans = {
      R"({"type":"plan","from":190200,"to":190221,"steps":21})",
      R"({"from":190200,"to":190221,"steps":21,"type":"plan"})",
      R"({ "steps" : 21, "type" : "plan", "from" : 190200, "to" : 190221 })",
  };
  const std::vector<std::string> builds = {
      R"({"type":"status","event":5,"value":["Datenbankupdate","x","--> OK"]})",
      R"({"event":5,"type":"status","value":["Datenbankupdate","x","--> OK"]})",
      R"({"value":["Datenbankupdate","x","--> OK"],"event":5,"type":"status"})",
      R"({"value": ["Datenbankupdate", "x", "--> OK"], "event": 5, "type": "status"})",
      R"({"type":"status","event":5,"value":["Datenbankupdate","x","--\u003e OK"]})",
  };
  const std::vector<std::string> others = {
      R"({"type":"status","event":5,"value":["Steuern","x","--> OK"]})",
      R"({"type":"status","event":3,"value":"--> OK"})",
      R"({"type":"status","event":2,"value":["Datenbankupdate","x","--> OK"]})",
      R"({"type":"status","event":"5","value":["Datenbankupdate","x","--> OK"]})",
      R"({"event":5,"value":["Datenbankupdate","x","--> OK"],"type":"call"})",
      R"({"event":5,"value":["Datenbankupdate","x","--> OK"]})",
      R"({"type":"status","event":5,"value":["Datenbankupdate","x","--> OK"],"type":"waiting"})",
      R"({"type":"plan","steps":3,"type":"status"})",
      R"(["type","plan"])",
      "{\"type\":\"result\"",
  };
  const std::vector<std::string> results = {
      R"({"ok":false,"number":50502,"description":"d","type":"result","version":"19.02.5"})",
      R"({"version": "19.02.5", "type": "result", "ok": false, "number": 50502, "description": "d"})",
  };
  for (const auto& plan : plans)
    for (const auto& result : results) {
      SCOPED_TRACE(plan + "\n" + result);
      RunReport report(FleetCommand::kUpdate);
      report.Line(plan);
      for (const auto& l : others) report.Line(l);
      for (const auto& l : builds) report.Line(l);
      EXPECT_EQ(report.Progress(), "build 6 of 21");
      EXPECT_FALSE(report.HasResult());
      report.Line(result);
      ASSERT_TRUE(report.HasResult());
      const DatabaseResult r = report.Finish({1});
      EXPECT_EQ(r.outcome, Outcome::kFailed);
      EXPECT_EQ(r.number, 50502);
      EXPECT_EQ(r.version, "19.02.5");
      EXPECT_EQ(r.from, "19.02.0");
      EXPECT_EQ(r.steps, 21);
    }
}

TEST(FleetSummary, CountsByOutcomeThenEveryDatabaseThatNeedsAttention) {
  const auto result = [](Outcome o, std::string description = "", std::optional<std::int32_t> number = {}) {
    DatabaseResult r;
    r.outcome = o;
    r.description = std::move(description);
    r.number = number;
    r.from = "19.02.0";
    r.to = "19.02.21";
    if (number) {
      r.version = "19.02.5";
      r.source = "XemyDBU1902.CDBUpdate.gDBU\nXemyDBU1902.Build6";
    }
    return r;
  };
  std::vector<FleetSummaryEntry> all{
      {"k_fresh", result(Outcome::kUpdated)},
      {"k_current", result(Outcome::kCurrent)},
      {"k_broken", result(Outcome::kFailed, "Tabelle fehlt\nSQL", 50502)},
      {"k_locked", result(Outcome::kLocked, "another update is running on this database (held by x)")},
      {"k_none", result(Outcome::kNotSuite, "cannot read the database version")},
      {"k_later", result(Outcome::kSkipped, "not started: 1 failure (--max-failures 1)")},
  };
  const std::string text = SummaryText(FleetCommand::kUpdate, all, 12.34, "1 failure (--max-failures 1)");
  EXPECT_THAT(text, HasSubstr("Summary of fleet update: 6 databases in 12.3 s"));
  for (const char* count : {"  updated          1", "  current          1", "  failed           1",
                            "  locked           1", "  unreachable      0", "  not-suite        1", "  skipped          1"})
    EXPECT_THAT(text, HasSubstr(count));
  EXPECT_THAT(text, HasSubstr("Needs attention (4):"));
  EXPECT_THAT(text, HasSubstr("k_broken  failed       error 50502, stopped at 19.02.5: Tabelle fehlt"));
  EXPECT_THAT(text, HasSubstr("at XemyDBU1902.Build6"));
  EXPECT_THAT(text, HasSubstr("k_locked  locked       another update is running"));
  EXPECT_THAT(text, HasSubstr("k_later   skipped      not started"));
  EXPECT_THAT(text, Not(HasSubstr("k_fresh  ")));
  EXPECT_THAT(text, Not(HasSubstr("k_current  ")));
  EXPECT_EQ(FleetExit(FleetCommand::kUpdate, all), kExitFailed);
  all.resize(2);
  EXPECT_EQ(FleetExit(FleetCommand::kUpdate, all), kExitOk);
  EXPECT_THAT(SummaryText(FleetCommand::kUpdate, all, 1, ""), HasSubstr("Every database is done."));
  all[0].result.outcome = Outcome::kPending;
  EXPECT_EQ(FleetExit(FleetCommand::kStatus, all), kExitFailed) << "status: fine only when current";
}

// ---- what a database's own run tells the fleet

// A session on the in-memory server; versionError: reading the version fails, and the version
// table is there or not.
DatabaseConnector MemoryDatabase(std::optional<std::string> version, bool versionTable = true) {
  return [=](const std::string&) {
    auto server = std::make_shared<CMemoryUpdateServer>();
    if (version) {
      server->SetStoredVersion(kVersionKind, *version);
    } else {
      ServerRule rule;
      rule.op = "gsGetDBVersion";
      rule.error = DBUError(208, "srvDBU.gsGetDBVersion", "Ungültiger Objektname 'dbo.tSysDBVersion'.");
      server->AddRule(rule);
    }
    ServerRule table;
    table.op = "gvGetValue";
    table.args = "OBJECT_ID\\(N'dbo\\.tSysDBVersion', N'U'\\)";
    table.result = std::string(versionTable ? "1" : "0");
    server->AddRule(table);
    DatabaseSession db;
    db.server = server;
    return db;
  };
}

TEST(FleetChildResult, ARunThatCannotStartSaysWhatStoodInTheWay) {
  const std::pair<DatabaseConnector, const char*> cases[] = {
      {[](const std::string&) -> DatabaseSession { throw std::runtime_error("login timeout"); }, "unreachable"},
      {MemoryDatabase(std::nullopt, /*versionTable=*/false), "not-suite"},
      {MemoryDatabase("Version 7 (alt)"), "not-suite"},
      {MemoryDatabase(std::nullopt, /*versionTable=*/true), "setup"},  // there, but unreadable
  };
  for (const auto& [connect, reason] : cases) {
    SCOPED_TRACE(reason);
    UpdateOptions o;
    o.modulePath = std::string(XEMY_BIN_DIR) + "/XemyDBU1902.so";
    o.connection = "Server=sql01;Database=k1;PWD=geheim42";
    o.json = true;
    std::ostringstream out, err;
    Console console(out, err);
    EXPECT_EQ(RunUpdate(o, console, connect), kExitUsage);
    const auto j = nlohmann::json::parse(out.str());
    EXPECT_EQ(j["reason"], reason) << out.str();
    EXPECT_THAT(out.str() + err.str(), Not(HasSubstr("geheim42")));
  }
}

TEST(FleetChildResult, StatusJsonIsOneResultLine) {
  StatusOptions o;
  o.modulePath = std::string(XEMY_BIN_DIR) + "/XemyDBU1902.so";
  o.connection = "Server=sql01;Database=k1";
  o.json = true;
  std::ostringstream out, err;
  Console console(out, err);
  EXPECT_EQ(RunStatus(o, console, MemoryDatabase("19.02.5")), kExitOk) << err.str();
  EXPECT_EQ(nlohmann::json::parse(out.str()),
            nlohmann::json::parse(R"({"type":"result","ok":true,"version":"19.02.5","last":"19.02.21","pending":16})"));
  std::ostringstream out2;
  Console console2(out2, err);
  EXPECT_EQ(RunStatus(o, console2, MemoryDatabase(std::nullopt, false)), kExitUsage);
  EXPECT_EQ(nlohmann::json::parse(out2.str())["reason"], "not-suite");
}

TEST(FleetDiscovery, SuiteDatabasesOthersAndTheOnesThatCannotBeLookedInto) {
  CMemoryUpdateServer server;
  ServerRule list;
  list.op = "gvGetRows";
  list.args = "FROM sys.databases";
  list.result = RowSet({{DbCell("kanzlei_a"), DbCell("1")},
                        {DbCell("kanzlei_offline"), DbCell("0")},
                        {DbCell("archiv"), DbCell("1")},
                        {DbCell("o'brien"), DbCell("1")},
                        {DbCell("kanzlei_denied"), DbCell("1")}});
  server.AddRule(list);
  const auto table = [&](const std::string& pattern, std::optional<std::string> answer) {
    ServerRule r;
    r.op = "gvGetValue";
    r.args = "OBJECT_ID\\(N'" + pattern + "\\.\\[dbo\\]\\.\\[tSysDBVersion\\]', N'U'\\)";
    if (answer)
      r.result = *answer;
    else
      r.error = DBUError(916, "srv", "no access");
    server.AddRule(r);
  };
  table("\\[kanzlei_a\\]", "1");
  table("\\[archiv\\]", "0");
  table("\\[o''brien\\]", "1");  // a quote doubled inside the literal, not in the brackets
  table("\\[kanzlei_denied\\]", std::nullopt);
  ServerRule name;
  name.op = "gvGetValue";
  name.args = "@@SERVERNAME";
  name.result = std::string("SQLA");
  server.AddRule(name);
  const Discovery found = DiscoverDatabases(server);
  EXPECT_EQ(found.serverName, "SQLA") << "the server's own name: the discovered shares' key";
  EXPECT_EQ(found.suite, (std::vector<std::string>{"kanzlei_a", "o'brien"}));
  EXPECT_EQ(found.others, (std::vector<std::string>{"archiv"}));
  EXPECT_EQ(found.unknown, (std::vector<std::string>{"kanzlei_offline", "kanzlei_denied"}));
  EXPECT_EQ(server.Calls().size(), 6u) << "no look into the offline one";
}

// ---- whole runs with a stand-in for each database's program

class FleetRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("xemydbu-fleet-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    // Acts by the database its connection string names; shows the string on stderr when it fails.
    Write("stand-in.sh",
          "#!/bin/sh\n"
          "db=$(printf '%s' \"$XEMYDBU_CONNECTION\" | sed -n 's/.*Database=\\([^;]*\\);.*/\\1/p')\n"
          "printf '%s\\n' \"$*\" > \"" + (dir_ / "args-").string() + "$db\"\n"
          "log=$(printf '%s\\n' \"$@\" | sed -n '/^--log$/{n;p;}')\n"
          // What a run whose log lost records says at its end, in the program's words.
          "lost=\"xemydbu: WARNING: 2 records " + std::string(kLogLostWords) + " $log (No space left on device): "
          "the log is no complete record of this run. The outcome shown here stands.\"\n"
          "case $db in\n"
          "  fresh*) echo '{\"type\":\"plan\",\"from\":190200,\"to\":190221,\"steps\":21}'; sleep 0.1;\n"
          "          echo '{\"type\":\"result\",\"ok\":true}' ;;\n"
          "  current*) echo '{\"type\":\"plan\",\"from\":190221,\"to\":190221,\"steps\":0}';\n"
          "          echo '{\"type\":\"result\",\"ok\":true}' ;;\n"
          "  broken*) echo '{\"type\":\"plan\",\"from\":190200,\"to\":190221,\"steps\":21}';\n"
          "          echo '{\"type\":\"result\",\"ok\":false,\"number\":50502,\"description\":\"Tabelle fehlt\","
          "\"source\":\"A\\\\nB\",\"version\":\"19.02.5\"}'; exit 1 ;;\n"
          "  crash*) echo '{\"type\":\"plan\",\"from\":190200,\"to\":190221,\"steps\":21}'; kill -9 $$ ;;\n"
          "  hang*) echo '{\"type\":\"plan\",\"from\":190200,\"to\":190221,\"steps\":21}'; exec sleep 60 ;;\n"
          // Stops as the program does on SIGTERM: a result saying so, exit 143.
          "  slow*) echo '{\"type\":\"plan\",\"from\":190200,\"to\":190221,\"steps\":21}'; echo $$ > \"" +
              (dir_ / "pid-").string() + "$db\";\n"
          "          trap 'kill $! 2>/dev/null; echo \"{\\\"type\\\":\\\"result\\\",\\\"ok\\\":false,"
          "\\\"number\\\":50512,\\\"description\\\":\\\"Interrupted by SIGTERM at build 19.02.3\\\","
          "\\\"source\\\":\\\"A\\\",\\\"version\\\":\\\"19.02.2\\\","
          "\\\"interrupted\\\":\\\"SIGTERM\\\"}\"; exit 143' TERM;\n"
          "          sleep 60 & wait ;;\n"
          // Does not stop on SIGTERM at all.
          "  stubborn*) echo '{\"type\":\"plan\",\"from\":190200,\"to\":190221,\"steps\":21}'; echo $$ > \"" +
              (dir_ / "pid-").string() + "$db\"; trap '' TERM; exec sleep 60 ;;\n"
          // Writes the lines a test put in its file.
          "  relay*) cat \"" + (dir_ / "lines-").string() + "$db\" ;;\n"
          // Many lines at once, more than a pipe holds, then its result.
          "  burst*) awk 'BEGIN { for (i = 0; i < 4000; i++) printf \"{\\\"type\\\":\\\"status\\\",\\\"event\\\":3,"
          "\\\"value\\\":%d}\\n\", i }'; echo '{\"type\":\"result\",\"ok\":true}' ;;\n"
          // Updated, but its log lost records.
          "  loglost*) echo '{\"type\":\"plan\",\"from\":190200,\"to\":190221,\"steps\":21}';\n"
          "          echo '{\"type\":\"result\",\"ok\":true}'; echo \"$lost\" >&2; exit 3 ;;\n"
          // verify's verdict: drifted, its findings in its log (or lost from it).
          "  drift*) echo '{\"type\":\"result\",\"ok\":true,\"clean\":false,\"version\":\"19.02.21\",\"findings\":2}';\n"
          "          case $db in *lost*) echo \"$lost\" >&2 ;; esac; exit 1 ;;\n"
          // Ends without a result after its log was replaced by a directory or a link, so the
          // fleet's own note finds it so.
          "  swapdir*) rm -f \"$log\"; mkdir \"$log\"; exit 1 ;;\n"
          "  swaplink*) rm -f \"$log\"; ln -s \"" + (dir_ / "victim").string() + "\" \"$log\"; exit 1 ;;\n"
          "  *) echo \"cannot connect with $XEMYDBU_CONNECTION\" >&2; exit 2 ;;\n"
          "esac\n");
    std::filesystem::permissions(dir_ / "stand-in.sh", std::filesystem::perms::owner_all);
    ::setenv("XEMYDBU_CONNECTION", "Server=sql01;UID=u;PWD=topsecret77", 1);
    o_.program = (dir_ / "stand-in.sh").string();
    o_.modulePath = std::string(XEMY_BIN_DIR) + "/XemyDBU1902.so";
    o_.targetsFile = (dir_ / "targets").string();
  }
  void TearDown() override {
    ::unsetenv("XEMYDBU_CONNECTION");
    std::filesystem::remove_all(dir_);
  }
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ / name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  int Run() {
    Console console(out_, err_);
    return RunFleet(o_, console, [](const std::string&) -> DatabaseSession { throw SetupError("no server here"); });
  }

  std::filesystem::path dir_;
  FleetOptions o_;
  std::ostringstream out_, err_;
};

TEST_F(FleetRunTest, ACrashAHangAndAFailureStopNobodyElse) {
  Write("targets", "crash1\nfresh1\nhang1\nbroken1\nfresh2\ncurrent1\nnowhere1\n");
  o_.databaseTimeout = 2;
  o_.limits.parallel = 3;
  o_.logDir = (dir_ / "logs").string();
  const int exit = Run();
  EXPECT_EQ(exit, kExitFailed);
  const std::string out = out_.str();
  EXPECT_THAT(out, HasSubstr("fresh1: updated 19.02.0 -> 19.02.21"));
  EXPECT_THAT(out, HasSubstr("fresh2: updated 19.02.0 -> 19.02.21"));
  EXPECT_THAT(out, HasSubstr("current1: current at 19.02.21"));
  EXPECT_THAT(out, HasSubstr("crash1: failed (its process ended by signal 9"));
  EXPECT_THAT(out, HasSubstr("hang1: failed (did not finish within 2 s"));
  EXPECT_THAT(out, HasSubstr("broken1: failed (error 50502 at 19.02.5: Tabelle fehlt)"));
  EXPECT_THAT(out, HasSubstr("nowhere1: failed (its process ended with exit status 2 without a result: cannot connect"));
  EXPECT_THAT(out + err_.str(), Not(HasSubstr("topsecret77")));
  EXPECT_THAT(out, HasSubstr("Needs attention (4):"));
  // Each database's run: the program's own update with JSON, its log in the folder.
  EXPECT_EQ(Read("args-fresh1"), "--module " + o_.modulePath + " update --json --log " +
                                     (dir_ / "logs" / "fresh1.log").string() + " --log-no-link\n");
  EXPECT_THAT(Read("logs/summary.txt"), HasSubstr("Summary of fleet update: 7 databases"));
  EXPECT_THAT(Read("logs/hang1.log"), HasSubstr("fleet: did not finish within 2 s"));
}

// Runners sharing one log folder: each writes its own summary, the folder the fleet made is
// its owner's alone, and a link planted where the summary goes is not followed.
TEST_F(FleetRunTest, RunnersSharingALogFolderKeepTheirOwnSummaries) {
  Write("targets", "fresh1\nfresh2\ncurrent1\n");
  o_.logDir = (dir_ / "logs").string();
  o_.shard = "1/2";
  Run();
  EXPECT_EQ(std::filesystem::status(dir_ / "logs").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_THAT(Read("logs/summary-1-of-2.txt"), HasSubstr("Summary of fleet update"));
  Write("victim", "keep me\n");
  std::filesystem::create_symlink(dir_ / "victim", dir_ / "logs" / "summary-2-of-2.txt");
  o_.shard = "2/2";
  err_.str("");
  EXPECT_EQ(Run(), kExitUsage) << "refused before anything runs";
  EXPECT_EQ(Read("victim"), "keep me\n") << "the link's target was written";
  EXPECT_THAT(err_.str(), HasSubstr((dir_ / "logs" / "summary-2-of-2.txt").string() +
                                    " cannot be written (it is a symbolic link, not a regular file)"));
  EXPECT_THAT(Read("logs/summary-1-of-2.txt"), HasSubstr("Summary of fleet update")) << "the first runner's stays";
}

// A runner lists what it takes with the key it was shared by, so runners can be compared; one
// that takes nothing still leaves its summary and metrics, so it is told from one never run.
TEST_F(FleetRunTest, ARunnerListsItsShareAndAnEmptyShareLeavesItsSummaryAndMetrics) {
  ::setenv("XEMY_SHARE_PWD", "sharesecret9", 1);
  Write("targets", "fresh1\nServer=sqlm;UID=u;PWD=${XEMY_SHARE_PWD};Database=fresh2\n");
  o_.logDir = (dir_ / "logs").string();
  o_.shard = "1/1";
  ASSERT_EQ(Run(), kExitOk) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("Shard 1/1: 2 of 2 databases\n  fresh1\n  fresh2  (Server=sqlm;UID=u;PWD=***;Database=fresh2)"));
  EXPECT_THAT(out_.str() + err_.str(), Not(HasSubstr("sharesecret9")));

  out_.str("");
  o_.json = true;
  ASSERT_EQ(Run(), kExitOk) << err_.str();
  const auto share = nlohmann::json::parse(out_.str().substr(0, out_.str().find('\n')));
  EXPECT_EQ(share["type"], "share");
  EXPECT_EQ(share["of"], 2);
  ASSERT_EQ(share["targets"].size(), 2u);
  EXPECT_EQ(share["targets"][0]["identity"], "fresh1");
  EXPECT_THAT(share["targets"][1]["identity"].get<std::string>(), Not(HasSubstr("sharesecret9")));

  Write("targets", "fresh1\n");
  o_.json = false;
  o_.shard = "3/3";
  o_.metricsFile = (dir_ / "fleet.prom").string();
  ASSERT_EQ(Run(), kExitOk) << err_.str();
  EXPECT_THAT(Read("logs/summary-3-of-3.txt"), HasSubstr("Summary of fleet update: 0 databases"));
  EXPECT_THAT(Read("fleet.prom"), HasSubstr("xemydbu_fleet_run_success{command=\"update\",shard=\"3/3\"} 1"));
  ::unsetenv("XEMY_SHARE_PWD");
}

TEST_F(FleetRunTest, TheMetricsFileCountsEveryOutcomeAndAFailedRunKeepsTheLastSuccess) {
  o_.metricsFile = (dir_ / "fleet.prom").string();
  Write("targets", "fresh1\ncurrent1\n");
  ASSERT_EQ(Run(), kExitOk) << err_.str();
  const std::string ok = Read("fleet.prom");
  EXPECT_THAT(ok, HasSubstr("xemydbu_fleet_databases{command=\"update\",outcome=\"updated\"} 1\n"));
  EXPECT_THAT(ok, HasSubstr("xemydbu_fleet_databases{command=\"update\",outcome=\"current\"} 1\n"));
  EXPECT_THAT(ok, HasSubstr("xemydbu_fleet_databases{command=\"update\",outcome=\"failed\"} 0\n"));
  // Each database that ran a process of its own (here both: no server tells the current one before).
  EXPECT_THAT(ok, HasSubstr("xemydbu_fleet_database_duration_seconds_count{command=\"update\"} 2\n"));
  const auto lastSuccess = LastSuccessIn(ok);
  ASSERT_TRUE(lastSuccess.has_value());

  Write("targets", "fresh1\nbroken1\n");
  EXPECT_EQ(Run(), kExitFailed);
  const std::string failed = Read("fleet.prom");
  EXPECT_THAT(failed, HasSubstr("outcome=\"failed\"} 1\n"));
  EXPECT_THAT(failed, HasSubstr("xemydbu_fleet_run_success{command=\"update\"} 0\n"));
  EXPECT_EQ(LastSuccessIn(failed), lastSuccess);

  // A metrics file that cannot be written leaves the outcomes standing: exit 3, a warning.
  o_.metricsFile = (dir_ / "no-such-folder" / "fleet.prom").string();
  Write("targets", "fresh1\n");
  err_.str("");
  EXPECT_EQ(Run(), kExitRecordLost);
  EXPECT_THAT(err_.str(), HasSubstr("no-such-folder/fleet.prom could not be written"));
}

// ---- what the run writes and reads by the paths it is given

// What a case puts where the run writes or reads.
enum class Planted { kLinkToVictim, kLinkToDevNull, kLinkToDevZero, kFifo, kFolder, kLargeFile };

void Plant(const std::filesystem::path& at, Planted what, const std::filesystem::path& victim) {
  namespace fs = std::filesystem;
  switch (what) {
    case Planted::kLinkToVictim: fs::create_symlink(victim, at); break;
    case Planted::kLinkToDevNull: fs::create_symlink("/dev/null", at); break;
    case Planted::kLinkToDevZero: fs::create_symlink("/dev/zero", at); break;
    case Planted::kFifo: ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); break;
    case Planted::kFolder: fs::create_directory(at); break;
    case Planted::kLargeFile:
      // Sparse: it takes no disk, and only its size tells it from a metrics file.
      std::ofstream(at) << "# a file of 17 MiB\n";
      fs::resize_file(at, 17u << 20);
      break;
  }
}

// lstat's view of a path: what stands there, so that a case can show it is left as it was.
std::string Standing(const std::filesystem::path& at) {
  struct stat st {};
  if (::lstat(at.c_str(), &st) != 0) return "nothing";
  return fmt::format("mode {:o} size {}", st.st_mode & S_IFMT, S_ISREG(st.st_mode) ? st.st_size : 0);
}

// Whatever stands where the run would write and is no regular file (a link, even one to
// /dev/null as /dev/stdout is; a FIFO; a folder; a file too large to be metrics) is refused
// before anything runs, naming the path; nothing is followed, nothing replaced.
TEST_F(FleetRunTest, WhereTheRunWritesOnlyARegularFileOrNothingIsTaken) {
  struct Case {
    const char* at;  // under the case's folder; logs/ is the log folder
    Planted planted;
    const char* why;
  } cases[] = {
      {"fleet.prom", Planted::kLinkToVictim, "it is a symbolic link, not a regular file"},
      {"fleet.prom", Planted::kLinkToDevNull, "it is a symbolic link, not a regular file"},
      {"fleet.prom", Planted::kFifo, "it is a FIFO, not a regular file"},
      {"fleet.prom", Planted::kFolder, "it is a directory, not a regular file"},
      {"fleet.prom", Planted::kLargeFile, "it is larger than 1048576 bytes"},
      {"logs/fresh1.log", Planted::kLinkToVictim, "it is a symbolic link, not a regular file"},
      {"logs/current1.log", Planted::kLinkToDevNull, "it is a symbolic link, not a regular file"},
      {"logs/fresh1.log", Planted::kFifo, "it is a FIFO, not a regular file"},
      {"logs/fresh1.log", Planted::kFolder, "it is a directory, not a regular file"},
      {"logs/summary.txt", Planted::kLinkToVictim, "it is a symbolic link, not a regular file"},
  };
  Write("targets", "fresh1\ncurrent1\n");
  for (const auto& c : cases) {
    const auto w = dir_ / "w";
    SCOPED_TRACE(std::string(c.at) + " " + c.why);
    std::filesystem::remove_all(w);
    std::filesystem::remove(dir_ / "args-fresh1");
    std::filesystem::create_directories(w / "logs");
    std::ofstream(w / "victim") << "keep me\n";
    Plant(w / c.at, c.planted, w / "victim");
    const std::string before = Standing(w / c.at);
    o_.logDir = (w / "logs").string();
    o_.metricsFile = (w / "fleet.prom").string();
    err_.str("");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run(), kExitUsage) << err_.str();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "held up";
    EXPECT_THAT(err_.str(), HasSubstr((w / c.at).string()));
    EXPECT_THAT(err_.str(), HasSubstr(c.why));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "args-fresh1")) << "a database ran";
    EXPECT_EQ(Standing(w / c.at), before) << "what stood there was changed";
    EXPECT_EQ(apptest::ReadAll(w / "victim"), "keep me\n");
  }
  for (const char* dev : {"/dev/null", "/dev/zero"}) {
    struct stat st {};
    ASSERT_EQ(::lstat(dev, &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << dev;
  }
}

// A connection-string line of `bytes` bytes naming fresh9.
std::string LineOf(std::size_t bytes) {
  const std::string head = "Server=sqlx;Database=fresh9;APP=";
  return head + std::string(bytes - head.size(), 'a');
}

// A targets file is read through links (a ConfigMap's file is a link to a link), but only a
// regular file, and only up to its bounds: a folder, a FIFO or a device is refused at once.
TEST_F(FleetRunTest, ATargetsFileIsARegularFileOfBoundedSizeReachedThroughLinksOrNot) {
  struct Case {
    const char* what;
    std::optional<Planted> planted;  // nullopt: a file holding text
    std::string text;
    const char* why;  // nullptr: it runs
  } cases[] = {
      {"a folder", Planted::kFolder, "", "cannot be read (it is a directory, not a regular file)"},
      {"a FIFO", Planted::kFifo, "", "cannot be read (it is a FIFO, not a regular file)"},
      {"a link to /dev/zero", Planted::kLinkToDevZero, "", "cannot be read (it is a character device, not a regular file)"},
      {"a file of 17 MiB", Planted::kLargeFile, "", "cannot be read (it is larger than 16777216 bytes)"},
      {"a line one byte over the bound", std::nullopt, "fresh1\n" + LineOf(8193) + "\n", "line 2: longer than 8192 bytes"},
      {"a line at the bound", std::nullopt, "fresh1\n" + LineOf(8192) + "\n", nullptr},
      {"a ConfigMap's file", std::nullopt, "fresh1\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto w = dir_ / "w";
    std::filesystem::remove_all(w);
    std::filesystem::remove(dir_ / "args-fresh1");
    std::filesystem::create_directories(w / "..2026_12_14");
    if (c.planted) {
      Plant(w / "targets", *c.planted, w / "victim");
    } else {
      // As a ConfigMap mounts it: targets -> ..data/targets, ..data -> ..2026_12_14.
      std::ofstream(w / "..2026_12_14" / "targets") << c.text;
      std::filesystem::create_directory_symlink("..2026_12_14", w / "..data");
      std::filesystem::create_symlink("..data/targets", w / "targets");
    }
    o_.targetsFile = (w / "targets").string();
    err_.str("");
    out_.str("");
    const auto start = std::chrono::steady_clock::now();
    const int exit = Run();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "held up";
    if (!c.why) {
      EXPECT_EQ(exit, kExitOk) << err_.str();
      EXPECT_THAT(out_.str(), HasSubstr("fresh1: updated"));
      continue;
    }
    EXPECT_EQ(exit, kExitUsage);
    EXPECT_THAT(err_.str(), HasSubstr(c.why));
    EXPECT_THAT(err_.str(), HasSubstr((w / "targets").string()));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "args-fresh1")) << "a database ran";
  }
}

// A database's log that lost records of its run, or that the fleet could not add its own note
// to, is a warning naming it; the outcomes stand, and the exit status says output was lost
// where it would have been 0. The summary points only to a log that holds the findings.
TEST_F(FleetRunTest, ALogThatLostRecordsIsNamedAndNeverPointedTo) {
  o_.logDir = (dir_ / "logs").string();
  const auto log = [&](const char* name) { return (dir_ / "logs" / name).string(); };

  Write("targets", "fresh1\nloglost1\n");
  EXPECT_EQ(Run(), kExitRecordLost) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("loglost1: updated 19.02.0 -> 19.02.21"));
  EXPECT_THAT(err_.str(), HasSubstr("WARNING: the log of loglost1, " + log("loglost1.log") +
                                    ", lacks records of this run (2 records could not be written to the log file " +
                                    log("loglost1.log") + " (No space left on device)"));
  EXPECT_THAT(err_.str(), Not(HasSubstr("fresh1.log")));

  // The fleet's own note on a run without a result: its log became a folder, or a link.
  Write("victim", "keep me\n");
  Write("targets", "fresh1\nswapdir1\nswaplink1\n");
  err_.str("");
  EXPECT_EQ(Run(), kExitFailed) << "the failures' status stands";
  EXPECT_THAT(err_.str(), HasSubstr("the log of swapdir1, " + log("swapdir1.log") +
                                    ", lacks records of this run (log file " + log("swapdir1.log") +
                                    " cannot be opened for appending (it is a directory, not a regular file)"));
  EXPECT_THAT(err_.str(), HasSubstr("the log of swaplink1, " + log("swaplink1.log") +
                                    ", lacks records of this run (log file " + log("swaplink1.log") +
                                    " cannot be opened for appending (it is a symbolic link, not a regular file)"));
  EXPECT_EQ(Read("victim"), "keep me\n");

  // verify: the findings are pointed to in the log that holds them only.
  std::filesystem::remove_all(dir_ / "logs");
  o_.command = FleetCommand::kVerify;
  Write("targets", "drift1\ndriftlost1\n");
  err_.str("");
  out_.str("");
  EXPECT_EQ(Run(), kExitFailed) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("2 findings: see " + log("drift1.log") + ", or run 'xemydbu verify' on it"));
  EXPECT_THAT(out_.str(), HasSubstr("2 findings: run 'xemydbu verify' on it"));
  EXPECT_THAT(out_.str(), Not(HasSubstr("see " + log("driftlost1.log"))));
  EXPECT_THAT(Read("logs/summary.txt"), Not(HasSubstr("see " + log("driftlost1.log"))));
  EXPECT_THAT(err_.str(), HasSubstr("the log of driftlost1, " + log("driftlost1.log") + ", lacks records"));

  // Without a log folder there is no log to point to.
  o_.logDir.reset();
  out_.str("");
  EXPECT_EQ(Run(), kExitFailed);
  EXPECT_THAT(out_.str(), Not(HasSubstr("see ")));
}

// A discovered name a targets file could not hold (a line break, an escape sequence) is listed
// with why, shown escaped, and not run; the others run.
TEST_F(FleetRunTest, DiscoveredNamesPassTheTargetsFilesCheck) {
  const auto connect = [](const std::string&) {
    auto server = std::make_shared<CMemoryUpdateServer>();
    ServerRule list;
    list.op = "gvGetRows";
    list.args = "FROM sys.databases";
    list.result = RowSet({{DbCell("fresh1"), DbCell("1")},
                          {DbCell("fresh2\ncurrent9"), DbCell("1")},
                          {DbCell("fresh3\x1b[2J\x1b]0;owned\x07"), DbCell("1")},
                          {DbCell("fresh4\x1b[31m"), DbCell("0")},
                          {DbCell("other\x1b[1m"), DbCell("1")}});
    server->AddRule(list);
    ServerRule table;
    table.op = "gvGetValue";
    table.args = "OBJECT_ID\\(N'\\[fresh";
    table.result = std::string("1");
    server->AddRule(table);
    ServerRule name;
    name.op = "gvGetValue";
    name.args = "@@SERVERNAME";
    name.result = std::string("SQLA");
    server->AddRule(name);
    ServerRule other;
    other.op = "gvGetValue";
    other.args = "OBJECT_ID\\(N'\\[other";
    other.result = std::string("0");
    server->AddRule(other);
    DatabaseSession db;
    db.server = server;
    return db;
  };
  o_.targetsFile.reset();
  o_.discover = true;
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "plain");
    o_.json = json;
    out_.str("");
    std::filesystem::remove(dir_ / "args-fresh1");
    Console console(out_, err_);
    EXPECT_EQ(RunFleet(o_, console, connect), kExitOk) << out_.str() << err_.str();
    const std::string out = out_.str();
    EXPECT_TRUE(std::filesystem::exists(dir_ / "args-fresh1")) << "the good name ran";
    EXPECT_FALSE(std::filesystem::exists(dir_ / "args-fresh2")) << "a refused name ran";
    EXPECT_THAT(out, Not(HasSubstr("\x1b"))) << "an escape sequence reached the output raw";
    EXPECT_THAT(out, Not(HasSubstr("fresh2\ncurrent9")));
    if (json) {
      auto discovered = nlohmann::json::parse(out.substr(0, out.find('\n')));
      ASSERT_EQ(discovered["refused"].size(), 3u) << out;
      EXPECT_EQ(discovered["refused"][0]["database"], "fresh2\ncurrent9");
      EXPECT_EQ(discovered["refused"][0]["error"], "a database name holds no control characters");
      EXPECT_EQ(discovered["databases"], nlohmann::json::array({"fresh1"}));
      EXPECT_EQ(discovered["leftOut"], 0) << "refused is no pattern's doing";
    } else {
      EXPECT_THAT(out, HasSubstr("Discovered 1 suite database on the server:\n  fresh1\n"));
      EXPECT_THAT(out, HasSubstr("3 databases whose names no run can take, not run:\n"
                                 "  fresh2\\ncurrent9  (a database name holds no control characters)\n"
                                 "  fresh3\\x1b[2J\\x1b]0;owned\\x07  (a database name holds no control characters)\n"
                                 "  fresh4\\x1b[31m  (a database name holds no control characters)"));
      EXPECT_THAT(out, HasSubstr("other database without the suite's version table, not run:\n  other\\x1b[1m"));
      EXPECT_THAT(out, Not(HasSubstr("left out")));
      EXPECT_THAT(out, HasSubstr("Summary of fleet update: 1 database"));
    }
  }
}

// A run of the program itself, as the fleet starts it: its log is never reached through a link
// and must be a regular file; without the fleet's flag the operator's --log is as it was.
TEST(FleetChildLog, TheLogOfADatabasesRunIsOpenedWithoutFollowingALink) {
  apptest::TempDir dir;
  const auto victim = dir.Write("victim", "keep me\n");
  std::filesystem::create_symlink(victim, dir.Path() / "k1.log");
  ASSERT_EQ(::mkfifo((dir.Path() / "fifo.log").c_str(), 0600), 0);
  const std::map<std::string, std::string> env{{"XEMYDBU_CONNECTION", "Driver=Nowhere;Server=sql01;Database=k1"}};
  const std::pair<const char*, const char*> logs[] = {{"k1.log", "it is a symbolic link, not a regular file"},
                                                      {"fifo.log", "it is a FIFO, not a regular file"}};
  for (const char* command : {"update", "verify", "repair"})
    for (const auto& [name, why] : logs) {
      SCOPED_TRACE(std::string(command) + " " + name);
      const std::string log = (dir.Path() / name).string();
      const auto run = apptest::RunProgram({command, "--json", "--log", log, "--log-no-link"}, env);
      EXPECT_EQ(run.status, kExitUsage) << run.out << run.err;
      EXPECT_THAT(run.err, HasSubstr("log file " + log + " cannot be opened for appending (" + why + ")"));
      EXPECT_EQ(apptest::ReadAll(victim), "keep me\n");
      EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / "k1.log"));
    }
  // A regular file, there already or not, takes the run's records.
  const auto earlier = dir.Write("earlier.log", "an earlier run\n");
  for (const auto& log : {earlier, dir.Path() / "new.log"}) {
    const auto run = apptest::RunProgram({"update", "--dry-run", "--log", log.string(), "--log-no-link"}, {});
    EXPECT_NE(run.status, kExitUsage) << run.err;
    EXPECT_THAT(apptest::ReadAll(log), HasSubstr("Datenbankupdate")) << log;
  }
  EXPECT_THAT(apptest::ReadAll(earlier), ::testing::StartsWith("an earlier run\n"));
}

// The soft limit of open files set so that exactly `free` descriptors are left below it: every
// number up to 24 is taken by a descriptor of its own (closed on exec, so a child's shell still
// has room), the limit just above. The old limit is put back when it goes.
class FreeDescriptors {
 public:
  explicit FreeDescriptors(int free) {
    ::getrlimit(RLIMIT_NOFILE, &old_);
    for (int fd = -1; fd < 24;) {
      fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) break;
      fillers_.push_back(fd);
    }
    rlimit low = old_;
    low.rlim_cur = static_cast<rlim_t>(fillers_.back() + 1 + free);
    ::setrlimit(RLIMIT_NOFILE, &low);
  }
  ~FreeDescriptors() {
    ::setrlimit(RLIMIT_NOFILE, &old_);
    for (const int fd : fillers_) ::close(fd);
  }

 private:
  rlimit old_{};
  std::vector<int> fillers_;
};

// Room for one database's process at a time (its pipes take four descriptors while it starts,
// two while it runs): the others wait for a running one to end instead of failing.
TEST_F(FleetRunTest, ADatabaseThatFindsNoDescriptorsWaitsForARunningOneToEnd) {
  Write("targets", "fresh1\nfresh2\nfresh3\n");
  o_.limits.parallel = 3;
  int exit = 0;
  {
    FreeDescriptors five(5);
    exit = Run();
  }
  EXPECT_EQ(exit, kExitOk) << out_.str() << err_.str();
  for (const char* db : {"fresh1", "fresh2", "fresh3"})
    EXPECT_THAT(out_.str(), HasSubstr(std::string(db) + ": updated 19.02.0 -> 19.02.21")) << out_.str();
  EXPECT_THAT(out_.str(), Not(HasSubstr("could not be started")));
}

// Too few descriptors for any process, and none running to give some back: after a few waits
// the lack counts as lasting, and every database that could not start has failed, saying why.
TEST_F(FleetRunTest, ALastingLackOfDescriptorsFailsTheDatabasesThatCannotStart) {
  Write("targets", "fresh1\nfresh2\n");
  int exit = 0;
  {
    FreeDescriptors three(3);
    exit = Run();
  }
  EXPECT_EQ(exit, kExitFailed);
  EXPECT_THAT(out_.str(), HasSubstr("fresh1: failed (its process could not be started: Too many open files)"));
  EXPECT_THAT(out_.str(), HasSubstr("fresh2: failed (its process could not be started: Too many open files)"));
}

TEST(FleetLogNames, ALogsNameDependsOnItsTargetAlone) {
  const auto target = [](const char* database, const char* identity) {
    return FleetTarget{database, "", "", 1, identity};
  };
  EXPECT_EQ(LogNameOf(target("kanzlei_a", "kanzlei_a")), "kanzlei_a.log");
  EXPECT_EQ(LogNameOf(target("kanzlei_a", "sqla/kanzlei_a")), "kanzlei_a.log") << "discovered on the base server";
  // The same name on another server (a connection-string line) never takes the plain one's
  // file, and two such servers never share one.
  const std::string other = LogNameOf(target("kanzlei_a", "Server=sqlm;PWD=${P};Database=kanzlei_a"));
  const std::string third = LogNameOf(target("kanzlei_a", "Server=sqln;PWD=${P};Database=kanzlei_a"));
  EXPECT_THAT(other, ::testing::MatchesRegex("kanzlei_a-[0-9a-f]{8}\\.log"));
  EXPECT_NE(other, third);
  EXPECT_NE(LogNameOf(target("a b", "a b")), LogNameOf(target("a_b", "a_b")));
  EXPECT_THAT(LogNameOf(target("../x", "../x")), ::testing::MatchesRegex("_\\.\\._x-[0-9a-f]{8}\\.log"));
  EXPECT_NE(LogNameOf(target("summary", "summary")), "summary.log");
  EXPECT_EQ(SummaryFileName(std::nullopt), "summary.txt");
  EXPECT_EQ(SummaryFileName(std::string("2/3")), "summary-2-of-3.txt");
}

TEST_F(FleetRunTest, JsonTagsEveryLineWithItsDatabaseAndEndsWithTheSummary) {
  Write("targets", "fresh1\nbroken1\ncurrent1\n");
  o_.json = true;
  o_.command = FleetCommand::kTrial;
  o_.passed = {{"--lock-wait", "30"}};
  EXPECT_EQ(Run(), kExitFailed);
  std::istringstream lines(out_.str());
  std::map<std::string, nlohmann::json> results;
  nlohmann::json summary;
  for (std::string line; std::getline(lines, line);) {
    const auto j = nlohmann::json::parse(line);
    if (j["type"] == "summary") {
      summary = j;
      continue;
    }
    ASSERT_TRUE(j.contains("database")) << line;
    if (j["type"] == "result") results[j["database"]] = j;
  }
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results["fresh1"]["outcome"], "passed");
  EXPECT_EQ(results["broken1"]["outcome"], "failed");
  EXPECT_EQ(results["broken1"]["number"], 50502);
  EXPECT_EQ(results["broken1"]["version"], "19.02.5");
  EXPECT_EQ(results["current1"]["outcome"], "current");
  EXPECT_EQ(summary["counts"]["passed"], 1);
  EXPECT_EQ(summary["counts"]["failed"], 1);
  EXPECT_EQ(summary["counts"]["current"], 1);
  EXPECT_EQ(summary["counts"]["skipped"], 0);
  EXPECT_EQ(summary["exit"], 1);
  EXPECT_EQ(Read("args-fresh1"), "--module " + o_.modulePath + " update --json --trial --lock-wait 30\n");
}

// With --json every line of a run but its result is passed on, tagged with its database and
// masked, byte for byte what parsing, tagging, masking and writing it again gives; a line that
// is no JSON object is left out. Where a line puts its type does not change its outcome.
TEST_F(FleetRunTest, JsonPassesOnEveryLineButTheResultAsTheParsedLineTaggedAndMasked) {
  const std::vector<std::string> lines = {
      R"({"from":190200,"to":190221,"steps":2,"type":"plan"})",
      R"({"type":"warning","kind":"sessions","visible":true,"sessions":[{"id":"7","host":"vm"}],"message":"m"})",
      R"({"type":"status","event":3,"value":"Erstelle Tabelle tOnlineKonto"})",
      R"({"event":5,"value":["Datenbankupdate","Build 19.02.1","--> OK"],"type":"status"})",
      R"({"type": "status", "event": 5, "value": ["Datenbankupdate", "Build 19.02.2", "--> OK"]})",
      R"({"type":"status","event":3,"value":"connect with Server=sql01;PWD=topsecret77"})",
      R"({"type":"status","event":3,"value":"login failed: topsecret77"})",
      R"({"type":"status","value":"\u00e9 \/ 1.50","n":1.50})",
      "not json",
      R"([1,2])",
      R"({"type":"call","database":"someone else's","op":"gExecute"})",
      R"({"x":1,"value":"no type"})",
      R"({})",
      R"({"ok":true,"type":"result"})",
  };
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  Write("lines-relay1", text);
  Write("targets", "relay1\n");
  o_.json = true;
  EXPECT_EQ(Run(), kExitOk) << out_.str() << err_.str();
  Masker mask;
  mask.AddSecretsOf(::getenv("XEMYDBU_CONNECTION"));
  std::vector<std::string> expected;
  for (const auto& l : lines) {
    const auto j = nlohmann::ordered_json::parse(l, nullptr, false);
    if (j.is_object() && j.value("type", "") != "result") expected.push_back(MaskedLine(JsonTagged(j, "relay1"), mask));
  }
  std::vector<std::string> passedOn;
  nlohmann::json result;
  std::istringstream out(out_.str());
  for (std::string l; std::getline(out, l);) {
    const auto j = nlohmann::json::parse(l);
    const std::string kind = j.value("type", "");
    if (kind == "result") result = j;
    if (kind != "result" && kind != "summary") passedOn.push_back(l);
  }
  EXPECT_EQ(passedOn, expected);
  EXPECT_THAT(out_.str(), Not(HasSubstr("topsecret77")));
  EXPECT_THAT(out_.str(), HasSubstr(R"({"type":"status","database":"relay1","event":5,"value":["Datenbankupdate")"));
  EXPECT_THAT(out_.str(), HasSubstr("\n{\"database\":\"relay1\",\"x\":1,\"value\":\"no type\"}\n"));
  EXPECT_THAT(out_.str(), HasSubstr("\n{\"database\":\"relay1\"}\n"));
  EXPECT_EQ(result["outcome"], "updated");
  EXPECT_EQ(result["from"], "19.02.0");
}

// Runs that write faster than a pipe holds, two at once: every line is passed on, each run's in
// its order.
TEST_F(FleetRunTest, BurstsOfLinesArePassedOnWholeAndInOrder) {
  Write("targets", "burst1\nburst2\n");
  o_.json = true;
  EXPECT_EQ(Run(), kExitOk) << err_.str();
  std::map<std::string, int> next;
  std::istringstream out(out_.str());
  for (std::string l; std::getline(out, l);) {
    const auto j = nlohmann::json::parse(l);
    if (j.value("type", "") != "status") continue;
    const std::string db = j.value("database", "");
    EXPECT_EQ(j.value("value", -1), next[db]) << db;
    next[db] = j.value("value", -1) + 1;
  }
  EXPECT_EQ(next["burst1"], 4000);
  EXPECT_EQ(next["burst2"], 4000);
}

TEST_F(FleetRunTest, ACanaryFailureSkipsTheRestAndMaxFailuresStopsStarting) {
  Write("targets", "broken1\nfresh1\nfresh2\n");
  o_.limits.canary = 1;
  EXPECT_EQ(Run(), kExitFailed);
  EXPECT_THAT(out_.str(), HasSubstr("fresh1: skipped (not started: a canary database failed)"));
  EXPECT_THAT(out_.str(), HasSubstr("fresh2: skipped"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "args-fresh1")) << "never started";

  out_.str("");
  Write("targets", "fresh1\nbroken1\nbroken2\nfresh2\nfresh3\n");
  o_.limits = ScheduleLimits{1, 1, 0, 2};
  EXPECT_EQ(Run(), kExitFailed);
  EXPECT_THAT(out_.str(), HasSubstr("broken2: failed"));
  EXPECT_THAT(out_.str(), HasSubstr("fresh3: skipped (not started: 2 failures (--max-failures 2))"));
}

TEST_F(FleetRunTest, ADatabaseAlreadyAtTheLastVersionIsCurrentWithoutARunOfItsOwn) {
  Write("targets", "current1\ncurrent2\nfresh1\n");
  o_.logDir = (dir_ / "logs").string();
  int sessions = 0;
  Console console(out_, err_);
  const int exit = RunFleet(o_, console, [&](const std::string& connection) {
    ++sessions;
    EXPECT_THAT(connection, HasSubstr("Database=current1;")) << "one session for the server, to the first target";
    auto server = std::make_shared<CMemoryUpdateServer>();
    ServerRule rule;
    rule.op = "gvGetValue";
    rule.args = R"(FROM \[current1\]\.\[dbo\]\.\[tSysDBVersion\] WHERE \[dcKind\] = N'2x3')";
    rule.result = std::string("19.02.21");
    server->AddRule(rule);
    rule.args = R"(FROM \[current2\]\.)";
    rule.result = std::string("19.02.20");  // one build to go: its own run decides
    server->AddRule(rule);
    DatabaseSession db;
    db.server = server;
    return db;
  });
  EXPECT_EQ(exit, kExitOk) << out_.str() << err_.str();
  EXPECT_EQ(sessions, 1);
  EXPECT_THAT(out_.str(), HasSubstr("current1: current at 19.02.21"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "args-current1")) << "no process for it";
  EXPECT_THAT(Read("logs/current1.log"), HasSubstr("fleet: the database records 19.02.21, the module's last version"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "args-current2"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "args-fresh1"));
}

TEST_F(FleetRunTest, OnATerminalOneProgressLineShowsWhatRunsAndHowFarItIs) {
  Write("targets", "fresh1\nbroken1\nfresh2\n");
  o_.limits.parallel = 1;
  Console console(out_, err_, /*terminal=*/true, 100);
  EXPECT_EQ(RunFleet(o_, console, [](const std::string&) -> DatabaseSession { throw SetupError("none"); }),
            kExitFailed);
  const std::string out = out_.str();
  EXPECT_THAT(out, HasSubstr("0/3 done, 0 failed, running: fresh1 (build 1 of 21)"));
  EXPECT_THAT(out, HasSubstr("1/3 done, 0 failed, running: broken1"));
  EXPECT_THAT(out, HasSubstr("2/3 done, 1 failed, running: fresh2 (build 1 of 21)"));
  // A finished database's line stands above the progress line, which is erased first.
  EXPECT_THAT(out, HasSubstr("fresh1: updated 19.02.0 -> 19.02.21"));
  const auto lastLine = out.rfind("Summary of fleet update");
  ASSERT_NE(lastLine, std::string::npos);
  EXPECT_THAT(out.substr(lastLine), Not(HasSubstr("running:"))) << "no progress line after the summary";
}

bool Gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

TEST_F(FleetRunTest, ASignalIsPassedOnToTheRunningOnesNoneStartsAfterItAndTheSummarySaysSo) {
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "plain");
    out_.str("");
    std::filesystem::remove_all(dir_ / "logs");
    for (const char* f : {"pid-slow1", "pid-stubborn1", "args-fresh1", "args-fresh2"}) std::filesystem::remove(dir_ / f);
    Write("targets", "slow1\nstubborn1\nfresh1\nfresh2\n");
    o_.limits.parallel = 2;
    o_.interruptGraceSeconds = 1;
    o_.json = json;
    o_.logDir = (dir_ / "logs").string();
    Interrupts interrupts([](int) { ADD_FAILURE() << "the fleet takes the first signal; the process is not ended"; });
    o_.interrupts = &interrupts;
    std::chrono::steady_clock::time_point signalled;
    std::thread signaller([&] {
      // Once both running databases have started.
      for (int i = 0; i < 200 && !(std::filesystem::exists(dir_ / "pid-slow1") &&
                                    std::filesystem::exists(dir_ / "pid-stubborn1"));
           ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the shells set their traps
      signalled = std::chrono::steady_clock::now();
      interrupts.Deliver(SIGTERM);
    });
    const int exit = Run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    signaller.join();
    EXPECT_EQ(exit, 143) << out_.str() << err_.str();
    EXPECT_LT(seconds, o_.interruptGraceSeconds + 5) << "the stubborn one is killed after the grace";
    std::printf("fleet ended %.2f s after the signal\n", seconds);
    for (const char* db : {"slow1", "stubborn1"}) {
      pid_t pid = 0;
      std::ifstream(dir_ / ("pid-" + std::string(db))) >> pid;
      ASSERT_GT(pid, 0);
      EXPECT_TRUE(Gone(pid)) << db << " is left running";
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "args-fresh1")) << "nothing starts after the signal";
    EXPECT_FALSE(std::filesystem::exists(dir_ / "args-fresh2"));
    const std::string summary = Read("logs/summary.txt");
    EXPECT_THAT(summary, HasSubstr("  interrupted      2\n"));
    EXPECT_THAT(summary, HasSubstr("  skipped          2\n"));
    EXPECT_THAT(summary, HasSubstr("The run stopped early: interrupted by SIGTERM"));
    EXPECT_THAT(summary, HasSubstr("slow1      interrupted  error 50512, stopped at 19.02.2: Interrupted by SIGTERM"));
    EXPECT_THAT(summary, HasSubstr("stubborn1  interrupted  interrupted by SIGTERM: it did not stop within 1 s and "
                                   "was killed"));
    if (!json) {
      EXPECT_THAT(out_.str(), HasSubstr("Interrupted by SIGTERM: passed on to the 2 running databases"));
      EXPECT_THAT(out_.str(), HasSubstr("slow1: interrupted (error 50512 at 19.02.2: Interrupted by SIGTERM"));
      EXPECT_THAT(out_.str(), HasSubstr("fresh1: skipped (not started: interrupted by SIGTERM)"));
      continue;
    }
    std::map<std::string, nlohmann::json> results;
    nlohmann::json last;
    std::istringstream lines(out_.str());
    for (std::string line; std::getline(lines, line);) {
      last = nlohmann::json::parse(line);
      if (last["type"] == "result") results[last["database"]] = last;
    }
    EXPECT_EQ(last["type"], "summary");
    EXPECT_EQ(last["exit"], 143);
    EXPECT_EQ(last["counts"]["interrupted"], 2);
    EXPECT_EQ(last["counts"]["skipped"], 2);
    EXPECT_EQ(results["slow1"]["outcome"], "interrupted");
    EXPECT_EQ(results["slow1"]["number"], 50512);
    EXPECT_EQ(results["slow1"]["version"], "19.02.2");
    EXPECT_EQ(results["stubborn1"]["outcome"], "interrupted");
    EXPECT_EQ(results["stubborn1"]["interrupted"], "SIGTERM");
    EXPECT_EQ(results["fresh2"]["outcome"], "skipped");
  }
}

TEST_F(FleetRunTest, UsageMistakesRunNothingAndExit2) {
  Write("targets", "fresh1\nServer=x;PWD=inclear55;Database=y\n");
  EXPECT_EQ(Run(), kExitUsage);
  EXPECT_THAT(err_.str(), HasSubstr("line 2: the password (PWD) is written in the clear; put it into an environment variable"));
  EXPECT_THAT(err_.str(), Not(HasSubstr("inclear55")));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "args-fresh1"));
  Write("targets", "fresh1\n");
  o_.passed = {{"--to", "19.02.20"}};
  EXPECT_EQ(Run(), kExitUsage);
  EXPECT_THAT(err_.str(), HasSubstr("--to 19.02.20: this module always updates to its last version 19.02.21"));
  for (const char* mode : {"-1", "abc", ""}) {
    o_.passed = {{"--install-mode", mode}};
    EXPECT_EQ(Run(), kExitUsage) << mode;
    EXPECT_THAT(err_.str(), HasSubstr("must be 0 or more")) << mode;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "args-fresh1")) << mode;
  }
  o_.passed.clear();
  o_.shard = "3/2";
  EXPECT_EQ(Run(), kExitUsage);
  o_.shard.reset();
  o_.discover = true;
  EXPECT_EQ(Run(), kExitUsage) << "both --targets and --discover";
  o_.targetsFile.reset();
  EXPECT_EQ(Run(), kExitUsage) << "discovery without a server";
  EXPECT_THAT(err_.str(), HasSubstr("no server here"));
}

// ---- the command line

// `fleet update --trial` is the trial, and `fleet trial` its other spelling; the run's summary
// names the command chosen. No server answers: each database comes out unreachable.
TEST(FleetCommandLine, UpdateWithTrialAndTrialAreTheSameCommand) {
  apptest::TempDir dir;
  const std::string targets = dir.Write("targets", "kanzlei_meier\n").string();
  const std::map<std::string, std::string> env{{"XEMYDBU_CONNECTION", "Driver=Nowhere;Server=sql01"}};
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"fleet", "update", "--trial", "--targets", targets}, "Summary of fleet trial: 1 database"},
      {{"fleet", "--targets", targets, "update", "--trial"}, "Summary of fleet trial: 1 database"},
      {{"fleet", "trial", "--targets", targets}, "Summary of fleet trial: 1 database"},
      {{"fleet", "update", "--targets", targets}, "Summary of fleet update: 1 database"},
  };
  for (const auto& [args, summary] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const auto run = apptest::RunProgram(args, env);
    EXPECT_EQ(run.status, kExitFailed) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("kanzlei_meier: unreachable"));
    EXPECT_THAT(run.out, HasSubstr(summary));
  }
  const auto status = apptest::RunProgram({"fleet", "status", "--trial", "--targets", targets}, env);
  EXPECT_EQ(status.status, kExitUsage) << "a status has no trial: " << status.out;
}

}  // namespace
}  // namespace xemy::app
