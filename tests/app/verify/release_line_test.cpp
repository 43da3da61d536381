// The line between the release's and the office's, held to the real module: every statement
// that writes rows, in every build, with its questions answered "not there" and then "there", is
// named by exactly the table, and every line of the table names a statement the module sends.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/common/module_loader.h"
#include "app/single/answers.h"
#include "app/verify/release_line.h"
#include "app/verify/replay_run.h"
#include "host/update_server_base.h"

namespace xemy::app {
namespace {

// Keeps no database: answers every question the same way and notes what is sent.
class Recorder : public UpdateServerBase {
 public:
  // The `where` callback is asked at each gExecute, not at construction, so every statement gets
  // the build the run has reached when it is sent.
  Recorder(bool there, std::function<WriteAt()> where) : there_(there), where_(std::move(where)) {}
  std::vector<std::pair<std::string, std::string>> writes;  // build, statement

  // Nothing reaches a database: the statement is only stored beside the build that `where_`
  // reports at this moment.
  void gExecute(const std::string& sql) override { writes.emplace_back(where_().build, sql); }
  void gCreateDbTable(const std::string&, const std::string&, const std::vector<DBUField>&) override {}
  void gAddColumns(const std::string&, const std::vector<DBUField>&) override {}
  void gCreateIndex(const std::string&, const std::vector<DBUIndexField>&, std::int32_t) override {}
  void gDropIndex(const std::string&, const std::vector<DBUIndexField>&, std::int32_t) override {}
  void gCreateForeignKey(const std::string&, const std::string&, const std::string&, const std::string&,
                         std::int32_t) override {}
  void gDropForeignKey(const std::string&, const std::string&, const std::string&, const std::string&) override {}
  void gSetColumnSize(const std::string&, const std::string&, std::int32_t) override {}
  // Every existence question gets the same answer, so a run with `there` false takes each "not
  // there" branch and a run with true takes each "there" branch.
  bool gbRecordExists(const std::string&) override { return there_; }
  // Matches `there_` as "1" or "0", so value checks branch the same way as the existence checks.
  std::string gvGetValue(const std::string&) override { return there_ ? "1" : "0"; }
  // Row queries always get an empty set, whichever way `there_` is set.
  RowSet gvGetRows(const std::string&) override { return RowSet(); }
  bool gbColumnExists(const std::string&, const std::string&) override { return there_; }
  std::int32_t glGetMaxId(const std::string&, const std::string&) override { return 0; }
  void gRefreshTable(const std::string&) override {}
  void gSetDBVersion(const std::string&, const std::string&) override {}
  std::string gsGetDBVersion(const std::string&) override { return std::string(); }

