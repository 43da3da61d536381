// The whole update against a live SQL Server: XEMYDBU_TEST_CONNECTION names a server on which
// this test may create and drop a scratch database. Without it the test exits 77, which CTest
// shows as skipped.
//
// Steps: fresh database from db/baseline-190200.sql; gDBU(190200, 190221) through the module
// (dlopen, C entry points); check tables, columns, indexes, relations, rows, procedures and
// versions; run again and compare the schema and row counts; then a second database where
// Person_Kommunikation vanishes when build 6 starts: the update fails there, builds up to 5 stay
// recorded, and after the repair a rerun from 19.02.5 completes.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "errors/dbu_error.h"
#include "host/dbupdate.h"
#include "platform/odbc/odbc_server.h"

namespace {

using namespace xemy;

// Counts failed Check calls; checks do not stop the run, and main's exit status follows this
// count.
int g_failures = 0;

// Prints one ok/FAIL line per check, so the output reads as a list of results.
void Check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "  ok  " : "  FAIL", what.c_str());
  if (!ok) ++g_failures;
}

// The scripts are Windows-1252; the server takes UTF-8.
std::string Cp1252ToUtf8(const std::string& in) {
  // Lookup for bytes 0x80..0x9F only.
  static const char16_t k80[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                   0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  std::u16string w;
  // Every byte outside 0x80..0x9F is taken as the code point of the same value, so byte 0xFC
  // becomes U+00FC; bytes inside that range go through k80.
  for (unsigned char c : in) w += (c >= 0x80 && c < 0xA0) ? k80[c - 0x80] : static_cast<char16_t>(c);
  return odbc::Utf16ToUtf8(w);
}

// A line that is exactly GO in any letter case, after trimming spaces, tabs and CR, ends a batch.
// The GO line itself is dropped, and "GO 5" or "GO;" are not separators.
std::vector<std::string> SplitAtGo(const std::string& script) {
  std::vector<std::string> batches;
  std::string current, line;
  std::istringstream in(script);
  auto flush = [&] {
    // Batches of whitespace only, such as those between two GO lines, are dropped rather than sent
    // to the server.
    if (current.find_first_not_of(" \t\r\n") != std::string::npos) batches.push_back(current);
    current.clear();
  };
  while (std::getline(in, line)) {
    std::string t = line;
    t.erase(0, t.find_first_not_of(" \t\r"));
    // For a blank line both trims leave an empty string: find_last_not_of gives npos and npos + 1
    // wraps to 0.
    t.erase(t.find_last_not_of(" \t\r") + 1);
    if (t.size() == 2 && (t[0] == 'G' || t[0] == 'g') && (t[1] == 'O' || t[1] == 'o')) flush();
    else current += line + "\n";
  }
  // Text after the last GO, or a script with no GO at all, becomes the final batch.
  flush();
  return batches;
}

// Host side handed to the module. It keeps each log entry as fields 1 and 2 of the record, joined
// by a space, and passes every status call on to hook.
class Host : public IMMCInterface {
 public:
  std::function<void(std::int32_t, const StatusValue&)> hook;
  std::vector<std::string> logs;
  void gSetStatusbar(std::int32_t e, const StatusValue& v) override {
    if (e == eStatusLogEntry && v.IsRecord()) logs.push_back(v.Record()[1] + " " + v.Record()[2]);
    if (hook) hook(e, v);
  }
};

// The loaded library and its two C entry points; create and destroy must come from the same
// handle.
struct Module {
  void* handle = nullptr;
  IDBUpdate* (*create)() = nullptr;
  void (*destroy)(IDBUpdate*) = nullptr;
};

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Schema and row counts as sorted text lines, so that two states compare line by line.
std::map<std::string, std::string> Fingerprint(COdbcUpdateServer& s) {
  std::map<std::string, std::string> fp;
  auto add = [&](const std::string& sql) {
    for (const auto& r : s.gvGetRows(sql).Rows()) fp[r.at(0).value_or("")] = r.at(1).value_or("");
  };
  add("SELECT N'col ' + t.name + N'.' + c.name, ty.name + N'(' + CAST(c.max_length AS nvarchar(10)) + N') ' + "
      "CASE WHEN c.is_nullable = 1 THEN N'NULL' ELSE N'NOT NULL' END FROM sys.tables t JOIN sys.columns c ON "
      "c.object_id = t.object_id JOIN sys.types ty ON ty.user_type_id = c.user_type_id");
  add("SELECT N'idx ' + t.name + N'.' + i.name, CAST(i.type AS nvarchar(5)) + N' ' + CAST(i.is_unique AS nvarchar(5)) "
      "FROM sys.tables t JOIN sys.indexes i ON i.object_id = t.object_id WHERE i.name IS NOT NULL");
  add("SELECT N'fk ' + fk.name, OBJECT_NAME(fk.parent_object_id) + N' -> ' + OBJECT_NAME(fk.referenced_object_id) "
      "FROM sys.foreign_keys fk");
  add("SELECT N'proc ' + o.name, o.type FROM sys.objects o WHERE o.type IN ('P', 'FN', 'IF', 'TF', 'V', 'TR')");
  // Only partitions of the heap (0) or clustered index (1) are summed, so each row is counted
  // once, not once per index.
  add("SELECT N'rows ' + t.name, CAST(SUM(p.rows) AS nvarchar(20)) FROM sys.tables t JOIN sys.partitions p ON "
      "p.object_id = t.object_id AND p.index_id IN (0, 1) GROUP BY t.name");
  return fp;
}

bool Exists(COdbcUpdateServer& s, const std::string& sql) { return s.gbRecordExists(sql); }

// Runs the baseline batches in order on s's current database, which is the scratch database after
// CreateScratch. A missing file throws kErrInternal before anything is executed.
void LoadBaseline(COdbcUpdateServer& s) {
  std::ifstream in(std::string(XEMY_SOURCE_DIR) + "/db/baseline-190200.sql", std::ios::binary);
  if (!in) throw DBUError(kErrInternal, "live", "db/baseline-190200.sql fehlt");
  std::stringstream ss;
  ss << in.rdbuf();
  for (const auto& batch : SplitAtGo(Cp1252ToUtf8(ss.str()))) s.gExecute(batch);
}

// Leaves the session inside the new database; LoadBaseline, RunUpdate and the checks that follow
// all rely on that.
void CreateScratch(COdbcUpdateServer& s, const std::string& db) {
  s.gExecute("USE [master]");
  s.gExecute("CREATE DATABASE [" + db + "]");
  s.gExecute("USE [" + db + "]");
}

// A non-empty XEMYDBU_TEST_KEEP_DB keeps the database for inspection.
void DropScratch(COdbcUpdateServer& s, const std::string& db) {
  if (!Env("XEMYDBU_TEST_KEEP_DB").empty()) {
    std::printf("keeping database %s\n", db.c_str());
    return;
  }
  try {
    s.gExecute("USE [master]");
    // SINGLE_USER WITH ROLLBACK IMMEDIATE ends other connections to the database so DROP DATABASE
    // is not refused. The DB_ID guard makes a second drop do nothing.
    s.gExecute("IF DB_ID(N'" + db + "') IS NOT NULL BEGIN ALTER DATABASE [" + db +
               "] SET SINGLE_USER WITH ROLLBACK IMMEDIATE; DROP DATABASE [" + db + "]; END");
  } catch (const DBUError& e) {
    // A failed drop is printed, not rethrown, so cleanup never turns into a failed run.
    std::printf("could not drop %s: %s\n", db.c_str(), e.Description().c_str());
  }
}

// The object is freed through the module's own destroy function. The calls run in the order
// gConstructor, gDBU, gDestructor; if gDBU throws, gDestructor is skipped, but destroy still runs.
void RunUpdate(const Module& m, COdbcUpdateServer& s, Host& host, std::int32_t from, std::int32_t to) {
  std::unique_ptr<IDBUpdate, void (*)(IDBUpdate*)> u(m.create(), m.destroy);
  if (!u) throw DBUError(kErrInternal, "live", "XemyDBU_CreateDBUpdate lieferte nichts");
  u->gConstructor(host, s);
  u->gDBU(from, to);
  u->gDestructor();
}

// Expected state after 190200→190221. The when text prefixes each message, so the three callers'
// results can be told apart.
void CheckFinished(COdbcUpdateServer& s, const std::string& when) {
  for (const char* t : {"tOnlineKonto", "tEMVOnlKonten", "tBearbStatus", "tEMVReweBearbSts"})
    Check(Exists(s, std::string("SELECT 1 FROM sys.tables WHERE name = N'") + t + "'"), when + ": table " + t);
  const std::pair<const char*, const char*> columns[] = {
      {"tOnlineKonto", "dlTeilnahmeNQ"},     {"tEMVReweKonten", "ReweKt_nrBank3_4"},
      {"tEMVReweBuchungen", "ReweBu_AnzBsBkausz_4"}, {"tEMVReWeWJ", "WJ_FibuLeistMon"},
      {"tEMVReWePJ", "WJ_FibuLeistMon"},     {"tEMVBank", "Bk_KdNr_5"},
      {"STM_BKtoZusatz", "dcImportInfo"},    {"STM_BKtoZusatz", "dcKundenNrbeiBank"},
      {"Steuersatz", "dlKtoUStFolgepfaellig"}, {"Buchungssatz", "ddtLDatum"},
      {"Buchungssatz", "ZbrKontrolle"},      {"tSZFibuSteuern", "dcEntnVJ"},
      {"tKontoauszugRegelBU", "dcBeleg2"},   {"Person_Wirtschaftsjahr", "dbFibuLeistungsmonat"}};
  for (const auto& [t, c] : columns) Check(s.gbColumnExists(t, c), when + ": column " + t + "." + c);
  // COL_LENGTH counts bytes, two per nvarchar character: 510 bytes is 255 characters, 1024 is 512.
  Check(s.gvGetValue("SELECT COL_LENGTH(N'dbo.tOnlineKonto', N'dcAccount')") == "510", when + ": dcAccount 255");
  Check(s.gvGetValue("SELECT COL_LENGTH(N'dbo.STM_BKtoZusatz', N'dcImportInfo')") == "1024",
        when + ": dcImportInfo 512");
  Check(Exists(s, "SELECT 1 FROM sys.key_constraints WHERE name = N'PK_tOnlineKonto'"), when + ": PK_tOnlineKonto");
  Check(s.gvGetValue("SELECT COUNT(*) FROM sys.foreign_keys WHERE parent_object_id = OBJECT_ID(N'dbo.tOnlineKonto')") ==
            "3",
        when + ": three relations of tOnlineKonto");
  Check(!Exists(s, "SELECT 1 FROM sys.foreign_keys WHERE parent_object_id = OBJECT_ID(N'dbo.tEMVReweBearbSts')"),
        when + ": no relation of tEMVReweBearbSts");
  Check(s.gvGetValue("SELECT COUNT(*) FROM sys.indexes i JOIN sys.index_columns ic ON ic.object_id = i.object_id AND "
                     "ic.index_id = i.index_id JOIN sys.columns c ON c.object_id = ic.object_id AND c.column_id = "
                     "ic.column_id WHERE i.object_id = OBJECT_ID(N'dbo.Person_Kommunikation') AND c.name = N'Ps_Id' "
                     "AND i.is_primary_key = 0 AND i.is_unique = 0") == "1",
        when + ": one plain index on Person_Kommunikation.Ps_Id");
  Check(s.gvGetValue("SELECT CAST(value AS nvarchar(400)) FROM sys.extended_properties WHERE major_id = "
                     "OBJECT_ID(N'dbo.tOnlineKonto') AND name = N'MS_Description' AND minor_id = "
                     "COLUMNPROPERTY(major_id, N'ddBankkonto', 'ColumnId')") ==
            "Bankkonto (Fibu-Kontonummer) für die Buchungserzeugung aus dem Bankauszug",
        when + ": column description with umlaut");
  Check(s.gvGetValue("SELECT definition FROM sys.default_constraints WHERE name = N'DF_STM_BKtoZusatz_dcImportInfo'") ==
            "(N'||||||||||')",
        when + ": default of dcImportInfo");
  Check(s.gvGetValue("SELECT delete_referential_action_desc FROM sys.foreign_keys WHERE parent_object_id = "
                     "OBJECT_ID(N'dbo.tOnlineKonto') AND referenced_object_id = OBJECT_ID(N'dbo.Adresse')") ==
            "SET_NULL",
        when + ": optional relation sets NULL");
  Check(s.gvGetValue("SELECT COLUMNPROPERTY(OBJECT_ID(N'dbo.tOnlineKonto'), N'idOnlineKonto', 'IsIdentity')") == "1",
        when + ": id column is an identity");
  for (const char* id : {"85", "89"})
    Check(Exists(s, std::string("SELECT Rf_ID FROM BRFunktion WHERE Rf_ID = ") + id), when + ": BRFunktion " + id);
  Check(Exists(s, "SELECT DokV_Id FROM Dokumentvorlagen WHERE App_Id = 1060 AND DokV_Key = 9130"),
        when + ": template Unterlagen");
  Check(Exists(s, "SELECT idTat FROM tTaetigkeit WHERE dcName = N'Zedez-Servicegebühr'"),
        when + ": activity with umlaut");
  Check(s.gsGetDBVersion("2x3") == "19.02.20", when + ": version 19.02.20 (target is not recorded), got " +
                                                     s.gsGetDBVersion("2x3"));
  // Twenty distinct versions, 190201 through 190220, must be in the history.
  Check(s.gvGetValue("SELECT COUNT(DISTINCT dlVersion) FROM tSysDBVersionHistory WHERE dlVersion BETWEEN 190201 AND "
                     "190220") == "20",
        when + ": history 190201..190220");
}

int Live(const std::string& connection) {
  Module m;
  // XEMYDBU_MODULE_PATH, when set, replaces the built module path.
  const std::string modulePath = Env("XEMYDBU_MODULE_PATH").empty() ? std::string(XEMY_BIN_DIR) + "/XemyDBU1902.so"
                                                                     : Env("XEMYDBU_MODULE_PATH");
  // RTLD_NOW resolves every symbol at load time, so an unresolved symbol fails here rather than in
  // the middle of an update.
  m.handle = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m.handle) {
    std::printf("FAIL: cannot load %s: %s\n", modulePath.c_str(), dlerror());
    return 1;
  }
  m.create = reinterpret_cast<IDBUpdate* (*)()>(dlsym(m.handle, "XemyDBU_CreateDBUpdate"));
  m.destroy = reinterpret_cast<void (*)(IDBUpdate*)>(dlsym(m.handle, "XemyDBU_DestroyDBUpdate"));
  if (!m.create || !m.destroy) {
    std::printf("FAIL: entry points missing in %s\n", modulePath.c_str());
    return 1;
  }

  auto server = COdbcUpdateServer::Open(connection);
  // The process id plus the low six digits of the clock count keep database names apart between
  // runs and between processes.
  const std::string stamp = std::to_string(getpid()) + "_" +
                            std::to_string(std::chrono::system_clock::now().time_since_epoch().count() % 1000000);

  // 1. Full update and its result.
  const std::string db1 = "XemyDBU_Live_" + stamp;
  CreateScratch(*server, db1);
  try {
    LoadBaseline(*server);
    const std::string procsBefore = server->gvGetValue("SELECT COUNT(*) FROM sys.procedures");
    Check(server->gsGetDBVersion("2x3") == "19.02.0", "baseline at 19.02.0");
    Host host;
    RunUpdate(m, *server, host, 190200, 190221);
    // One "--> OK" entry is expected per build, 21 for 190201..190221.
    const auto ok = std::count_if(host.logs.begin(), host.logs.end(),
                                  [](const std::string& l) { return l.ends_with("--> OK"); });
    Check(ok == 21, "21 builds logged as done, got " + std::to_string(ok));
    CheckFinished(*server, "first run");
    Check(std::stoi(server->gvGetValue("SELECT COUNT(*) FROM sys.procedures")) > std::stoi(procsBefore),
          "scripts created procedures");

    // 2. Again over the finished database: only what runs on purpose every time may differ.
    const auto before = Fingerprint(*server);
    Host again;
    RunUpdate(m, *server, again, 190200, 190221);
    const auto after = Fingerprint(*server);
    for (const auto& [key, value] : after) {
      const auto it = before.find(key);
      const std::string old = it == before.end() ? "<none>" : it->second;
      if (old == value) continue;
      if (key == "rows tSysDBVersionHistory") continue;  // each run records its versions
      // That template may add exactly one row per run; any other change to the count still fails.
      if (key == "rows Dokumentvorlagen" && std::stoll(value) == std::stoll(old) + 1) continue;  // build 3's unguarded template
      Check(false, "second run changed " + key + ": " + old + " -> " + value);
    }
    for (const auto& [key, value] : before)
      if (!after.count(key)) Check(false, "second run removed " + key);
    CheckFinished(*server, "second run");
  } catch (const DBUError& e) {
    Check(false, "update failed: " + std::to_string(e.Number()) + " " + e.Source() + " " + e.Description());
  }
  DropScratch(*server, db1);

  // 3. A table vanishes when build 6 starts; repair, rerun.
  const std::string db2 = "XemyDBU_LiveFail_" + stamp;
  CreateScratch(*server, db2);
  try {
    LoadBaseline(*server);
    Host host;
    // Called during gDBU on the same session. When build 19.02.6 is announced, the table is
    // renamed, so the build finds it missing.
    host.hook = [&](std::int32_t e, const StatusValue& v) {
      if (e == eStatusInformation && v.IsText() && v.Text() == "Aktualisierung auf Build '19.02.6'")
        server->gExecute("EXEC sp_rename N'dbo.Person_Kommunikation', N'Person_Kommunikation_weg'");
    };
    bool failed = false;
    try {
      RunUpdate(m, *server, host, 190200, 190221);
    } catch (const DBUError& e) {
      failed = true;
      std::printf("  expected failure: %d %s\n", e.Number(), e.Description().c_str());
      // The failure must map to kErrObjectMissingInDb, not pass on the server's raw number.
      Check(e.Number() == kErrObjectMissingInDb, "build 6 fails with 50502");
    }
    Check(failed, "update stops in build 6");
    // Builds 1 to 5 remain recorded although the run as a whole failed.
    Check(server->gsGetDBVersion("2x3") == "19.02.5", "version stays 19.02.5, got " + server->gsGetDBVersion("2x3"));
    Check(server->gvGetValue("SELECT MAX(dlVersion) FROM tSysDBVersionHistory") == "190205", "history ends at 190205");
    server->gExecute("EXEC sp_rename N'dbo.Person_Kommunikation_weg', N'Person_Kommunikation'");
    Host rerun;
    // Starts from 190205, where the failed run stopped, and must reach the same finished state as
    // the first database.
    RunUpdate(m, *server, rerun, 190205, 190221);
    CheckFinished(*server, "rerun after repair");
  } catch (const DBUError& e) {
    Check(false, "failure scenario: " + std::to_string(e.Number()) + " " + e.Source() + " " + e.Description());
  }
  DropScratch(*server, db2);
  // Any failed check gives 1, even if no exception occurred.
  return g_failures == 0 ? 0 : 1;
}

}  // namespace

// Exit code 77 marks the test as skipped. XEMY_TEST_CONNECTION is read only when
// XEMYDBU_TEST_CONNECTION is empty.
int main() {
  std::string connection = Env("XEMYDBU_TEST_CONNECTION");
  if (connection.empty()) connection = Env("XEMY_TEST_CONNECTION");
  if (connection.empty()) {
    std::printf("SKIPPED: XEMYDBU_TEST_CONNECTION is not set (ODBC connection string of a SQL Server on which "
                "the test may create and drop a scratch database)\n");
    return 77;
  }
  // The connection string is printed only through MaskConnectionString.
  std::printf("server: %s\n", MaskConnectionString(connection).c_str());
  try {
    const int rc = Live(connection);
    std::printf("%s (%d failed checks)\n", rc == 0 ? "PASSED" : "FAILED", g_failures);
    return rc;
  } catch (const DBUError& e) {
    std::printf("FAIL: %d %s %s\n", e.Number(), e.Source().c_str(), e.Description().c_str());
    return 1;
  }
}
