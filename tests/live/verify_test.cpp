// verify on a live server: a database just updated verifies clean, with the customer's own
// tables, columns, indexes and constraints beside the suite's; each drift planted in an updated
// database is found once and named with its build; nothing verify does is kept, whether it ends,
// is blocked, cut or interrupted.
#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/odbc/odbc_connection.h"
#include "platform/odbc/odbc_server.h"
#include "tests/live/support/live_test.h"
#include "tests/support/tcp_proxy.h"

namespace {

using namespace xemy;
using live::ProgramRun;
using live::RunProgram;
using Json = nlohmann::json;

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

struct Verified {
  int exitCode = -1;
  std::vector<Json> findings;
  Json plan;                 // as update --json writes it
  std::size_t statuses = 0;  // status lines, as update --json writes them
  Json result;
  std::string text;  // everything, for the failure messages
};

Verified Verify(const std::string& connection) {
  const ProgramRun run = RunProgram({"verify", "--json"}, connection);
  Verified v;
  v.exitCode = run.exitCode;
  v.text = run.out + run.err;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    const Json j = Json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) continue;
    if (j.value("type", "") == "finding") v.findings.push_back(j);
    if (j.value("type", "") == "plan") v.plan = j;
    if (j.value("type", "") == "status") ++v.statuses;
    if (j.value("type", "") == "result") v.result = j;
  }
  return v;
}

std::string Listed(const std::vector<Json>& findings) {
  std::string out;
  for (const auto& f : findings) out += f.dump() + "\n";
  return out;
}

// The customer's own objects beside the suite's: none of them is drift.
const char* const kCustomerObjects[] = {
    "CREATE TABLE dbo.KundeTabelle1 (id int IDENTITY(1,1) PRIMARY KEY, name nvarchar(40) NOT NULL DEFAULT (N'x'), "
    "wert decimal(10,2) NULL CHECK (wert >= 0))",
    "CREATE TABLE dbo.KundeTabelle2 (id int NOT NULL PRIMARY KEY, ref int NULL REFERENCES dbo.KundeTabelle1(id))",
    "CREATE INDEX IX_Kunde2_ref ON dbo.KundeTabelle2 (ref)",
    "ALTER TABLE dbo.Dokumentvorlagen ADD KundeNotiz nvarchar(100) NULL",
    "ALTER TABLE dbo.tEMVClientFields ADD KundeFlag int NOT NULL DEFAULT (0)",
    "CREATE INDEX IX_Kunde_Dokv ON dbo.Dokumentvorlagen (KundeNotiz)",
    "CREATE PROCEDURE dbo.KundeProzedur AS SELECT 1",
    // An archive of a suite table in a schema of its own: neither the release's nor a stand-in.
    "CREATE SCHEMA archiv",
    "CREATE TABLE archiv.adsRechnungsdetail (id int NOT NULL PRIMARY KEY, Hinweis nvarchar(200) NULL)",
    "CREATE INDEX IX_archiv_Hinweis ON archiv.adsRechnungsdetail (Hinweis)",
};

