// Which update server numbers each column task lets pass, and what happens to the others.
#include <algorithm>
#include <set>
#include <stdexcept>

#include "rewe_fixture.h"

namespace xemy::rewe_test {
namespace {

using Lines = std::vector<std::string>;

struct ColumnTaskCase {
  int build;
  int position;  // 1-based place of the task in its build
  std::string task;
  std::string table;  // the only table of its build with that name
  std::set<std::int32_t> tolerated;
  bool everything;      // every number passes, and a failed check goes on to the change
  bool checkFirst;      // existence check before the status text
};

const std::set<std::int32_t> kSchema = {50500, 50504, 50016, 50503};

const ColumnTaskCase kCases[] = {
    {1, 1, "mCHANGETABLE_STM_BKtoZusatz_V1901_B01", "STM_BKtoZusatz", kSchema, false, false},
    {1, 2, "mCHANGETABLE_Steuersatz_V1901_B01", "Steuersatz", kSchema, false, false},
    {1, 3, "mCHANGETABLE_Buchungssatz_V1901_B01", "Buchungssatz", kSchema, false, false},
    {1, 4, "mUPDATETABLE_Person_Wirtschaftsjahr_V1901_B01", "Person_Wirtschaftsjahr", {50502}, false, false},
    {1, 7, "mCHANGETABLE_tKontoauszugRegelBU_V1902_B01", "tKontoauszugRegelBU", kSchema, false, false},
    {3, 1, "mCHANGETABLE_STM_BKtoZusatz_V1902_Build3", "STM_BKtoZusatz", kSchema, false, false},
    {6, 1, "mALTER_TABLE_SZ_FIELDS", "tSZFibuSteuern", {}, true, false},
    {21, 1, "mCHANGETABLE_Buchungssatz_V1902_Build21", "Buchungssatz", {50502, 50016}, false, true},
};

const std::int32_t kNumbers[] = {50016, 50500, 50502, 50503, 50504, 13, 5, kErrEmptyCommand};

enum class Where { kCheck, kAdd };

std::string TableArgs(const std::string& table) { return "^" + table + "\\|"; }

TEST(ReweColumnTolerance, TableOfTasksNumbersAndFailingSteps) {
  for (const auto& c : kCases) {
    for (std::int32_t number : kNumbers) {
      for (Where where : {Where::kCheck, Where::kAdd}) {
        SCOPED_TRACE(c.task + " " + std::to_string(number) + (where == Where::kCheck ? " check" : " add"));
        CMemoryUpdateServer server;
        testing::RecordingSink sink;
        CDBUpdate_Rewe area;
        area.SetStatusSink(&sink);
        area.fConstructor(server);
        server.AddRule(Fails(where == Where::kCheck ? "gbColumnExists" : "gAddColumns", TableArgs(c.table), number));

        std::optional<ErrorArray> vParam;
        const bool ok = area.CallMethod("gbUpdateBuild" + std::to_string(c.build), vParam);
        const bool passes = c.everything || c.tolerated.count(number) != 0;

        int addsOfTable = 0, checksOfTable = 0;
        for (const auto& call : server.Calls()) {
          if (call.args.rfind(c.table + "|", 0) != 0) continue;
          addsOfTable += call.op == "gAddColumns";
          checksOfTable += call.op == "gbColumnExists";
        }
        const auto& events = sink.events;
        const int steps = static_cast<int>(std::count_if(events.begin(), events.end(),
                                                         [](const auto& e) { return e.code == eStatusUpdate; }));
        const bool reported = std::any_of(events.begin(), events.end(), [&](const auto& e) {
          return e.code == eStatusDetailInformation && e.value.Text() == "Aktualisiere Tabellen - " + c.table;
        });

        if (passes) {
          EXPECT_TRUE(ok);
          EXPECT_FALSE(vParam.has_value());
          EXPECT_EQ(steps, area.ReadProperty("plTasksBuild" + std::to_string(c.build)));
          if (where == Where::kCheck) {
            // A failed check ends the task, except where every failure is ignored: then the
            // change follows.
            EXPECT_EQ(addsOfTable, c.everything ? 1 : 0);
            EXPECT_EQ(checksOfTable, 1);  // the first question failed; no second one is put
            EXPECT_EQ(reported, !c.checkFirst);
          } else {
            EXPECT_EQ(addsOfTable, 1);
            EXPECT_TRUE(reported);
          }
        } else {
          EXPECT_FALSE(ok);
          ASSERT_TRUE(vParam.has_value());
          EXPECT_EQ(vParam->number, number);
          EXPECT_EQ(vParam->source, "srvDBU\r\nXemyDBU1902.CDBUpdate_Rewe." + c.task);
          // Column tasks pass no statement text.
          EXPECT_EQ(vParam->description, "Serverfehler " + std::to_string(number));
          EXPECT_EQ(steps, c.position - 1);
          EXPECT_EQ(addsOfTable, where == Where::kAdd ? 1 : 0);
        }
      }
    }
  }
}

// The tax-rate task with exactly one column in place: its change meets a tolerated number
// quietly and fails the build with any other.
TEST(ReweColumnTolerance, TaxRateTaskWithOneColumnInPlace) {
  for (std::int32_t number : {50500, 50504, 50016, 50503, 50502, 13}) {
    CMemoryUpdateServer server;
    CDBUpdate_Rewe area;
    area.fConstructor(server);
    server.AddRule(Answers("gbColumnExists", Exactly("Steuersatz|dlKtoUStFolgepfaellig"), true));
    server.AddRule(Fails("gAddColumns", "^Steuersatz\\|dlKtoVStFolgepabz,dlKtoUStFolgepfaellig$", number));
    std::optional<ErrorArray> vParam;
    const bool ok = area.CallMethod("gbUpdateBuild1", vParam);
    EXPECT_EQ(ok, kSchema.count(number) != 0) << number;
    if (!ok) {
      ASSERT_TRUE(vParam.has_value());
      EXPECT_EQ(vParam->source, "srvDBU\r\nXemyDBU1902.CDBUpdate_Rewe.mCHANGETABLE_Steuersatz_V1901_B01");
    }
  }
}

// The task that ignores every failure still passes on a failure of its status text.
class ThrowingOnDetail : public IStatusSink {
 public:
  void evSetStatusbar(std::int32_t eEvent, const StatusValue&) override {
    if (eEvent == eStatusDetailInformation) throw DBUError(50016, "Host", "Anzeige gestört");
  }
};

TEST(ReweColumnTolerance, StatusTextFailureOfTheTolerantTaskStillFails) {
  CMemoryUpdateServer server;
  ThrowingOnDetail sink;
  CDBUpdate_Rewe area;
  area.SetStatusSink(&sink);
  area.fConstructor(server);
  std::optional<ErrorArray> vParam;
  EXPECT_FALSE(area.CallMethod("gbUpdateBuild6", vParam));
  ASSERT_TRUE(vParam.has_value());
  EXPECT_EQ(vParam->number, 50016);
  EXPECT_EQ(vParam->source, "Host\r\nXemyDBU1902.CDBUpdate_Rewe.mALTER_TABLE_SZ_FIELDS");
  EXPECT_TRUE(server.Calls().empty());
}

// A server fault that carries no number of its own: the tolerant task ignores it like any
// other, the others fail with it.
class FaultyServer : public CMemoryUpdateServer {
 public:
  bool gbColumnExists(const std::string& sTable, const std::string& sColumn) override {
    CMemoryUpdateServer::gbColumnExists(sTable, sColumn);
    throw std::runtime_error("Verbindung unterbrochen");
  }
  void gAddColumns(const std::string& sTable, const std::vector<DBUField>& fields) override {
    CMemoryUpdateServer::gAddColumns(sTable, fields);
    throw std::runtime_error("Verbindung unterbrochen");
  }
};

TEST(ReweColumnTolerance, FaultsWithoutNumber) {
  FaultyServer server;
  CDBUpdate_Rewe area;
  area.fConstructor(server);
  std::optional<ErrorArray> vParam;
  EXPECT_TRUE(area.CallMethod("gbUpdateBuild6", vParam));
  EXPECT_EQ(Rendered(server.Calls()),
            (Lines{"gbColumnExists:tSZFibuSteuern|dcEinlVJ", "gAddColumns:tSZFibuSteuern|dcEinlVJ,dcEntnVJ"}));

  EXPECT_FALSE(area.CallMethod("gbUpdateBuild3", vParam));
  ASSERT_TRUE(vParam.has_value());
  EXPECT_EQ(vParam->number, kErrInternal);
  EXPECT_EQ(vParam->description, "Verbindung unterbrochen");
}

}  // namespace
}  // namespace xemy::rewe_test
