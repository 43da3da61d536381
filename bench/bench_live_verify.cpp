// xemydbu verify on a live server (XEMYDBU_TEST_CONNECTION): an updated baseline database
// verified, against an update with nothing to do and a trial of the whole update from 19.02.0;
// then the same database with 200 tables of the customer's own (each with a key, an index and
// a default), whose cost should not grow with them. Medians of RUNS (default 5), taken in
// rounds of one run of each. Beside them, what reading the catalogue costs with and without the
// customer's tables, and reading a table's rows.
//
//   build/release/bin/bench_live_verify [RUNS]
//   build/release/bin/bench_live_verify --on DATABASE [RUNS]
//
// --on: an existing database of the server, updated (an office's size, say, kept by
// bench_live_sized with XEMYDBU_TEST_KEEP_DB=1): the update with nothing to do, verify and
// repair --trial, RUNS of each in rounds, while two office sessions (one writing, one reading)
// send a statement every 100 ms to orders, bank statement lines, templates, planning versions and
// fee rows; the longest wait of each, and the largest resident size of the program's runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "host/dbu_error.h"
#include "platform/odbc/odbc_connection.h"
#include "app/verify/snapshot.h"
#include "platform/odbc/odbc_server.h"
#include "tests/live/support/live_support.h"

namespace {

using namespace xemy;
using Clock = std::chrono::steady_clock;

// The wall time of one run of the program, which must end with the exit status given (-1: 0
// or 1, a verdict either way; the last one seen is kept in lastExit).
int lastExit = 0;
double Seconds(const std::vector<std::string>& args, const std::string& connection, int exitCode) {
  const auto t = Clock::now();
  const live::ProgramRun r = live::RunProgram(args, connection);
  const double seconds = std::chrono::duration<double>(Clock::now() - t).count();
  lastExit = r.exitCode;
  if (exitCode < 0 ? r.exitCode != 0 && r.exitCode != 1 : r.exitCode != exitCode) {
    std::fprintf(stderr, "xemydbu %s exited %d:\n%s%s\n", args.front().c_str(), r.exitCode, r.out.c_str(), r.err.c_str());
    std::exit(1);
  }
  return seconds;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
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

// Median seconds of reading the catalogue and the tables' shapes.
double CatalogueSeconds(COdbcUpdateServer& server, app::TableShapes* shapes, std::size_t& keys) {
  std::vector<double> times;
  for (int i = 0; i < 3; ++i) {
    const auto t = Clock::now();
    *shapes = {};
    keys = app::ReadCatalogue(server, shapes).size();
    times.push_back(std::chrono::duration<double>(Clock::now() - t).count());
  }
  std::sort(times.begin(), times.end());
  return times[1];
}

void Bench(const std::string& connection, int runs) {
  auto admin = COdbcUpdateServer::Open(connection);
  std::printf("engine: %s\n", admin->IsBabelfish() ? "Babelfish for PostgreSQL" : "SQL Server");
  live::ScratchDatabase fresh(*admin, "XemyVerifyBenchTrial");
  live::LoadBaseline(*admin);
  live::ScratchDatabase db(*admin, "XemyVerifyBench");
  live::LoadBaseline(*admin);
  if (live::RunProgram({"update"}, db.ConnectionString()).exitCode != 0) throw std::runtime_error("update failed");
  // In rounds of one run each, so that the engine's drifting pace hits every measurement alike.
  struct Times {
    std::vector<double> nothing, trial, verify;
  };
  const auto rounds = [&](Times& t) {
    for (int i = 0; i < runs; ++i) {
      t.trial.push_back(Seconds({"update", "--trial"}, fresh.ConnectionString(), 0));
      t.verify.push_back(Seconds({"verify"}, db.ConnectionString(), 0));
      t.nothing.push_back(Seconds({"update"}, db.ConnectionString(), 0));
    }
  };
  Times plain, with200;
  rounds(plain);
  app::TableShapes suite;
  std::size_t allKeys = 0, allKeys200 = 0;
  const double all = CatalogueSeconds(*admin, &suite, allKeys);
  // Reading a table's rows: its columns and key asked of the catalogue first, or by the shape
  // that came with the catalogue.
  double asking = 0, shaped = 0;
  std::size_t rows = 0;
  for (const auto& [lower, shape] : suite) {
    auto t = Clock::now();
    rows += app::ReadTable(*admin, shape.spelledTable).rows.size();
    asking += std::chrono::duration<double>(Clock::now() - t).count();
    t = Clock::now();
    app::ReadRows(*admin, shape);
    shaped += std::chrono::duration<double>(Clock::now() - t).count();
  }
  AddCustomerTables(*admin);
  admin->gExecute("USE [" + fresh.Name() + "]");
  AddCustomerTables(*admin);
  admin->gExecute("USE [" + db.Name() + "]");
  rounds(with200);
  const double nothing = Median(plain.nothing), trial = Median(plain.trial), verify = Median(plain.verify);
  const double trial200 = Median(with200.trial), verify200 = Median(with200.verify);
  app::TableShapes shapes200;
  const double all200 = CatalogueSeconds(*admin, &shapes200, allKeys200);
  std::printf("%-52s %8s   (%d runs each)\n", "updated baseline database", "median s", runs);
  std::printf("%-52s %8.2f\n", "update with nothing to do", nothing);
  std::printf("%-52s %8.2f\n", "trial of the whole update from 19.02.0", trial);
  std::printf("%-52s %8.2f   (goal: under the trial's)\n", "verify", verify);
  std::printf("%-52s %8.2f   (%+.0f %%; goal: independent of them)\n", "verify, 200 customer tables added", verify200,
              100.0 * (verify200 - verify) / verify);
  std::printf("%-52s %8.2f   (%+.0f %%: what the release's own statements pay for them)\n",
              "trial from 19.02.0, 200 customer tables added", trial200, 100.0 * (trial200 - trial) / trial);
  std::printf("reading every row of the suite's %zu tables (%zu rows): %.3f s (%.1f ms a table) asking the "
              "catalogue for each table's columns and key, %.3f s (%.1f ms) by the shapes read with the catalogue\n",
              suite.size(), rows, asking, 1000 * asking / suite.size(), shaped, 1000 * shaped / suite.size());
  std::printf("reading the catalogue with the tables' shapes (median of 3): %.3f s for %zu entries; with 200 customer "
              "tables %.3f s for %zu\n",
              all, allKeys, all200, allKeys200);
}

// An office session: one statement every 100 ms, round the tables, each timed; the longest
// time of each table's statement is its longest wait.
class OfficeSession {
 public:
  OfficeSession(const std::string& connection, std::vector<std::pair<std::string, std::string>> statements)
      : session_(odbc::OdbcConnection::Open(connection)), statements_(std::move(statements)),
        thread_([this] { Run(); }) {}
  ~OfficeSession() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::map<std::string, double> Longest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return longest_;
  }
  std::size_t Failures() const { return failures_; }

 private:
  void Run() {
    for (std::size_t i = 0; !stop_; ++i) {
      const auto& [table, sql] = statements_[i % statements_.size()];
      const auto t = Clock::now();
      try {
        session_->Execute(sql);
      } catch (const std::exception&) {
        ++failures_;
      }
      const double seconds = std::chrono::duration<double>(Clock::now() - t).count();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        longest_[table] = std::max(longest_[table], seconds);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  std::unique_ptr<odbc::OdbcConnection> session_;
  std::vector<std::pair<std::string, std::string>> statements_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> failures_{0};
  mutable std::mutex mutex_;
  std::map<std::string, double> longest_;
  std::thread thread_;
};

// What an office does all day, on the rows the conversions once reached: the same values
// written again (nothing changes), and reads of the same rows.
const std::vector<std::pair<std::string, std::string>> kOfficeWrites = {
    {"orders", "UPDATE dbo.tauftrag SET diZustand = diZustand WHERE idAuftrag = (SELECT MIN(idAuftrag) FROM dbo.tauftrag)"},
    {"bank statement lines", "UPDATE dbo.tKontoauszug SET dcBKKontoNr = dcBKKontoNr WHERE idKontoauszug = (SELECT "
                             "MIN(idKontoauszug) FROM dbo.tKontoauszug)"},
    {"templates", "UPDATE dbo.Dokumentvorlagen SET DokV_Titel = DokV_Titel WHERE DokV_Id = (SELECT MAX(DokV_Id) FROM "
                  "dbo.Dokumentvorlagen)"},
    {"planning versions", "UPDATE dbo.tMPVersion SET dcBezeichnung = dcBezeichnung WHERE idMPVersion = (SELECT "
                          "MIN(idMPVersion) FROM dbo.tMPVersion)"},
    {"fee rows", "UPDATE dbo.Angelegenheit_GebVO SET AGV_AufErfassbar = AGV_AufErfassbar WHERE Ang_Id = (SELECT "
                 "MIN(Ang_Id) FROM dbo.Angelegenheit_GebVO)"},
};
const std::vector<std::pair<std::string, std::string>> kOfficeReads = {
    {"orders", "SELECT COUNT(*) FROM dbo.tauftrag WHERE diZustand = 0"},
    {"bank statement lines", "SELECT TOP 50 * FROM dbo.tKontoauszug ORDER BY idKontoauszug"},
    {"templates", "SELECT TOP 50 DokV_Id, DokV_Titel FROM dbo.Dokumentvorlagen ORDER BY DokV_Id"},
    {"planning versions", "SELECT * FROM dbo.tMPVersion"},
    {"fee rows", "SELECT TOP 50 * FROM dbo.Angelegenheit_GebVO"},
};

void OnDatabase(const std::string& connection, const std::string& database, int runs) {
  std::string c = connection;
  if (!c.empty() && c.back() != ';') c += ';';
  c += "Database=" + database + ";";
  std::printf("bench_live_verify on %s, %d runs of each in rounds\n", database.c_str(), runs);
  std::vector<double> nothing, verify, trial;
  OfficeSession writer(c, kOfficeWrites), reader(c, kOfficeReads);
  for (int i = 0; i < runs; ++i) {
    nothing.push_back(Seconds({"update"}, c, 0));
    verify.push_back(Seconds({"verify"}, c, -1));
    if (i == 0) std::printf("verify's verdict: %s\n", lastExit == 0 ? "clean" : "drift");
    trial.push_back(Seconds({"repair", "--trial"}, c, 0));
  }
  writer.Stop();
  reader.Stop();
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  std::printf("update with nothing to do %.2f s, verify %.2f s (%.2fx), repair --trial %.2f s (%.2fx)\n",
              Median(nothing), Median(verify), Median(verify) / Median(nothing), Median(trial),
              Median(trial) / Median(nothing));
  std::printf("largest resident size of a run: %.1f MB\n", static_cast<double>(children.ru_maxrss) / 1024.0);
  std::printf("longest wait of the office's sessions (a statement every 100 ms through all runs):\n");
  const auto writes = writer.Longest(), reads = reader.Longest();
  for (const auto& [table, seconds] : writes)
    std::printf("  %-22s writing %.3f s, reading %.3f s\n", table.c_str(), seconds,
                reads.count(table) ? reads.at(table) : 0.0);
  if (writer.Failures() + reader.Failures())
    std::printf("  statements that failed: %zu writing, %zu reading\n", writer.Failures(), reader.Failures());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string connection = live::TestConnection();
  if (connection.empty()) {
    std::printf("XEMYDBU_TEST_CONNECTION is not set: nothing to measure.\n");
    return 0;
  }
  try {
    if (argc > 2 && std::string(argv[1]) == "--on")
      OnDatabase(connection, argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 3);
    else
      Bench(connection, argc > 1 ? std::max(1, std::atoi(argv[1])) : 5);
  } catch (const DBUError& e) {
    std::fprintf(stderr, "stopped: %d %s %s\n", e.Number(), e.Source().c_str(), e.Description().c_str());
    return 1;
  }
  return 0;
}