// The office's work after the update, one row for each conversion the builds ran over the
// office's rows: verify leaves it unjudged, repair and repair --trial leave every row of it as
// it is (the conversions would fill in dates and states, delete drafts and planned orders, OR
// flags into fee rows and template copies, clear booking rows).
struct OfficeWork {
  const char* what;
  const char* sql;
};
const OfficeWork kOfficeWork[] = {
    {"an order without state and start date",
     "INSERT INTO dbo.tauftrag (idAuftrag, flMandant, dlJahr, diMonat, diZustand, dtStarttermin) "
     "VALUES (900001, 1, 2026, 3, NULL, NULL)"},
    {"a draft planning version, not active", "INSERT INTO dbo.tMPVersion (idMPVersion, dcBezeichnung, AktiveVersion, "
                                             "Planversion) VALUES (900001, N'Entwurf', 0, 4)"},
    {"a planned order linked to the draft",
     "INSERT INTO dbo.tMPAuftrag (idMPAuftrag, flAuftrag) VALUES (900001, 900001); "
     "INSERT INTO dbo.tMPVersion_MPAuftrag (flMPVersion, flMPAuftrag) VALUES (900001, 900001)"},
    {"a planned order without a plan version", "INSERT INTO dbo.tMPAuftrag (idMPAuftrag, flAuftrag) VALUES (900002, 900001)"},
    {"a planning row without a start date",
     "INSERT INTO dbo.tAuftragMitPlanung (idAuftragMitPlanung, flAuftrag, dtStart) VALUES (900001, 900001, NULL)"},
    {"a planning time without a planned order",
     "INSERT INTO dbo.tMPMitZeitAuftrag (idMPMitZeitAuftrag, flMPAuftrag, dtStart) VALUES (900001, NULL, NULL)"},
    {"a fee row of the office's own matter",
     "INSERT INTO dbo.Angelegenheit_v4 (Ang_Id, AufArt_Id, Ang_Nr, Ang_Name) VALUES (900001, 1, 9001, N'Eigene "
     "Angelegenheit'); INSERT INTO dbo.Angelegenheit_GebVO (GebV_Id, Ang_Id, AGV_AufErfassbar) VALUES (1, 900001, 1)"},
    {"a copy of a template of application 1850",
     "INSERT INTO dbo.Dokumentvorlagen (DokV_Id, App_Id, DokV_Key, DokV_Titel, DokV_Original, dlFeatures) "
     "VALUES (900001, 1850, 900001, N'Kopie', 0, 0)"},
    {"a copy of the deferred-tax workbook template",
     "INSERT INTO dbo.Dokumentvorlagen (DokV_Id, App_Id, DokV_Key, DokV_Titel, DokV_Original, DokV_PropString) "
     "VALUES (900002, 3513, 900002, N'LatSt_Einzelgesellschaft_HGB', 0, "
     "N'Latente_Steuern\\LatSt_Einzelgesellschaft_HGB.xltm')"},
    {"a booking row of the office's own year range",
     "INSERT INTO dbo.tAuftBuchungen (idAuftBu, flAuftId, flKrId, dzKtoVollSoll, dlAbAktenjahr, dlBisAktenjahr) "
     "SELECT 900001, a.idAuft, k.Kr_Id, 4711, 2030, 9999 FROM dbo.tAufteilung a, dbo.Kontenrahmen k WHERE "
     "a.flAuftR = 1 AND a.dlNr = 100 AND a.Rechnungslegung = 1 AND k.Kr_Typ = 1 AND k.Kr_Kennzeichen = 1"},
};
const char* const kOfficeTables[] = {"tauftrag",      "tMPVersion",        "tMPAuftrag",          "tMPVersion_MPAuftrag",
                                     "tAuftragMitPlanung", "tMPMitZeitAuftrag", "Angelegenheit_GebVO", "Dokumentvorlagen",
                                     "tAuftBuchungen", "Angelegenheit_v4"};

std::map<std::string, std::vector<std::string>> OfficeRows(COdbcUpdateServer& admin) {
  std::map<std::string, std::vector<std::string>> rows;
  for (const char* t : kOfficeTables) rows[t] = live::RowsOf(admin, t);
  return rows;
}

void ExpectOfficeRowsAsTheyWere(COdbcUpdateServer& admin, const std::map<std::string, std::vector<std::string>>& before,
                                const std::string& after) {
  for (const auto& [table, rows] : OfficeRows(admin)) {
    const auto& was = before.at(table);
    EXPECT_EQ(rows.size(), was.size()) << after << ": the rows of " << table;
    for (std::size_t i = 0; i < std::min(rows.size(), was.size()); ++i)
      if (rows[i] != was[i]) {
        ADD_FAILURE() << after << ": a row of " << table << " changed\n  was: " << was[i] << "\n  now: " << rows[i];
        break;
      }
  }
}

// A drift planted in an updated database, and the finding that must name it.
struct Drift {
  const char* what;
  std::function<void(COdbcUpdateServer&)> plant;
  const char* object;              // the finding's object, exactly
  const char* build;
  const char* kind;
  const char* expected = "";  // what the finding's expected value contains, where one object is named twice
};

std::function<void(COdbcUpdateServer&)> Sql(std::vector<std::string> statements) {
  return [statements](COdbcUpdateServer& s) {
    for (const auto& sql : statements) s.gExecute(sql);
  };
}

