// The system area inside the module's build loop: every build's announced step count
// matches the steps sent, the system tasks run in their builds, and a task failure reaches
// the host with the five-line source chain.
#include <gtest/gtest.h>

#include <map>

#include "module/driver/dbupdate.h"
#include "tests/module/areas/system/system_fixture.h"

namespace xemy::testing {
namespace {

struct BuildWindow {
  std::int32_t announced = -1;  // eStatusInitialize
  int steps = 0;                // eStatusUpdate up to and including the build's last one
  std::vector<std::string> details;
  bool logged = false;
};

// Splits the host's events into builds by their caption "Aktualisierung auf Build '19.02.<n>'".
std::map<int, BuildWindow> Windows(const RecordingHost& host) {
  std::map<int, BuildWindow> out;
  BuildWindow* current = nullptr;
  const std::string caption = "Aktualisierung auf Build '19.02.";
  for (const auto& e : host.events) {
    if (e.code == eStatusInformation && e.value.IsText() && e.value.Text().rfind(caption, 0) == 0) {
      const int build = std::stoi(e.value.Text().substr(caption.size()));
      current = &out[build];
      continue;
    }
    if (!current) continue;
    if (e.code == eStatusInitialize && e.value.IsLong()) current->announced = e.value.Long();
    if (e.code == eStatusUpdate) ++current->steps;
    if (e.code == eStatusDetailInformation && e.value.IsText() && !e.value.Text().empty())
      current->details.push_back(e.value.Text());
    if (e.code == eStatusLogEntry) current->logged = true;
  }
  return out;
}

bool IsSubsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  auto it = whole.begin();
  for (const auto& p : part) {
    it = std::find(it, whole.end(), p);
    if (it == whole.end()) return false;
    ++it;
  }
  return true;
}

TEST(SystemInBuildLoop, EveryBuildSendsTheStepsItAnnounced) {
  InstallModeScope mode(0);
  // The host's objects outlive the entry object, which holds them until it is destroyed.
  RecordingHost host;
  CMemoryUpdateServer server;
  CDBUpdate dbu("XemyDBU1902");
  // Lookups of other areas need an id to go on with; every value asked for is 1.
  server.AddRule({"gvGetValue", std::nullopt, 0, RuleResult{std::string("1")}, std::nullopt});
  dbu.gConstructor(host, server);
  try {
    dbu.gDBU(190200, 190221);
  } catch (const DBUError& e) {
    FAIL() << e.Number() << " " << e.Source() << " / " << e.Description();
  }

  const auto windows = Windows(host);
  ASSERT_EQ(windows.size(), 21u);
  for (const auto& [build, w] : windows) {
    SCOPED_TRACE(build);
    EXPECT_TRUE(w.logged);
    ASSERT_GE(w.announced, 1);
    // n steps announced: one per task and statement plus the build's final one
    EXPECT_EQ(w.steps, w.announced);
  }

  const std::map<int, std::vector<std::string>> systemLines = {
      {1,
       {"Erstelle Tabellen - tOnlineKonto", "Erstelle Tabellen - tEMVOnlKonten", "Erstelle Tabellen - tBearbStatus",
        "Erstelle Tabellen - tEMVReweBearbSts", "Aktualisiere Tabellen - tEMVReweKonten",
        "Aktualisiere Tabellen - tEMVReweBuchungen", "Aktualisiere Tabellen - tEMVReWeWJ",
        "Aktualisiere Tabellen - tEMVReWePJ", "Aktualisiere Daten - tEMVClientFields",
        "Aktualisiere Daten - tEMVTables", "Aktualisiere Daten - tEMVClientFields", "Aktualisiere Daten - BRFunktion",
        "Aktualisiere Daten - tEMVTables", "Aktualisiere Daten - tEMVClientFields",
        "Aktualisiere Daten - tEMVClientFields", "Aktualisiere Daten - tDokVGueltigkeit",
        "Aktualisiere Daten - Applikationen", "Aktualisiere Daten - Dokumentvorlagen"}},
      {2,
       {"Aktualisiere Tabellen - tEMVReweBuchungen", "Aktualisiere Tabellen - tOnlineKonto",
        "Aktualisiere Daten - tEMVClientFields", "Aktualisiere Daten - tEMVClientFields",
        "Aktualisiere Daten - Einstellungen", "Aktualisiere Daten - tIADokVorlagen"}},
      {3,
       {"Aktualisiere Tabellen - tEMVBank", "Aktualisiere Daten - tEMVClientFields",
        "Aktualisiere Daten - BRFunktion"}},
      {6, {"Aktualisiere Tabellen - Person_Kommunikation"}},
      {21,
       {"Aktualisiere Daten - Dokumentvorlagen", "Aktualisiere Daten - Dokumentvorlagen",
        "Aktualisiere Daten - BRFunktion"}},
  };
  for (const auto& [build, lines] : systemLines) {
    SCOPED_TRACE(build);
    EXPECT_TRUE(IsSubsequence(lines, windows.at(build).details));
    // the system tasks are the first ones the build runs
    ASSERT_GE(windows.at(build).details.size(), lines.size());
    EXPECT_EQ(windows.at(build).details.front(), lines.front());
  }
  // build 5's system task reports no detail line but its step: the build announces more
  // than the caption's one step
  EXPECT_GE(windows.at(5).announced, 2);
}

TEST(SystemInBuildLoop, ATaskFailureReachesTheHostWithFiveSourceLines) {
  InstallModeScope mode(0);
  // The host's objects outlive the entry object, which holds them until it is destroyed.
  RecordingHost host;
  CMemoryUpdateServer server;
  CDBUpdate dbu("XemyDBU1902");
  server.AddRule({"gvGetValue", std::string("idEMVTables = 42"), 0, std::nullopt, DBUError(-2147217900, "S", "D")});
  dbu.gConstructor(host, server);
  try {
    dbu.gDBU(190200, 190221);
    FAIL() << "no failure";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Number(), -2147217900);
    EXPECT_EQ(e.Description(), "D\r\nSELECT COUNT(*) FROM tEMVTables WHERE idEMVTables = 42");
    EXPECT_EQ(e.Source(),
              "S\r\n"
              "XemyDBU1902.CDBUpdate_System.mChangeDataEMVTablesB1\r\n"
              "XemyDBU1902.CDBUpdate.mCallByName (gbUpdateBuild1)\r\n"
              "XemyDBU1902.CDBUpdate.mUpdateBuild (1)\r\n"
              "XemyDBU1902.CDBUpdate.gDBU");
  }
  // nine tasks done, then the failure: nothing recorded, nothing of later builds
  const auto windows = Windows(host);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows.at(1).steps, 9);
  EXPECT_FALSE(windows.at(1).logged);
  for (const auto& c : server.Calls()) EXPECT_NE(c.op, "gSetDBVersion");
}

}  // namespace
}  // namespace xemy::testing
