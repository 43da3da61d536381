// The accounting and office organisation areas inside the module's build loop: the steps each
// build announces match the steps it reports, and a task failure reaches the host with the
// whole source chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "module/areas/dbupdate_korg.h"
#include "module/areas/dbupdate_rewe.h"
#include "module/areas/dbupdate_steuern.h"
#include "module/driver/dbupdate.h"
#include "host/dbu_error.h"
#include "platform/memory/memory_server.h"
#include "tests/support/recording.h"
#include "tests/support/server_rules.h"

namespace xemy {
namespace {

using Lines = std::vector<std::string>;

using testing::Answers;
using testing::Fails;

// The rows build 21 of the office organisation area needs to get past its lookups.
void AddBaseRows(CMemoryUpdateServer& server) {
  // Anchored regexes answer the office organisation lookups: the fee schedule id comes back as
  // "3", the order type exists, and its id is "7". The 3 reappears in the Angelegenheit_GebVO
  // insert expected below.
  server.AddRule(Answers("gvGetValue", "^SELECT GebV_Id FROM GebuehrenVerordnung_v4 ", std::string("3")));
  server.AddRule(Answers("gbRecordExists", "^SELECT AufArt_Id FROM dbo\\.AuftragsArt_v4 ", true));
  server.AddRule(Answers("gvGetValue", "^SELECT AufArt_Id FROM dbo\\.AuftragsArt_v4 ", std::string("7")));
}

// Only the two areas under test and the taxes area; the system area carries no build and no
// script is found.
AreaSet OwnAreas() {
  // Used as the area factory: the plain CAreaUpdater for the system area has no builds, and the
  // lookup finds no script, so only the accounting, taxes and office organisation areas do any
  // work.
  AreaSet set;
  set.system = std::make_unique<CAreaUpdater>("CDBUpdate_System");
  set.rewe = std::make_unique<CDBUpdate_Rewe>();
  set.steuern = std::make_unique<CDBUpdate_Steuern>();
  set.korg = std::make_unique<CDBUpdate_KOrg>();
  set.sql = std::make_unique<CDBUpdate_SQL>([](std::string_view) { return std::optional<std::string>(); });
  return set;
}

// One build as the host saw it: from its eStatusInitialize to the next one.
struct BuildRun {
  // Steps announced by the build's initialize event.
  std::int32_t announced = 0;
  // Step events counted until the next initialize.
  int steps = 0;
  // Detail texts, leaving out the empty clearing lines.
  Lines details;
  // Whether the OK log entry came right after a step event.
  bool endsWithStepAndLog = false;
};

std::vector<BuildRun> SplitByBuild(const std::vector<testing::Event>& events) {
  std::vector<BuildRun> runs;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto& e = events[i];
    if (e.code == eStatusInitialize) {
      runs.push_back(BuildRun{e.value.Long(), 0, {}, false});
      continue;
    }
    // Events before the first initialize belong to no build and are skipped.
    if (runs.empty()) continue;
    if (e.code == eStatusUpdate) ++runs.back().steps;
    if (e.code == eStatusDetailInformation && !e.value.Text().empty()) runs.back().details.push_back(e.value.Text());
    // Only the build's OK entry, with "--> OK" as its third field, sets the flag, judged by the
    // event just before it.
    if (e.code == eStatusLogEntry && e.value.Record()[2] == "--> OK")
      runs.back().endsWithStepAndLog = i > 0 && events[i - 1].code == eStatusUpdate;
  }
  return runs;
}

int Count(const Lines& lines, const std::string& text) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

TEST(ModuleLoop, OwnAreasAnnounceExactlyTheStepsTheyReport) {
  CMemoryUpdateServer server;
  AddBaseRows(server);
  testing::RecordingHost host;
  // The function itself is the factory, so the module builds the areas listed above.
  CDBUpdate module("XemyDBU1902", OwnAreas);
  module.gConstructor(host, server);
  EXPECT_EQ(module.plTasks(190200), 21);
  ASSERT_NO_THROW(module.gDBU(190200, 190221));

  const auto runs = SplitByBuild(host.events);
  ASSERT_EQ(runs.size(), 21u);
  // One step for the build itself plus the tasks of the areas that carry the build.
  const std::map<int, std::int32_t> expected = {{1, 1 + 8}, {2, 1 + 2}, {3, 1 + 1 + 1}, {6, 1 + 1}, {21, 1 + 2 + 1}};
  for (int build = 1; build <= 21; ++build) {
    const BuildRun& run = runs[build - 1];
    const auto it = expected.find(build);
    EXPECT_EQ(run.announced, it == expected.end() ? 1 : it->second) << build;
    EXPECT_EQ(run.steps, run.announced) << build;
    EXPECT_TRUE(run.endsWithStepAndLog) << build;
  }
  // The office organisation area runs before the accounting area.
  EXPECT_EQ(runs[20].details, (Lines{"Aktualisiere Tabellen - Dokumentvorlagen", "Aktualisiere Daten - Angelegenheit_v4",
                                     "Aktualisiere Daten - tTaetigkeit", "Aktualisiere Daten - tGgwBasis",
                                     "Aktualisiere Tabellen - Buchungssatz"}));
  EXPECT_EQ(runs[2].details,
            (Lines{"Aktualisiere Tabellen - Dokumentvorlagen", "Aktualisiere Tabellen - STM_BKtoZusatz"}));
  EXPECT_EQ(runs[5].details, (Lines{"Aktualisiere Tabellen - tSZFibuSteuern"}));
  EXPECT_EQ(runs[0].details.size(), 9u);
  // Recording stops at 19.02.20; build 21, the target, gets no version.
  EXPECT_EQ(server.gsGetDBVersion("2x3"), "19.02.20");
}

TEST(ModuleLoop, ReleaseAreasCountWhatTheyReport) {
  CMemoryUpdateServer server;
  AddBaseRows(server);
  // Every other area and the carried scripts as they stand: their counts are theirs, the
  // check is that announced and reported steps agree in every build.
  testing::RecordingHost host;
  // Without a factory, the module uses its own release areas and scripts.
  CDBUpdate module("XemyDBU1902");
  module.gConstructor(host, server);
  try {
    module.gDBU(190200, 190221);
  } catch (const DBUError& e) {
    // A failure becomes a test failure showing the number, the source chain and the description.
    FAIL() << e.Number() << "\n" << e.Source() << "\n" << e.Description();
  }
  const auto runs = SplitByBuild(host.events);
  ASSERT_EQ(runs.size(), 21u);
  for (int build = 1; build <= 21; ++build) {
    EXPECT_EQ(runs[build - 1].steps, runs[build - 1].announced) << build;
    EXPECT_TRUE(runs[build - 1].endsWithStepAndLog) << build;
  }
  // The two areas' own steps are part of those counts.
  EXPECT_EQ(Count(runs[0].details, "Aktualisiere Tabellen - tKontoauszug"), 2);
  EXPECT_EQ(Count(runs[0].details, "Aktualisiere Tabellen - Person_Wirtschaftsjahr"), 1);
  EXPECT_EQ(Count(runs[0].details, "Aktualisiere Tabellen - tKontoauszugRegelBU"), 1);
  EXPECT_EQ(Count(runs[1].details, "Aktualisiere Tabellen - tAktenTypDV"), 1);
  EXPECT_EQ(Count(runs[5].details, "Aktualisiere Tabellen - tSZFibuSteuern"), 1);
  EXPECT_EQ(Count(runs[20].details, "Aktualisiere Daten - Angelegenheit_v4"), 1);
  EXPECT_EQ(Count(runs[20].details, "Aktualisiere Tabellen - Buchungssatz"), 1);
  // The builds the two areas take part in announce more than the build step alone.
  for (int build : {1, 2, 3, 6, 21}) EXPECT_GE(runs[build - 1].announced, 2) << build;
}

TEST(ModuleLoop, TaskFailureReachesTheHostWithItsSourceChain) {
  struct Case {
    const char* name;
    ServerRule failure;
    std::int32_t from;
    Lines source;
    std::string description;
  };
  const std::string activityInsert =
      "INSERT INTO tTaetigkeit (idTat, dcName, dwWert) VALUES ( 1, 'Zedez-Servicegebühr', '6.00')";
  const std::string gebvoInsert =
      "INSERT INTO Angelegenheit_GebVO (GebV_Id, Ang_Id, Tab_Id, AGV_AufErfassbar, AGV_BerArt, AGV_RechtsGL, "
      "AGV_RgText, AGV_Teiler, AGV_WertMin, AGV_WertMax, AGV_WertUeblich, AGV_GGWMin) VALUES (3, 1, NULL, 1, 6, '', "
      "'NORVEL Quellnet - Digitaler Finanzbericht', 0, 0, 0, 0, 0)";
  // Each case fails one server call by regex and expects the number unchanged, the source chain
  // running from the server through the area methods to gDBU, and the description with the
  // statements the areas add.
  const Case cases[] = {
      {"accounting column task",
       Fails("gAddColumns", "^Buchungssatz\\|ZbrKontrolle$", 50555),
       190220,
       {"srvDBU", "XemyDBU1902.CDBUpdate_Rewe.mCHANGETABLE_Buchungssatz_V1902_Build21",
        "XemyDBU1902.CDBUpdate.mCallByName (gbUpdateBuild21)", "XemyDBU1902.CDBUpdate.mUpdateBuild (21)",
        "XemyDBU1902.CDBUpdate.gDBU"},
       "Serverfehler 50555"},
      {"accounting resize task",
       Fails("gSetColumnSize", "dcBKBLZ", 8152),
       190200,
       {"srvDBU", "XemyDBU1902.CDBUpdate_Rewe.mCHANGETABLE_tKontoauszug_V1902_B01",
        "XemyDBU1902.CDBUpdate.mCallByName (gbUpdateBuild1)", "XemyDBU1902.CDBUpdate.mUpdateBuild (1)",
        "XemyDBU1902.CDBUpdate.gDBU"},
       "Serverfehler 8152\r\ngSetColumnSize(\"tKontoauszug\", \"dcBKBLZ\", 12)"},
      {"office organisation procedure inside a task",
       Fails("gExecute", "^INSERT INTO tTaetigkeit ", 2627),
       190220,
       {"srvDBU", "XemyDBU1902.CDBUpdate_KOrg.mInsertTaetigkeit", "XemyDBU1902.CDBUpdate_KOrg.mINSERTAngelegenheit_v4_B21",
        "XemyDBU1902.CDBUpdate.mCallByName (gbUpdateBuild21)", "XemyDBU1902.CDBUpdate.mUpdateBuild (21)",
        "XemyDBU1902.CDBUpdate.gDBU"},
       "Serverfehler 2627\r\n" + activityInsert + "\r\n" + gebvoInsert},
  };
  for (const auto& c : cases) {
    CMemoryUpdateServer server;
    server.AddRule(c.failure);
    AddBaseRows(server);
    testing::RecordingHost host;
    CDBUpdate module("XemyDBU1902", OwnAreas);
    module.gConstructor(host, server);
    try {
      // Starting at 190220 runs build 21 only, while 190200 starts at build 1.
      module.gDBU(c.from, 190221);
      ADD_FAILURE() << c.name << ": no failure reached the host";
    } catch (const DBUError& e) {
      std::string source;
      // Joins the expected frames with CRLF, the first without a separator.
      for (const auto& line : c.source) source += (source.empty() ? "" : "\r\n") + line;
      EXPECT_EQ(e.Number(), c.failure.error->Number()) << c.name;
      EXPECT_EQ(e.Source(), source) << c.name;
      EXPECT_EQ(e.Description(), c.description) << c.name;
    }
  }
}

}  // namespace
}  // namespace xemy