 private:
  bool there_;
  std::function<WriteAt()> where_;
};

using Writes = std::vector<std::pair<std::string, std::string>>;  // build, statement

Writes RunOver(IUpdateServer& server, ReplayHost& host) {
  LoadedModule module(std::string(XEMY_BIN_DIR) + "/XemyDBU1902.so", RenamedModule::kAllow);
  IDBUpdate& entry = module.Entry();
  entry.gConstructor(host, server);
  try {
    // Runs every step from 190200 up to build 190221, the same build the hosts below are given.
    entry.gDBU(190200, 190221);
  } catch (...) {
    // A step that needs an answer of another kind stops the run: what was sent up to it counts.
  }
  // Reached after a caught throw as well, so the module is always destroyed once it has been
  // constructed.
  entry.gDestructor();
  return {};
}

// Every question answered "there", or every one "not there".
Writes WritesOfEveryBuild(bool there) {
  ReplayHost host(190221, [](const std::string&) {}, false);
  // The lambda holds `host` by reference; this is sound because `host` lives until this function
  // returns, after the run has ended.
  Recorder recorder(there, [&host] { return host.Where(); });
  RunOver(recorder, host);
  return recorder.writes;
}

// The dry run's example answers: a bare release 19.02.0 with the order type build 21's matter needs.
Writes WritesOfTheExampleRun() {
  ReplayHost host(190221, [](const std::string&) {}, false);
  CMemoryUpdateServer server;
  // The memory server answers each question from these rules, in place of the fixed answer that
  // Recorder gives.
  for (auto& rule : LoadAnswers(std::string(XEMY_SOURCE_DIR) + "/examples/dryrun-answers.json"))
    server.AddRule(std::move(rule));
  Writes writes;
  // Only gExecute calls are kept, each tagged with the host's current build, so these pairs have
  // the same form as Recorder's.
  server.SetCallObserver([&](const ServerCall& call) {
    if (call.op == "gExecute") writes.emplace_back(host.Where().build, call.args);
  });
  RunOver(server, host);
  return writes;
}

TEST(ReleaseLine, EveryStatementThatWritesRowsIsNamedAndEveryLineIsUsed) {
  std::set<const DataWrite*> used;
  std::size_t rowWrites = 0;
  // Three runs: every answer "not there", every answer "there", and the example's answers.
  // Together they reach both branches of each check.
  for (const Writes& run : {WritesOfEveryBuild(false), WritesOfEveryBuild(true), WritesOfTheExampleRun()}) {
    for (const auto& [build, sql] : run) {
      if (!WritesRows(sql)) continue;
      // The version history row is written in every build and is left out of the table, so it is
      // skipped here.
      if (sql.find("tSysDBVersionHistory") != std::string::npos) continue;  // the version record
      ++rowWrites;
      std::vector<std::string> judged = CallsOf(sql);
      // A batch made only of calls is judged call by call. Anything else is judged whole: a single
      // call gives one piece, and mixed text gives none. For example, three EXEC lines are judged
      // as three statements, while one EXEC line is judged as the original text.
      if (judged.size() < 2) judged = {sql};
      for (const auto& statement : judged) {
        // Returns a pointer into the DataWrites() table, or nullptr when no line names the
        // statement. Because of this, `used` can compare lines by their address.
        const DataWrite* line = ClassifyWrite(build, statement);
        EXPECT_NE(line, nullptr) << "build " << build << " writes rows and no line of the table names it: "
                                 << statement.substr(0, 300);
        // As a set, `used` counts each table line once, however many statements it matches.
        if (line) used.insert(line);
      }
    }
  }
  // Because thrown steps are swallowed, a run that stopped early would still pass. This floor of
  // more than 150 row writes catches that case.
  EXPECT_GT(rowWrites, 150u) << "the run reached every build";
  // Sent only when the module installs a new database, which none of these runs does.
  const std::set<std::string> onlyOnInstall = {"UPDATE tDokVGueltigkeit SET dlYearValidUntil = 2011 WHERE flIDApp = 3513"};
  // The reverse check: each table line, except the one sent only on install, must have matched
  // some statement that was sent.
  for (const auto& line : DataWrites())
    if (!onlyOnInstall.count(line.statement))
      EXPECT_EQ(used.count(&line), 1u) << "no statement of build '" << line.build << "' matches: " << line.statement;
}

TEST(ReleaseLine, TheOfficesConversionsAndTheReleasesOwnRows) {
  struct Case {
    const char* build;
    const char* sql;
    DataWrite::Owner owner;
  };
  using O = DataWrite::Owner;
  const Case cases[] = {
      {"19.02.1", "UPDATE dbo.tauftrag\r\nSET diZustand = 0\r\nWHERE diZustand IS NULL", O::kOffice},
      {"19.02.2", "UPDATE dbo.Angelegenheit_GebVO\nSET AGV_AufErfassbar = ISNULL(AGV_AufErfassbar, 0) | 24", O::kOffice},
      {"19.02.3", "DELETE FROM dbo.tMPVersion\nWHERE AktiveVersion = 0", O::kOffice},
      {"19.02.3", "UPDATE dbo.tMPVersion\nSET Planversion = 1", O::kOffice},
      {"19.02.3", "DELETE FROM dbo.tMPMitZeitAuftrag\nWHERE flMPAuftrag IS NULL", O::kOffice},
      {"19.02.6", "EXEC dbo.GvAuftBuchung_ClearStd 1, 460, 1, 1", O::kOffice},
      {"19.02.21", "UPDATE A\nSET A.dtStarttermin = L.ddErsteLeistung FROM dbo.tauftrag A", O::kOffice},
      {"19.02.21", "UPDATE Dokumentvorlagen SET Dokumentvorlagen.dlFeatures = 34 where Dokumentvorlagen.App_Id=1850",
       O::kOffice},
      {"19.02.1", "UPDATE dbo.Applikationen\nSET App_Class = N'x'\nWHERE App_Id = 3702", O::kRelease},
      {"19.02.2", "UPDATE dbo.Dokumentvorlagen\nSET dbDeleted = -1\nWHERE App_Id = 115\n\tAND DokV_Key = 1",
       O::kRelease},
      {"19.02.21", "EXEC dbo.GvAuftBuchung_Persist 1, 460, 1, 2018, 30, 880, 890, 9301, 920, 0, 0, 2018, 9999",
       O::kRelease},
      {"19.02.21", "INSERT INTO Angelegenheit_GebVO (GebV_Id, Ang_Id) VALUES (3, 1)", O::kRelease},
  };
  // Each case must first count as a row write, then be named by some line, and only then is its
  // owner compared.
  for (const auto& c : cases) {
    ASSERT_TRUE(WritesRows(c.sql)) << c.sql;
    const DataWrite* line = ClassifyWrite(c.build, c.sql);
    ASSERT_NE(line, nullptr) << c.sql;
    EXPECT_EQ(line->owner, c.owner) << c.sql << " -> " << line->why;
  }
  EXPECT_EQ(ClassifyWrite("19.02.3", "UPDATE dbo.tOffice SET x = 1"), nullptr) << "an unknown write is named by none";
  // The whole three-call batch is classified as one text. It must come out as the office's,
  // because it holds a conversion (ClearStd) beside the release's own Persist calls.
  const DataWrite* mixed = ClassifyWrite(
      "19.02.6", "EXEC dbo.GvAufteilung_Persist 1, N'Gewinn/Verlust (handelsrechtlich)', 1, 1, 100, -1, 0, 100, 1, 2018, "
                 "9999, 0\r\nEXEC dbo.GvAuftBuchung_ClearStd 1, 100, 0, 1\r\nEXEC dbo.GvAuftBuchung_Persist 1, 100, 0, 0, 1, "
                 "9690, 9580, 9790, 9520, 9600, 9700, 2018, 9999");
  ASSERT_NE(mixed, nullptr);
  EXPECT_EQ(mixed->owner, O::kOffice) << "a statement holding a conversion beside the release's own write: "
                                      << mixed->statement;
  // Blank lines and surrounding spaces are dropped, and the comma inside N'x, y' does not split
  // the call.
  EXPECT_EQ(CallsOf("EXEC dbo.a 1, N'x, y'\r\n\r\n  EXEC dbo.b 2\r\n"),
            (std::vector<std::string>{"EXEC dbo.a 1, N'x, y'", "EXEC dbo.b 2"}));
  EXPECT_TRUE(CallsOf("EXEC dbo.a 1\nUPDATE t SET a = 1").empty()) << "not only calls";
  EXPECT_TRUE(CallsOf("EXEC dbo.a N'x\ny'").empty()) << "a call that goes on in the next line";
  // The DELETE sits inside a routine's body and runs only when the routine does; the ON DELETE
  // below is part of a table's definition. Neither counts as writing rows.
  EXPECT_FALSE(WritesRows("CREATE PROCEDURE dbo.p AS BEGIN DELETE FROM dbo.t END"))
      << "a routine's definition writes no rows";
  EXPECT_FALSE(WritesRows("CREATE TABLE t (a int REFERENCES u (a) ON DELETE CASCADE)"));
}

}  // namespace
}  // namespace xemy::app
