// The whole update against a live SQL Server: XEMYDBU_TEST_CONNECTION names a server on which
// this test may create and drop a scratch database. Without it the test is skipped.
//
// Steps: fresh database from db/baseline-190200.sql; gDBU(190200, 190221) through the module
// (dlopen, C entry points); check tables, columns, indexes, relations, rows, procedures and
// versions; run again and compare the schema and every row (a rerun changes only what the build
// scripts change without testing first, each such table checked for it); then a second database
// where Person_Kommunikation vanishes when build 6 starts: the update fails there, builds up to 5
// stay recorded, and after the repair a rerun from 19.02.5 completes.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/dbu_error.h"
#include "host/dbupdate.h"
#include "platform/odbc/odbc_server.h"
#include "tests/live/support/live_test.h"

namespace {

using namespace xemy;
using live::Env;

class Host : public IMMCInterface {
 public:
  std::function<void(std::int32_t, const StatusValue&)> hook;
  std::vector<std::string> logs;
  void gSetStatusbar(std::int32_t e, const StatusValue& v) override {
    if (e == eStatusLogEntry && v.IsRecord()) logs.push_back(v.Record()[1] + " " + v.Record()[2]);
    if (hook) hook(e, v);
  }
};

struct Module {
  void* handle = nullptr;
  IDBUpdate* (*create)() = nullptr;
  void (*destroy)(IDBUpdate*) = nullptr;
};

bool Exists(COdbcUpdateServer& s, const std::string& sql) { return s.gbRecordExists(sql); }

void RunUpdate(const Module& m, COdbcUpdateServer& s, Host& host, std::int32_t from, std::int32_t to) {
  std::unique_ptr<IDBUpdate, void (*)(IDBUpdate*)> u(m.create(), m.destroy);
  if (!u) throw DBUError(kErrInternal, "live", "XemyDBU_CreateDBUpdate lieferte nichts");
  u->gConstructor(host, s);
  u->gDBU(from, to);
  u->gDestructor();
}

void CheckFinished(COdbcUpdateServer& s, const std::string& when) {
  for (const char* t : {"tOnlineKonto", "tEMVOnlKonten", "tBearbStatus", "tEMVReweBearbSts"})
    EXPECT_TRUE(Exists(s, std::string("SELECT 1 FROM sys.tables WHERE name = N'") + t + "'")) << when + ": table " + t;
  const std::pair<const char*, const char*> columns[] = {
      {"tOnlineKonto", "dlTeilnahmeNQ"},     {"tEMVReweKonten", "ReweKt_nrBank3_4"},
      {"tEMVReweBuchungen", "ReweBu_AnzBsBkausz_4"}, {"tEMVReWeWJ", "WJ_FibuLeistMon"},
      {"tEMVReWePJ", "WJ_FibuLeistMon"},     {"tEMVBank", "Bk_KdNr_5"},
      {"STM_BKtoZusatz", "dcImportInfo"},    {"STM_BKtoZusatz", "dcKundenNrbeiBank"},
      {"Steuersatz", "dlKtoUStFolgepfaellig"}, {"Buchungssatz", "ddtLDatum"},
      {"Buchungssatz", "ZbrKontrolle"},      {"tSZFibuSteuern", "dcEntnVJ"},
      {"tKontoauszugRegelBU", "dcBeleg2"},   {"Person_Wirtschaftsjahr", "dbFibuLeistungsmonat"}};
  for (const auto& [t, c] : columns) EXPECT_TRUE(s.gbColumnExists(t, c)) << when + ": column " + t + "." + c;
  EXPECT_TRUE(s.gvGetValue("SELECT COL_LENGTH(N'dbo.tOnlineKonto', N'dcAccount')") == "510")
      << when + ": dcAccount 255";
  EXPECT_TRUE(s.gvGetValue("SELECT COL_LENGTH(N'dbo.STM_BKtoZusatz', N'dcImportInfo')") == "1024")
      << when + ": dcImportInfo 512";
  EXPECT_TRUE(Exists(s, "SELECT 1 FROM sys.key_constraints WHERE name = N'PK_tOnlineKonto'"))
      << when + ": PK_tOnlineKonto";
  EXPECT_TRUE(
      s.gvGetValue("SELECT COUNT(*) FROM sys.foreign_keys WHERE parent_object_id = OBJECT_ID(N'dbo.tOnlineKonto')") ==
      "3")
      << when + ": three relations of tOnlineKonto";
  EXPECT_TRUE(!Exists(s, "SELECT 1 FROM sys.foreign_keys WHERE parent_object_id = OBJECT_ID(N'dbo.tEMVReweBearbSts')"))
      << when + ": no relation of tEMVReweBearbSts";
  EXPECT_TRUE(
      s.gvGetValue("SELECT COUNT(*) FROM sys.indexes i JOIN sys.index_columns ic ON ic.object_id = i.object_id AND "
                   "ic.index_id = i.index_id JOIN sys.columns c ON c.object_id = ic.object_id AND c.column_id = "
                   "ic.column_id WHERE i.object_id = OBJECT_ID(N'dbo.Person_Kommunikation') AND c.name = N'Ps_Id' "
                   "AND i.is_primary_key = 0 AND i.is_unique = 0") == "1")
      << when + ": one plain index on Person_Kommunikation.Ps_Id";
  EXPECT_TRUE(s.gvGetValue("SELECT CAST(value AS nvarchar(400)) FROM sys.extended_properties WHERE major_id = "
                           "OBJECT_ID(N'dbo.tOnlineKonto') AND name = N'MS_Description' AND minor_id = "
                           "COLUMNPROPERTY(major_id, N'ddBankkonto', 'ColumnId')") ==
              "Bankkonto (Fibu-Kontonummer) für die Buchungserzeugung aus dem Bankauszug")
      << when + ": column description with umlaut";
  // By its column: not every engine keeps a default constraint's name.
  const std::string def = s.gvGetValue(
      "SELECT d.definition FROM sys.default_constraints d JOIN sys.columns c ON c.object_id = d.parent_object_id AND "
      "c.column_id = d.parent_column_id WHERE d.parent_object_id = OBJECT_ID(N'dbo.STM_BKtoZusatz') AND "
      "c.name = N'dcImportInfo'");
  EXPECT_TRUE(def.find("'||||||||||'") != std::string::npos) << when + ": default of dcImportInfo, got " + def;
  EXPECT_TRUE(s.gvGetValue("SELECT delete_referential_action_desc FROM sys.foreign_keys WHERE parent_object_id = "
                           "OBJECT_ID(N'dbo.tOnlineKonto') AND referenced_object_id = OBJECT_ID(N'dbo.Adresse')") ==
              "SET_NULL")
      << when + ": optional relation sets NULL";
  EXPECT_TRUE(s.gvGetValue("SELECT COLUMNPROPERTY(OBJECT_ID(N'dbo.tOnlineKonto'), N'idOnlineKonto', 'IsIdentity')") ==
              "1")
      << when + ": id column is an identity";
  for (const char* id : {"85", "89"})
    EXPECT_TRUE(Exists(s, std::string("SELECT Rf_ID FROM BRFunktion WHERE Rf_ID = ") + id))
        << when + ": BRFunktion " + id;
  EXPECT_TRUE(Exists(s, "SELECT DokV_Id FROM Dokumentvorlagen WHERE App_Id = 1060 AND DokV_Key = 9130"))
      << when + ": template Unterlagen";
  EXPECT_TRUE(Exists(s, "SELECT idTat FROM tTaetigkeit WHERE dcName = N'Zedez-Servicegebühr'"))
      << when + ": activity with umlaut";
  EXPECT_TRUE(s.gsGetDBVersion("2x3") == "19.02.20")
      << when + ": version 19.02.20 (target is not recorded), got " + s.gsGetDBVersion("2x3");
  EXPECT_TRUE(
      s.gvGetValue("SELECT COUNT(DISTINCT dlVersion) FROM tSysDBVersionHistory WHERE dlVersion BETWEEN 190201 AND "
                   "190220") == "20")
      << when + ": history 190201..190220";
}

// The rows in `before` and not in `after`, and those in `after` and not in `before`.
std::pair<std::vector<std::string>, std::vector<std::string>> ChangedRows(const std::vector<std::string>& before,
                                                                         const std::vector<std::string>& after) {
  std::pair<std::vector<std::string>, std::vector<std::string>> out;
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(out.first));
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(out.second));
  return out;
}