const std::vector<Drift>& Drifts() {
  static const std::vector<Drift> drifts = {
      {"a column a task adds", Sql({"ALTER TABLE dbo.tEMVBank DROP COLUMN Bk_KdNr_1"}), "column temvbank.bk_kdnr_1",
       "19.02.3", "missing"},
      {"a column other than the first of a column group",
       Sql({"ALTER TABLE dbo.tEMVReweBuchungen DROP COLUMN ReweBu_AnzBsBkausz_3"}),
       "column temvrewebuchungen.rewebu_anzbsbkausz_3", "19.02.2", "missing"},
      {"an index, by its columns", [](COdbcUpdateServer& s) { s.gDropIndex("Person_Kommunikation", {DBUIndexField{"Ps_Id", 0}}, 0); },
       "index person_kommunikation(ps_id)", "19.02.6", "missing"},
      {"a catalogue row a task inserts", Sql({"DELETE FROM dbo.BRFunktion WHERE Rf_ID = 85"}), "row of brfunktion", "19.02.3",
       "missing"},
      {"a procedure a script creates",
       Sql({"DROP PROCEDURE dbo.TAX_Bescheid_VerfuegbareSteuerfaelle",
            "CREATE PROCEDURE dbo.TAX_Bescheid_VerfuegbareSteuerfaelle @Jahr INT, @IdMandant INT, @Sachgebiet int AS "
            "SELECT 1"}),
       "routine tax_bescheid_verfuegbaresteuerfaelle", "19.02.1", "different"},
      {"a column a script adds (a table of that name in another schema has it)",
       Sql({"ALTER TABLE dbo.adsRechnungsdetail DROP COLUMN Hinweis"}),
       "column adsrechnungsdetail.hinweis", "19.02.21", "missing"},
      {"a column the release widens, narrowed again by hand",
       [](COdbcUpdateServer& s) {
         // SQL Server will not change a column an index holds: the index goes and comes back around it.
         const std::string named = "SELECT COUNT(*) FROM sys.indexes WHERE object_id = OBJECT_ID(N'dbo.tKontoauszug') AND "
                                   "name = N'IDX_TKONTOAUSZUG__FLWJID_FLBKID_DDABHOLDATUM_DDVALUTADATUM_DDBUC'";
         const bool index = s.gvGetValue(named) == "1";
         if (index) s.gExecute("DROP INDEX IDX_TKONTOAUSZUG__FLWJID_FLBKID_DDABHOLDATUM_DDVALUTADATUM_DDBUC ON dbo.tKontoauszug");
         s.gExecute("ALTER TABLE dbo.tKontoauszug ALTER COLUMN dcBKKontoNr nvarchar(30)");
         if (index)
           s.gExecute("CREATE NONCLUSTERED INDEX IDX_TKONTOAUSZUG__FLWJID_FLBKID_DDABHOLDATUM_DDVALUTADATUM_DDBUC ON "
                      "dbo.tKontoauszug (flWjId, flBkId, ddAbholDatum, ddValutaDatum, ddBuchDatum, dcBkBLZ, dcBkKontoNr)");
       },
       "column tkontoauszug.dcbkkontonr", "19.02.1", "different"},
      {"the last row of a client-field block (its first row is there)",
       Sql({"DELETE FROM dbo.tEMVClientFields WHERE flEMVTable = 24 AND dcTmpTblField = N'ReweKt_nrBank3#counter#'"}),
       "row of temvclientfields", "19.02.2", "missing", "dctmptblfield=ReweKt_nrBank3#counter#"},
      {"the first row of a client-field block (the rest is there)",
       Sql({"DELETE FROM dbo.tEMVClientFields WHERE flEMVTable = 24 AND dcTmpTblField = N'ReweKt_nKass#counter#'"}),
       "row of temvclientfields", "19.02.2", "missing", "dctmptblfield=ReweKt_nKass#counter#"},
      {"an assignment of a template that is there",
       Sql({"DELETE FROM dbo.tIADokvorlagen WHERE fiIA = 16 AND fiDokV = (SELECT DokV_Id FROM dbo.Dokumentvorlagen "
            "WHERE App_Id = 1060 AND DokV_Key = 9130)"}),
       "row of tiadokvorlagen", "19.02.21", "missing", "fiia=16"},
      {"the activity of a matter that is there",
       Sql({"DELETE FROM dbo.tAngelegenheitTaetigkeit WHERE fiAng = (SELECT Ang_Id FROM dbo.Angelegenheit_v4 WHERE "
            "Ang_Name = N'NORVEL Quellnet - Digitaler Finanzbericht')"}),
       "row of tangelegenheittaetigkeit", "19.02.21", "missing", "fiang="},
      {"a value a script sets", Sql({"UPDATE dbo.Applikationen SET App_Class = N'Anders' WHERE App_Id = 3702"}),
       "row of applikationen (app_id=3702)", "19.02.1", "different"},
  };
  return drifts;
}

