// The program a user runs, xemydbu, against a live server (XEMYDBU_TEST_CONNECTION; without it
// the test is skipped). Each scenario gets a scratch database
// loaded from the baseline:
//   1. status, update, status: from 19.02.0 to 19.02.21, every server detail line once, the
//      texts with umlauts read back as written; its schema and rows are the reference.
//   2. a trial on the baseline passes and keeps nothing, a trial killed halfway keeps nothing
//      either; the real update afterwards succeeds.
//   3. failure and repair: a table missing, a trial fails as the update would and keeps
//      nothing; the update stops with exit 1 and the builds before stay recorded; after the
//      repair a rerun completes and matches the reference.
//   4. one update at a time: a held lock stops a second update at once with exit 2 naming the
//      holder; two updates started together end as one update.
//   5. an update killed with SIGKILL halfway, then run again, ends like the reference and
//      leaves no lock behind.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/dbu_error.h"
#include "platform/odbc/odbc_server.h"
#include "tests/live/support/live_test.h"

namespace {

using namespace xemy;
using live::ProgramRun;
using live::RunProgram;

constexpr const char* kLock = "XemyDBU.Update";  // the resource xemydbu locks

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// Only the history of runs may differ between two databases that reached 19.02.21.
bool OnlyHistory(const std::string& key) { return key == "rows tsysdbversionhistory"; }

void CompareWithReference(const live::Fingerprint& reference, COdbcUpdateServer& s, const std::string& what) {
  const auto changes = live::Differences(reference, live::TakeFingerprint(s), OnlyHistory);
  for (const auto& c : changes) ADD_FAILURE() << what + ": " + c;
  EXPECT_TRUE(changes.empty()) << what + ": schema and rows as after one clean update";
}

std::string Version(COdbcUpdateServer& s) { return s.gsGetDBVersion("2x3"); }

// Asks for the update lock until it is free (at most `seconds` attempts, one a second) and lets
// it go again; the last attempt is returned. Each attempt asks over a connection of its own: one
// session asking again and again for a held lock brings Babelfish down.
LockAttempt WaitForFreeLock(const std::string& connection, int seconds) {
  LockAttempt attempt;
  for (int i = 0; i < seconds; ++i) {
    if (i) std::this_thread::sleep_for(std::chrono::seconds(1));
    auto probe = COdbcUpdateServer::Open(WithApplicationName(connection, "xemydbu-livetest-probe"));
    attempt = probe->TryAcquire(kLock);
    if (attempt.acquired) {
      probe->Release(kLock);
      break;
    }
  }
  return attempt;
}

// Every text with umlauts or ß that the update writes (the dry-run stream holds each statement,
// the scripts' N'' literals and the areas' texts alike), read back from the table it went to.
void CheckUmlautTexts(COdbcUpdateServer& s) {
  std::ifstream in(std::string(XEMY_SOURCE_DIR) + "/tests/app/golden/dryrun-190200.jsonl");
  const std::regex target(R"(^\s*(?:INSERT\s+(?:INTO\s+)?|UPDATE\s+)(?:dbo\.|\[dbo\]\.)?\[?(\w+)\]?)",
                          std::regex::icase);
  std::set<std::pair<std::string, std::string>> texts;  // table, text
  std::string line;
  while (std::getline(in, line)) {
    const auto j = nlohmann::json::parse(line);
    if (j.value("type", "") != "call" || j.value("op", "") != "gExecute") continue;
    const std::string sql = j.value("args", "");
    std::smatch m;
    if (!std::regex_search(sql, m, target)) continue;
    const std::string table = m[1];
    for (std::size_t i = sql.find('\''); i != std::string::npos; i = sql.find('\'', i + 1)) {
      std::string lit;
      std::size_t k = i + 1;
      for (; k < sql.size(); ++k) {
        if (sql[k] == '\'' && k + 1 < sql.size() && sql[k + 1] == '\'') {
          lit += '\'';
          ++k;
        } else if (sql[k] == '\'') {
          break;
        } else {
          lit += sql[k];
        }
      }
      i = k;
      bool wide = false;
      for (unsigned char c : lit) wide |= c >= 0x80;
      // The property documents hold their texts inside XML; the first word with an umlaut is enough.
      if (wide && lit.size() < 400) texts.insert({table, lit});
    }
  }
  std::size_t found = 0;
  for (const auto& [table, text] : texts) {
    std::string quoted;
    for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    const RowSet columns = s.gvGetRows(
        "SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = N'" + table +
        "' AND DATA_TYPE IN (N'nvarchar', N'ntext', N'nchar')");
    bool ok = false;
    for (const auto& c : columns.Rows()) {
      const std::string col = "CAST([" + c.at(0).value_or("") + "] AS nvarchar(max))";
      const std::string back = s.gvGetValue("SELECT TOP (1) " + col + " FROM [dbo].[" + table + "] WHERE CHARINDEX(N'" +
                                            quoted + "', " + col + ") > 0");
      if (Contains(back, text)) {
        ok = true;
        break;
      }
    }
    found += ok;
    EXPECT_TRUE(ok) << "text read back as written: " + table + " \"" + text + "\"";
  }
  EXPECT_TRUE(texts.size() >= 10) << "umlaut texts checked: " + std::to_string(texts.size());
  // Stored as characters, not as bytes of another code page.
  EXPECT_TRUE(
      s.gvGetValue("SELECT UNICODE(SUBSTRING(dcName, CHARINDEX(N'ü', dcName), 1)) FROM dbo.tTaetigkeit WHERE dcName "
                   "LIKE N'Zedez-Servicegeb%'") == "252")
      << "ü is stored as U+00FC";
}

void Live(const std::string& connection) {
  auto admin = COdbcUpdateServer::Open(WithApplicationName(connection, "xemydbu-livetest"));
  std::printf("engine: %s\n", admin->IsBabelfish() ? "Babelfish for PostgreSQL" : "SQL Server");

  // 1. status, update, status.
  live::ScratchDatabase ref(*admin, "XemyDBU_Prog");
  live::LoadBaseline(*admin);
  const ProgramRun before = RunProgram({"status"}, ref.ConnectionString());
  EXPECT_TRUE(before.exitCode == 0 && Contains(before.out, "Database version: 19.02.0 (190200)") &&
              Contains(before.out, "Pending: 21 build steps"))
      << "status before: 19.02.0, 21 steps pending\n" + before.out + before.err;
  const auto t0 = std::chrono::steady_clock::now();
  const ProgramRun update = RunProgram({"update", "--json"}, ref.ConnectionString());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_TRUE(update.exitCode == 0) << "update exits 0 (" + std::to_string(seconds) + " s)\n" + update.err;
  EXPECT_TRUE(Contains(update.out, R"({"type":"result","ok":true})")) << "update's last line: ok";
  std::size_t createLines = 0;
  for (std::size_t i = update.out.find("Erstelle Tabelle tOnlineKonto ("); i != std::string::npos;
       i = update.out.find("Erstelle Tabelle tOnlineKonto (", i + 1))
    ++createLines;
  EXPECT_TRUE(createLines == 1) << "the server's detail line reaches the host once, got " + std::to_string(createLines);
  const ProgramRun after = RunProgram({"status"}, ref.ConnectionString());
  EXPECT_TRUE(after.exitCode == 0 && Contains(after.out, "Database version: 19.02.21 (190221)") &&
              Contains(after.out, "Pending: 0 build steps (nothing to do)"))
      << "status after: 19.02.21, nothing pending\n" + after.out + after.err;
  admin->gExecute("USE [" + ref.Name() + "]");
  CheckUmlautTexts(*admin);
  const live::Fingerprint reference = live::TakeFingerprint(*admin);
  const ProgramRun again = RunProgram({"update"}, ref.ConnectionString());
  EXPECT_TRUE(again.exitCode == 0 && Contains(again.out, "nothing"))
      << "a second update finds nothing to do\n" + again.out;

  // 2. Trial on a fresh baseline: it would go through, and nothing is kept (schema, rows, both
  // version tables).
  {
    live::ScratchDatabase db(*admin, "XemyDBU_ProgTrial");
    live::LoadBaseline(*admin);
    const live::Fingerprint untouched = live::TakeFingerprint(*admin);
    const auto t1 = std::chrono::steady_clock::now();
    const ProgramRun trial = RunProgram({"update", "--trial", "--json"}, db.ConnectionString());
    const double trialSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    std::printf("  trial on the baseline: %.2f s wall\n", trialSeconds);
    EXPECT_TRUE(trial.exitCode == 0) << "the trial passes\n" + trial.err;
    EXPECT_TRUE(Contains(trial.out, R"({"type":"plan","from":190200,"to":190221,"steps":21,"trial":true})"))
        << "the plan says trial";
    EXPECT_TRUE(Contains(trial.out, R"({"type":"result","ok":true,"trial":true,"restored":"19.02.0"})"))
        << "the result says trial, back at 19.02.0";
    const auto changes = live::Differences(untouched, live::TakeFingerprint(*admin));
    for (const auto& c : changes) ADD_FAILURE() << "the trial kept: " + c;
    EXPECT_TRUE(changes.empty()) << "after the trial the database is as it was, version history included";
    EXPECT_TRUE(Version(*admin) == "19.02.0") << "version 19.02.0";
    // A trial killed halfway: the server rolls back the dead session's transaction.
    {
      live::RunningProgram victim({"update", "--trial", "--json"}, db.ConnectionString());
      EXPECT_TRUE(victim.WaitForLine("Aktualisierung auf Build '19.02.6'", 120)) << "the trial reached build 6";
      victim.Kill();
    }
    EXPECT_TRUE(WaitForFreeLock(db.ConnectionString(), 60).acquired) << "the killed trial's session ended";
    const auto afterKill = live::Differences(untouched, live::TakeFingerprint(*admin));
    for (const auto& c : afterKill) ADD_FAILURE() << "the killed trial kept: " + c;
    EXPECT_TRUE(afterKill.empty()) << "after a killed trial the database is as it was";
    const ProgramRun real = RunProgram({"update"}, db.ConnectionString());
    EXPECT_TRUE(real.exitCode == 0) << "the real update afterwards succeeds\n" + real.err;
    CompareWithReference(reference, *admin, "trial, then update");
  }

  // 3. Failure and repair; the trial fails as the update would and keeps nothing.
  {
    live::ScratchDatabase db(*admin, "XemyDBU_ProgFail");
    live::LoadBaseline(*admin);
    admin->gExecute("EXEC sp_rename N'dbo.Person_Kommunikation', N'Person_Kommunikation_weg', N'OBJECT'");
    const live::Fingerprint broken = live::TakeFingerprint(*admin);
    const ProgramRun trial = RunProgram({"update", "--trial"}, db.ConnectionString());
    EXPECT_TRUE(trial.exitCode == 1) << "the trial without Person_Kommunikation exits 1\n" + trial.out + trial.err;
    EXPECT_TRUE(Contains(trial.err, "Trial FAILED") && Contains(trial.err, "Nothing was kept"))
        << "and says it was a trial";
    const auto kept = live::Differences(broken, live::TakeFingerprint(*admin));
    for (const auto& c : kept) ADD_FAILURE() << "the failed trial kept: " + c;
    EXPECT_TRUE(kept.empty()) << "after the failed trial the database is as it was";
    const ProgramRun failed = RunProgram({"update"}, db.ConnectionString());
    // The same number, description and source chain as the real update.
    auto errorPart = [](const std::string& err) {
      const std::size_t from = err.find("Error ");
      const std::size_t to = err.find("Recorded before the failure:");
      return from == std::string::npos || to == std::string::npos ? std::string() : err.substr(from, to - from);
    };
    EXPECT_TRUE(!errorPart(trial.err).empty() && errorPart(trial.err) == errorPart(failed.err))
        << "the trial reports the real update's error:\n" + errorPart(trial.err) + "---\n" + errorPart(failed.err);
    EXPECT_TRUE(failed.exitCode == 1) << "update without Person_Kommunikation exits 1\n" + failed.out + failed.err;
    const std::string all = failed.out + failed.err;
    EXPECT_TRUE(Contains(all, "XemyDBU1902.CDBUpdate.gDBU")) << "the failure shows its source chain";
    std::smatch m;
    const bool named = std::regex_search(all, m, std::regex(R"(mUpdateBuild \((\d+)\))"));
    EXPECT_TRUE(named) << "the failure names its build";
    if (named) {
      const int build = std::stoi(m[1]);
      const std::string expected = build > 1 ? "19.02." + std::to_string(build - 1) : "19.02.0";
      EXPECT_TRUE(Version(*admin) == expected)
          << "builds before " + std::to_string(build) + " stay recorded: " + Version(*admin) + ", expected " + expected;
    }
    admin->gExecute("EXEC sp_rename N'dbo.Person_Kommunikation_weg', N'Person_Kommunikation', N'OBJECT'");
    const ProgramRun repaired = RunProgram({"update"}, db.ConnectionString());
    EXPECT_TRUE(repaired.exitCode == 0) << "after the repair the rerun completes\n" + repaired.err;
    EXPECT_TRUE(Version(*admin) == "19.02.21") << "rerun reaches 19.02.21";
    CompareWithReference(reference, *admin, "failed, repaired and rerun");
  }

  // 4. One update at a time.
  {
    live::ScratchDatabase db(*admin, "XemyDBU_ProgLock");
    live::LoadBaseline(*admin);
    EXPECT_TRUE(admin->TryAcquire(kLock).acquired) << "the test's session takes the update lock";
    const auto t1 = std::chrono::steady_clock::now();
    const ProgramRun refused = RunProgram({"update", "--json"}, db.ConnectionString());
    const double wait = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    EXPECT_TRUE(refused.exitCode == 2) << "a second update exits 2\n" + refused.out + refused.err;
    EXPECT_TRUE(wait < 10) << "at once (" + std::to_string(wait) + " s)";
    EXPECT_TRUE(Contains(refused.err, "another update is running") &&
                Contains(refused.err, "Programm xemydbu-livetest, "))
        << "naming the holder: " + refused.err;
    EXPECT_TRUE(Contains(refused.out, R"("exit":2)")) << "the JSON stream ends with the result line";
    EXPECT_TRUE(Version(*admin) == "19.02.0") << "nothing changed";
    admin->Release(kLock);

    live::RunningProgram first({"update", "--json"}, db.ConnectionString());
    first.WaitForLine(R"("type":"plan")", 60);
    const ProgramRun second = RunProgram({"update"}, db.ConnectionString());
    const ProgramRun one = first.Wait();
    EXPECT_TRUE(one.exitCode == 0) << "the first update completes\n" + one.err;
    EXPECT_TRUE(second.exitCode == 2 ? Contains(second.err, "Programm xemydbu")
                                     : second.exitCode == 0 && Contains(second.out, "nothing"))
        << "the second exits 2 naming the first, or finds nothing to do (exit " + std::to_string(second.exitCode) +
               ")\n" + second.out + second.err;
    CompareWithReference(reference, *admin, "two updates at once");
  }

  // 5. Killed halfway, run again: inside a build script's statements and between tasks.
  for (const char* killPoint : {"SQL-Update 190201 (Statement 15 von", "Aktualisierung auf Build '19.02.6'"}) {
    live::ScratchDatabase db(*admin, "XemyDBU_ProgKill");
    live::LoadBaseline(*admin);
    {
      live::RunningProgram victim({"update", "--json"}, db.ConnectionString());
      EXPECT_TRUE(victim.WaitForLine(killPoint, 120)) << std::string("the update reached ") + killPoint;
      victim.Kill();
    }
    std::printf("  killed at \"%s\"; version recorded: %s\n", killPoint, Version(*admin).c_str());
    // The dead session's batch may hold the lock a moment longer: the rerun waits for it.
    ProgramRun rerun;
    int refusedRuns = 0;
    for (int attempt = 0; attempt < 60; ++attempt) {
      rerun = RunProgram({"update"}, db.ConnectionString());
      if (rerun.exitCode != 2) break;
      ++refusedRuns;
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::printf("  reruns refused while the dead session ended: %d\n", refusedRuns);
    EXPECT_TRUE(rerun.exitCode == 0) << "the rerun after the kill completes\n" + rerun.out + rerun.err;
    CompareWithReference(reference, *admin, std::string("killed at ") + killPoint + " and rerun");
    const LockAttempt attempt = WaitForFreeLock(db.ConnectionString(), 1);
    EXPECT_TRUE(attempt.acquired) << ("no lock left behind" + (attempt.acquired ? std::string() : " (held by " + attempt.holder + ")"));
  }
}

}  // namespace

TEST(LiveProgram, XemydbuAgainstALiveDatabase) {
  const std::string connection = live::TestConnection();
  if (connection.empty()) GTEST_SKIP() << live::kSkipReason;
  live::RunScenarios(connection, Live);
}