// A row of live::RowsOf ("column=value | ...") split into its fields.
std::vector<std::pair<std::string, std::string>> Fields(const std::string& row) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t start = 0;
  while (start <= row.size()) {
    std::size_t end = row.find(" | ", start);
    if (end == std::string::npos) end = row.size();
    const std::string part = row.substr(start, end - start);
    const std::size_t eq = part.find('=');
    out.emplace_back(part.substr(0, eq), eq == std::string::npos ? std::string() : part.substr(eq + 1));
    start = end + 3;
  }
  return out;
}

std::string Field(const std::string& row, const std::string& column) {
  for (const auto& [name, value] : Fields(row))
    if (name == column) return value;
  return "?";
}

// The row with `column` left out.
std::string Without(const std::string& row, const std::string& column) {
  std::string out;
  for (const auto& [name, value] : Fields(row))
    if (name != column) out += (out.empty() ? "" : " | ") + name + "=" + value;
  return out;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// What a rerun from 19.02.0 over an updated database rewrites, and why: statements of the build
// scripts that change without testing first. The module's own tasks test first and change
// nothing. Each check returns "" when the rows changed only as explained.
using RowCheck = std::function<std::string(COdbcUpdateServer&, const std::vector<std::string>& before,
                                           const std::vector<std::string>& after)>;
const std::vector<std::pair<std::string, RowCheck>>& RerunRewrites() {
  static const std::vector<std::pair<std::string, RowCheck>> rewrites = {
      // Build 2's "UPDATE Angelegenheit_GebVO SET AGV_AufErfassbar = ISNULL(AGV_AufErfassbar, 0) | 24"
      // reaches every row, on a rerun also the matter build 21 inserted (1 -> 25).
      {"Angelegenheit_GebVO",
       [](COdbcUpdateServer& s, const std::vector<std::string>& before, const std::vector<std::string>& after) {
         const std::string matter =
             s.gvGetValue("SELECT Ang_Id FROM dbo.Angelegenheit_v4 WHERE Ang_Name = N'NORVEL Quellnet - Digitaler "
                          "Finanzbericht'");
         const auto [gone, come] = ChangedRows(before, after);
         if (gone.size() != 1 || come.size() != 1) return std::string("more than the matter of build 21 changed");
         if (Field(gone[0], "ang_id") != matter || Without(gone[0], "agv_auferfassbar") != Without(come[0], "agv_auferfassbar"))
           return "another row or column changed: " + gone[0] + " -> " + come[0];
         if (Field(gone[0], "agv_auferfassbar") != "1" || Field(come[0], "agv_auferfassbar") != "25")
           return "AGV_AufErfassbar " + Field(gone[0], "agv_auferfassbar") + " -> " + Field(come[0], "agv_auferfassbar") +
                  ", expected 1 -> 25";
         return std::string();
       }},
      // Builds 2 and 6 clear the standard bookings of the profit split and write them again
      // (GvAuftBuchung_ClearStd, GvAuftBuchung_Persist), each under a new id from tLookup.
      {"tAuftBuchungen",
       [](COdbcUpdateServer&, const std::vector<std::string>& before, const std::vector<std::string>& after) {
         std::vector<std::string> a, b;
         for (const auto& r : before) a.push_back(Without(r, "idauftbu"));
         for (const auto& r : after) b.push_back(Without(r, "idauftbu"));
         std::sort(a.begin(), a.end());
         std::sort(b.begin(), b.end());
         return a == b ? std::string() : std::string("rows differ in more than their ids");
       }},
      // The id counters only move on: the bookings written again, and the template "Unterlage"
      // that build 3's script inserts again and build 21's task deletes again.
      {"tLookup",
       [](COdbcUpdateServer& s, const std::vector<std::string>& before, const std::vector<std::string>& after) {
         const auto [gone, come] = ChangedRows(before, after);
         if (gone.size() != come.size()) return std::string("counters added or removed");
         for (std::size_t i = 0; i < gone.size(); ++i) {
           const std::string table = Field(gone[i], "dctable");
           if (table != Field(come[i], "dctable") || (table != "tAuftBuchungen" && table != "Dokumentvorlagen"))
             return "counter changed: " + gone[i] + " -> " + come[i];
           if (std::stol(Field(come[i], "id")) <= std::stol(Field(gone[i], "id")))
             return "counter went back: " + gone[i] + " -> " + come[i];
         }
         const std::string counter = s.gvGetValue("SELECT ID FROM dbo.tLookup WHERE dcTable = N'tAuftBuchungen'");
         const std::string highest = s.gvGetValue("SELECT MAX(idAuftBu) FROM dbo.tAuftBuchungen");
         return counter == highest ? std::string()
                                   : "counter of tAuftBuchungen " + counter + ", highest id " + highest;
       }},
  };
  return rewrites;
}

// Every row of every table as before the rerun, but for the version history and the rewrites
// the scripts make.
void CheckRerunRewritesOnlyWhatTheScriptsDo(COdbcUpdateServer& s, const live::Fingerprint& everyRowBefore,
                                            const std::map<std::string, std::vector<std::string>>& rowsBefore) {
  const auto changes = live::Differences(everyRowBefore, live::TakeFingerprint(s, live::RowDetail::kEveryRow),
                                         [](const std::string& key) {
                                           if (key == "rows tsysdbversionhistory") return true;
                                           for (const auto& [table, check] : RerunRewrites())
                                             if (key == "rows " + Lower(table)) return true;
                                           return false;
                                         });
  for (const auto& c : changes) ADD_FAILURE() << "second run, every row: " << c;
  EXPECT_TRUE(changes.empty()) << "second run: every row of every other table as before";
  for (const auto& [table, check] : RerunRewrites()) {
    const std::string problem = check(s, rowsBefore.at(table), live::RowsOf(s, table));
    EXPECT_TRUE(problem.empty()) << "second run: " << table << " changed only as its script does: " << problem;
  }
}

void Live(const std::string& connection) {
  Module m;
  const std::string modulePath = Env("XEMYDBU_MODULE_PATH").empty() ? std::string(XEMY_BIN_DIR) + "/XemyDBU1902.so"
                                                                     : Env("XEMYDBU_MODULE_PATH");
  m.handle = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m.handle) {
    ADD_FAILURE() << "cannot load " + modulePath + ": " + dlerror();
    return;
  }
  m.create = reinterpret_cast<IDBUpdate* (*)()>(dlsym(m.handle, "XemyDBU_CreateDBUpdate"));
  m.destroy = reinterpret_cast<void (*)(IDBUpdate*)>(dlsym(m.handle, "XemyDBU_DestroyDBUpdate"));
  if (!m.create || !m.destroy) {
    ADD_FAILURE() << "entry points missing in " + modulePath;
    return;
  }

  auto server = COdbcUpdateServer::Open(connection);
  std::printf("engine: %s\n", server->IsBabelfish() ? "Babelfish for PostgreSQL" : "SQL Server");

  // 1. Full update and its result.
  try {
    live::ScratchDatabase db(*server, "XemyDBU_Live");
    live::LoadBaseline(*server);
    const std::string procsBefore = server->gvGetValue("SELECT COUNT(*) FROM sys.procedures");
    EXPECT_TRUE(server->gsGetDBVersion("2x3") == "19.02.0") << "baseline at 19.02.0";
    Host host;
    RunUpdate(m, *server, host, 190200, 190221);
    const auto ok = std::count_if(host.logs.begin(), host.logs.end(),
                                  [](const std::string& l) { return l.ends_with("--> OK"); });
    EXPECT_TRUE(ok == 21) << "21 builds logged as done, got " + std::to_string(ok);
    CheckFinished(*server, "first run");
    EXPECT_TRUE(std::stoi(server->gvGetValue("SELECT COUNT(*) FROM sys.procedures")) > std::stoi(procsBefore))
        << "scripts created procedures";

    // 2. Again from 19.02.0 over the finished database: nothing changes but the history of
    // the versions each run records. The users' work since the update stays: a staff-planning
    // workspace (application 1780) that a repeated view reset would delete.
    server->gExecute("INSERT INTO dbo.tWorkspaces (idWorkspace, App_Id, DI_Id, dmWorkspace) VALUES (9001, 1780, NULL, "
                     "N'<Arbeitsbereich nach dem Update/>')");
    const auto before = live::TakeFingerprint(*server);
    const auto everyRowBefore = live::TakeFingerprint(*server, live::RowDetail::kEveryRow);
    std::map<std::string, std::vector<std::string>> rowsBefore;
    for (const auto& [table, explain] : RerunRewrites()) rowsBefore[table] = live::RowsOf(*server, table);
    Host again;
    RunUpdate(m, *server, again, 190200, 190221);
    const auto after = live::TakeFingerprint(*server);
    CheckRerunRewritesOnlyWhatTheScriptsDo(*server, everyRowBefore, rowsBefore);
    const auto changes =
        live::Differences(before, after, [](const std::string& key) { return key == "rows tsysdbversionhistory"; });
    for (const auto& c : changes) ADD_FAILURE() << "second run: " + c;
    EXPECT_TRUE(changes.empty()) << "second run changed nothing (" + std::to_string(after.size()) + " facts compared)";
    CheckFinished(*server, "second run");
    EXPECT_TRUE(Exists(*server, "SELECT 1 FROM dbo.tWorkspaces WHERE idWorkspace = 9001"))
        << "second run kept the staff-planning workspace saved after the first";
  } catch (const DBUError& e) {
    ADD_FAILURE() << "update failed: " + std::to_string(e.Number()) + " " + e.Source() + " " + e.Description();
  }

  // 3. A table vanishes when build 6 starts; repair, rerun.
  try {
    live::ScratchDatabase db(*server, "XemyDBU_LiveFail");
    live::LoadBaseline(*server);
    // The damage and the repair come from another session, as an administrator's would.
    auto admin = COdbcUpdateServer::Open(db.ConnectionString());
    Host host;
    host.hook = [&](std::int32_t e, const StatusValue& v) {
      if (e == eStatusInformation && v.IsText() && v.Text() == "Aktualisierung auf Build '19.02.6'")
        admin->gExecute("EXEC sp_rename N'dbo.Person_Kommunikation', N'Person_Kommunikation_weg', N'OBJECT'");
    };
    bool failed = false;
    try {
      RunUpdate(m, *server, host, 190200, 190221);
    } catch (const DBUError& e) {
      failed = true;
      std::printf("  expected failure: %d %s\n", e.Number(), e.Description().c_str());
      EXPECT_TRUE(e.Number() == kErrObjectMissingInDb) << "build 6 fails with 50502";
    }
    EXPECT_TRUE(failed) << "update stops in build 6";
    EXPECT_TRUE(server->gvGetValue("SELECT @@TRANCOUNT") == "0")
        << "no transaction left open, got " + server->gvGetValue("SELECT @@TRANCOUNT");
    EXPECT_TRUE(server->gsGetDBVersion("2x3") == "19.02.5")
        << "version stays 19.02.5, got " + server->gsGetDBVersion("2x3");
    EXPECT_TRUE(server->gvGetValue("SELECT MAX(dlVersion) FROM tSysDBVersionHistory") == "190205")
        << "history ends at 190205";
    admin->gExecute("EXEC sp_rename N'dbo.Person_Kommunikation_weg', N'Person_Kommunikation', N'OBJECT'");
    admin.reset();
    Host rerun;
    RunUpdate(m, *server, rerun, 190205, 190221);
    CheckFinished(*server, "rerun after repair");
  } catch (const DBUError& e) {
    ADD_FAILURE() << "failure scenario: " + std::to_string(e.Number()) + " " + e.Source() + " " + e.Description();
  }
}

}  // namespace

TEST(LiveUpdate, TheWholeUpdateOnALiveDatabase) {
  const std::string connection = live::TestConnection();
  if (connection.empty()) GTEST_SKIP() << live::kSkipReason;
  live::RunScenarios(connection, Live);
}