// Each planted drift found exactly once, under its build and kind; nothing else found.
void CheckDrifts(const Verified& v) {
  EXPECT_EQ(v.exitCode, 1) << v.text;
  std::size_t named = 0;
  for (const auto& d : Drifts()) {
    std::size_t found = 0;
    for (const auto& f : v.findings) {
      if (f.value("object", "") != d.object || !Contains(f.value("expected", ""), d.expected)) continue;
      ++found;
      EXPECT_EQ(f.value("build", ""), d.build) << d.what << ": " << f.dump();
      EXPECT_EQ(f.value("kind", ""), d.kind) << d.what << ": " << f.dump();
    }
    EXPECT_EQ(found, 1u) << d.what << " (" << d.object << ") found " << found << " times";
    named += found;
  }
  EXPECT_EQ(v.findings.size(), named) << "findings beyond the planted drifts:\n" << Listed(v.findings);
  EXPECT_EQ(v.result.value("findings", 0u), v.findings.size()) << v.text;
}

// A session that holds a table the replay reads and writes (a change of its schema not yet
// committed, which blocks readers on every engine): verify, bounded by --lock-wait, gives up,
// names the blocker and keeps nothing.
void BlockedVerifyKeepsNothing(COdbcUpdateServer& admin, const std::string& connection) {
  const live::Fingerprint before = live::TakeFingerprint(admin, live::RowDetail::kEveryRow);
  auto blocker = odbc::OdbcConnection::Open(WithApplicationName(connection, "Kanzlei-Blockade"));
  blocker->Execute("BEGIN TRANSACTION; ALTER TABLE dbo.BRFunktion ADD KundeSperre int NULL;");
  const ProgramRun blocked = RunProgram({"verify", "--json", "--lock-wait", "2"}, connection);
  blocker->Execute("ROLLBACK TRANSACTION;");
  EXPECT_EQ(blocked.exitCode, 2) << "blocked: could not verify\n" << blocked.out << blocked.err;
  EXPECT_TRUE(Contains(blocked.out, "Kanzlei-Blockade")) << "the blocker is named\n" << blocked.out;
  const auto kept = live::Differences(before, live::TakeFingerprint(admin, live::RowDetail::kEveryRow));
  EXPECT_TRUE(kept.empty()) << "a blocked verify kept something: " << (kept.empty() ? "" : kept.front());
}

// The client packets of a whole run of the program through a proxy, to place cuts and signals
// by; 0 when the run did not end with exit 0.
std::size_t PacketsOfAWholeRun(const std::vector<std::string>& args, const std::string& connection,
                               const live::Target& target) {
  test::TcpProxy proxy(target.host, target.port);
  const ProgramRun whole = live::Rerun(args, live::Through(connection, proxy.Port()));
  EXPECT_EQ(whole.exitCode, 0) << whole.out << whole.err;
  return whole.exitCode == 0 ? proxy.ClientPackets() : 0;
}

// Verify's connection cut (reset or close) at points over its whole run, or verify interrupted
// halfway: it says neither clean nor drifted, and keeps nothing.
void CutOrInterruptedVerifyKeepsNothing(COdbcUpdateServer& admin, const std::string& connection) {
  using test::TcpProxy;
  live::Target target = live::TargetOf(connection);
  if (target.port == 0) target.port = 1433;
  const live::Fingerprint before = live::TakeFingerprint(admin, live::RowDetail::kEveryRow);
  const auto keptNothing = [&](const std::string& what) {
    const auto kept = live::Differences(before, live::TakeFingerprint(admin, live::RowDetail::kEveryRow));
    EXPECT_TRUE(kept.empty()) << what << " kept something: " << (kept.empty() ? "" : kept.front());
  };
  const auto noVerdict = [](const std::string& what, const ProgramRun& r) {
    EXPECT_FALSE(Contains(r.out, R"("type":"finding")") || Contains(r.out, R"("clean":true)"))
        << what << " gave a verdict:\n" << r.out;
  };
  const std::size_t packets = PacketsOfAWholeRun({"verify", "--json"}, connection, target);
  ASSERT_GT(packets, 20u);
  {
    TcpProxy proxy(target.host, target.port);
    live::RunningProgram running({"verify", "--json"}, live::Through(connection, proxy.Port()));
    for (int i = 0; i < 6000 && proxy.ClientPackets() < packets / 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    running.Signal(SIGINT);
    const ProgramRun r = running.Wait();
    EXPECT_EQ(r.exitCode, 130) << "interrupted halfway\n" << r.out << r.err;
    noVerdict("interrupted halfway", r);
    keptNothing("a verify interrupted halfway");
  }
  struct Point {
    double share;
    TcpProxy::Cut how;
  };
  for (const Point& point : {Point{0.25, TcpProxy::Cut::kReset}, Point{0.5, TcpProxy::Cut::kClose},
                             Point{0.75, TcpProxy::Cut::kReset}}) {
    const std::string what = "a verify cut " + std::to_string(static_cast<int>(point.share * 100)) + " % in";
    TcpProxy proxy(target.host, target.port);
    proxy.CutAfter(static_cast<std::size_t>(static_cast<double>(packets) * point.share), point.how);
    const ProgramRun r = live::Rerun({"verify", "--json"}, live::Through(connection, proxy.Port()));
    EXPECT_TRUE(proxy.HasCut()) << what;
    EXPECT_EQ(r.exitCode, 2) << what << "\n" << r.out << r.err;
    noVerdict(what, r);
    keptNothing(what);
  }
}

// A repair with drifts to put back, stopped by SIGTERM or SIGKILL or its connection cut at points
// over its whole run: the database stays exactly as it was, every row of it.
void StoppedRepairKeepsNothing(COdbcUpdateServer& admin, const std::string& connection) {
  using test::TcpProxy;
  live::Target target = live::TargetOf(connection);
  if (target.port == 0) target.port = 1433;
  const live::Fingerprint drifted = live::TakeFingerprint(admin, live::RowDetail::kEveryRow);
  const std::size_t packets = PacketsOfAWholeRun({"repair", "--trial"}, connection, target);
  ASSERT_GT(packets, 20u);
  struct Point {
    const char* what;
    double share;
    int signal;  // 0: the connection is cut instead
    TcpProxy::Cut how = TcpProxy::Cut::kReset;
  };
  const Point points[] = {
      {"SIGTERM halfway", 0.5, SIGTERM},
      {"SIGKILL halfway", 0.5, SIGKILL},
      {"SIGTERM late", 0.85, SIGTERM},
      {"cut (reset) a third in", 0.33, 0, TcpProxy::Cut::kReset},
      {"cut (close) late", 0.9, 0, TcpProxy::Cut::kClose},
  };
  for (const Point& p : points) {
    const std::string what = std::string("a repair stopped: ") + p.what;
    TcpProxy proxy(target.host, target.port);
    const auto at = static_cast<std::size_t>(static_cast<double>(packets) * p.share);
    ProgramRun r;
    if (p.signal == 0) {
      proxy.CutAfter(at, p.how);
      r = live::Rerun({"repair"}, live::Through(connection, proxy.Port()));
      EXPECT_TRUE(proxy.HasCut()) << what;
    } else {
      live::RunningProgram running({"repair"}, live::Through(connection, proxy.Port()));
      for (int i = 0; i < 6000 && proxy.ClientPackets() < at; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (p.signal == SIGKILL) {
        running.Kill();
      } else {
        running.Signal(p.signal);
        r = running.Wait();
      }
    }
    if (p.signal != SIGKILL) EXPECT_NE(r.exitCode, 0) << what << "\n" << r.out << r.err;
    // A killed program's session ends with its socket; the server rolls back what it held.
    std::vector<std::string> kept;
    for (int i = 0; i < 50; ++i) {
      kept = live::Differences(drifted, live::TakeFingerprint(admin, live::RowDetail::kEveryRow));
      if (kept.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(kept.empty()) << what << " kept something: " << (kept.empty() ? "" : kept.front());
  }
}

// repair --trial keeps nothing; repair puts every planted drift back (the database then counts
// as it did before them, one history row more) and verify finds nothing.
void RepairPutsBackWhatWasPlanted(COdbcUpdateServer& admin, const std::string& connection,
                                  const live::Fingerprint& beforeDrifts) {
  const live::Fingerprint drifted = live::TakeFingerprint(admin, live::RowDetail::kEveryRow);
  const ProgramRun trial = RunProgram({"repair", "--trial"}, connection);
  EXPECT_EQ(trial.exitCode, 0) << trial.out << trial.err;
  const auto kept = live::Differences(drifted, live::TakeFingerprint(admin, live::RowDetail::kEveryRow));
  EXPECT_TRUE(kept.empty()) << "repair --trial kept something: " << (kept.empty() ? "" : kept.front());

  const std::string history = "SELECT COUNT(*) FROM dbo.tSysDBVersionHistory";
  const std::string historyBefore = admin.gvGetValue(history);
  const ProgramRun repair = RunProgram({"repair"}, connection);
  EXPECT_EQ(repair.exitCode, 0) << repair.out << repair.err;
  EXPECT_EQ(admin.gsGetDBVersion("2x3"), "19.02.21") << "the version stays";
  EXPECT_EQ(std::stoi(admin.gvGetValue(history)), std::stoi(historyBefore) + 1) << "one history row";
  EXPECT_EQ(admin.gvGetValue("SELECT TOP 1 dcModule FROM dbo.tSysDBVersionHistory ORDER BY idSysDBVersionHistory DESC"),
            "XemyDBU1902 (repair)");
  const auto differences = live::Differences(beforeDrifts, live::TakeFingerprint(admin),
                                             [](const std::string& key) { return key == "rows tsysdbversionhistory"; });
  for (const auto& d : differences) ADD_FAILURE() << "after repair: " << d;
  const Verified after = Verify(connection);
  EXPECT_EQ(after.exitCode, 0) << after.text;
  EXPECT_TRUE(after.findings.empty()) << Listed(after.findings);
}

// fleet verify over a clean and a drifted database: clean and drifted (with its finding in its
// log); fleet repair puts it back; fleet verify then finds every database clean.
void FleetVerifyAndRepair(COdbcUpdateServer& admin, const std::string& connection, const std::string& cleanDb) {
  live::ScratchDatabase drifted(admin, "XemyDBU_VerifyFleet");
  live::LoadBaseline(admin);
  ASSERT_EQ(RunProgram({"update"}, drifted.ConnectionString()).exitCode, 0);
  admin.gExecute("DELETE FROM dbo.BRFunktion WHERE Rf_ID = 85");
  const auto dir = std::filesystem::temp_directory_path() / ("xemy-verify-fleet-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string targets = (dir / "targets.txt").string();
  std::ofstream(targets) << cleanDb << "\n" << drifted.Name() << "\n";
  const std::string logs = (dir / "logs").string();

  const ProgramRun verify = RunProgram({"fleet", "verify", "--targets", targets, "--json", "--log-dir", logs}, connection);
  EXPECT_EQ(verify.exitCode, 1) << verify.out << verify.err;
  std::map<std::string, Json> results;
  std::istringstream lines(verify.out);
  for (std::string line; std::getline(lines, line);) {
    const Json j = Json::parse(line, nullptr, false);
    if (!j.is_discarded() && j.is_object() && j.value("type", "") == "result") results[j.value("database", "")] = j;
  }
  EXPECT_EQ(results[cleanDb].value("outcome", ""), "clean") << verify.out;
  EXPECT_EQ(results[drifted.Name()].value("outcome", ""), "drifted") << verify.out;
  EXPECT_EQ(results[drifted.Name()].value("findings", 0), 1) << verify.out;
  EXPECT_TRUE(Contains(verify.out, R"("type":"finding","database":")" + drifted.Name()))
      << "the finding is relayed with its database\n" << verify.out;
  std::string log;
  for (const auto& f : std::filesystem::directory_iterator(logs))
    if (Contains(f.path().filename().string(), drifted.Name())) log = live::ReadFile(f.path().string());
  EXPECT_TRUE(Contains(log, "row of brfunktion")) << "the finding is in the database's log\n" << log;

  const ProgramRun repair = RunProgram({"fleet", "repair", "--targets", targets}, connection);
  EXPECT_EQ(repair.exitCode, 0) << repair.out << repair.err;
  EXPECT_TRUE(Contains(repair.out, "repaired")) << repair.out;
  const ProgramRun again = RunProgram({"fleet", "verify", "--targets", targets}, connection);
  EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
  EXPECT_TRUE(Contains(again.out, "Every database is clean.")) << again.out;
  std::filesystem::remove_all(dir);
}

void Live(const std::string& connection) {
  auto admin = COdbcUpdateServer::Open(connection);
  std::printf("engine: %s\n", admin->IsBabelfish() ? "Babelfish for PostgreSQL" : "SQL Server");
  live::ScratchDatabase db(*admin, "XemyDBU_Verify");
  live::LoadBaseline(*admin);
  const ProgramRun update = RunProgram({"update"}, db.ConnectionString());
  ASSERT_EQ(update.exitCode, 0) << update.out << update.err;

  // 1. Just updated: clean; the fingerprint of every row unchanged by the verify.
  const live::Fingerprint before = live::TakeFingerprint(*admin, live::RowDetail::kEveryRow);
  const Verified clean = Verify(db.ConnectionString());
  EXPECT_EQ(clean.exitCode, 0) << clean.text;
  EXPECT_TRUE(clean.findings.empty()) << Listed(clean.findings);
  EXPECT_EQ(clean.result.value("clean", false), true) << clean.text;
  EXPECT_EQ(clean.plan.value("from", 0), 190200) << clean.text;
  EXPECT_EQ(clean.plan.value("to", 0), 190221) << clean.text;
  EXPECT_EQ(clean.plan.value("steps", 0), 21) << clean.text;
  EXPECT_GT(clean.statuses, 100u) << "the replay's status lines, as the update's";
  const auto kept = live::Differences(before, live::TakeFingerprint(*admin, live::RowDetail::kEveryRow));
  EXPECT_TRUE(kept.empty()) << "verify kept something: " << (kept.empty() ? "" : kept.front());

  // 2. The customer's own objects: still clean.
  for (const char* sql : kCustomerObjects) admin->gExecute(sql);
  for (int i = 0; i < 20; ++i)
    admin->gExecute("CREATE TABLE dbo.KundeExtra" + std::to_string(i) + " (a int NOT NULL PRIMARY KEY, b nvarchar(10))");
  const Verified customer = Verify(db.ConnectionString());
  EXPECT_EQ(customer.exitCode, 0) << customer.text;
  EXPECT_TRUE(customer.findings.empty()) << Listed(customer.findings);

  // 2b. The office works on after the update: verify stays clean and names the conversions it
  // leaves alone; a repair of the clean database writes its history row and nothing else.
  for (const auto& w : kOfficeWork) admin->gExecute(w.sql);
  const auto officeRows = OfficeRows(*admin);
  const Verified office = Verify(db.ConnectionString());
  EXPECT_EQ(office.exitCode, 0) << office.text;
  EXPECT_TRUE(office.findings.empty()) << "the office's own work is no drift:\n" << Listed(office.findings);
  EXPECT_FALSE(office.result.value("notJudged", Json::array()).empty()) << office.text;
  {
    const live::Fingerprint clean = live::TakeFingerprint(*admin, live::RowDetail::kEveryRow);
    const ProgramRun repair = RunProgram({"repair"}, db.ConnectionString());
    EXPECT_EQ(repair.exitCode, 0) << repair.out << repair.err;
    EXPECT_TRUE(Contains(repair.out, "nothing to repair")) << repair.out;
    for (const auto& d : live::Differences(clean, live::TakeFingerprint(*admin, live::RowDetail::kEveryRow),
                                           [](const std::string& key) { return Contains(key, "tsysdbversionhistory"); }))
      ADD_FAILURE() << "a repair of a clean database changed: " << d;
    ExpectOfficeRowsAsTheyWere(*admin, officeRows, "repair of a clean database");
  }

  // 3. Blocked, cut or interrupted halfway: nothing kept.
  BlockedVerifyKeepsNothing(*admin, db.ConnectionString());
  CutOrInterruptedVerifyKeepsNothing(*admin, db.ConnectionString());

  // 4. The planted drifts, each found once; the database as it was after verify.
  const live::Fingerprint beforeDrifts = live::TakeFingerprint(*admin);
  for (const auto& d : Drifts()) d.plant(*admin);
  const live::Fingerprint drifted = live::TakeFingerprint(*admin, live::RowDetail::kEveryRow);
  const Verified found = Verify(db.ConnectionString());
  CheckDrifts(found);
  const auto keptAfterDrift = live::Differences(drifted, live::TakeFingerprint(*admin, live::RowDetail::kEveryRow));
  EXPECT_TRUE(keptAfterDrift.empty()) << "verify kept something: " << (keptAfterDrift.empty() ? "" : keptAfterDrift.front());

  // 4b. A repair stopped or cut anywhere keeps nothing.
  StoppedRepairKeepsNothing(*admin, db.ConnectionString());

  // 5. repair --trial, repair, verify; the office's rows as they were throughout.
  RepairPutsBackWhatWasPlanted(*admin, db.ConnectionString(), beforeDrifts);
  ExpectOfficeRowsAsTheyWere(*admin, officeRows, "repair of the drifts");

  // 5b. A trigger of the customer's that refuses what the replay writes: verify and repair
  // --trial name its message at its step, and keep nothing.
  {
    admin->gExecute("CREATE TRIGGER dbo.KundeSperrtFunktionen ON dbo.BRFunktion AFTER INSERT AS "
                    "BEGIN RAISERROR(N'Kanzlei: neue Funktionen nur nach Freigabe', 16, 1); END");
    admin->gExecute("DELETE FROM dbo.BRFunktion WHERE Rf_ID = 85");
    const live::Fingerprint guarded = live::TakeFingerprint(*admin, live::RowDetail::kEveryRow);
    for (const bool repair : {false, true}) {
      const ProgramRun r = repair ? RunProgram({"repair", "--trial"}, db.ConnectionString())
                                  : RunProgram({"verify"}, db.ConnectionString());
      const std::string what = repair ? "repair --trial" : "verify";
      EXPECT_EQ(r.exitCode, repair ? 1 : 2) << what << "\n" << r.out << r.err;
      EXPECT_TRUE(Contains(r.out + r.err, "Kanzlei: neue Funktionen nur nach Freigabe"))
          << what << " names the trigger's message\n" << r.out << r.err;
      EXPECT_TRUE(Contains(r.out + r.err, "build 19.02.3")) << what << " names the step\n" << r.out << r.err;
      const auto kept = live::Differences(guarded, live::TakeFingerprint(*admin, live::RowDetail::kEveryRow));
      EXPECT_TRUE(kept.empty()) << what << " kept something: " << (kept.empty() ? "" : kept.front());
    }
    admin->gExecute("DROP TRIGGER dbo.KundeSperrtFunktionen");
    const ProgramRun repaired = RunProgram({"repair"}, db.ConnectionString());
    EXPECT_EQ(repaired.exitCode, 0) << repaired.out << repaired.err;
  }

  // 6. The fleet: verify, repair, verify.
  FleetVerifyAndRepair(*admin, connection, db.Name());
}

TEST(LiveVerify, FindsWhatIsNotInPlaceAndNothingElse) {
  const std::string connection = live::TestConnection();
  if (connection.empty()) GTEST_SKIP() << live::kSkipReason;
  live::RunScenarios(connection, Live);
}

}  // namespace
