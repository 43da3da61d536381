// Failures inside the system area's tasks: which server numbers a task lets pass, and for
// every other failure the task name in the source chain, the statement text it hands over,
// the steps reported before it, and that nothing runs after it.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "tests/module/areas/system/system_fixture.h"

namespace xemy::testing {
namespace {

// Separator between the entries of an error's source chain and between the lines of its
// description.
const std::string kCrLf = "\r\n";

// Chooses the shape of the expected error. kTolerated cases expect success; the other four build
// their source chain in ExpectedSource and decide in ExpectedDescription whether an empty line
// goes before the statement.
enum class Chain {
  kTolerated,  // the task goes on, the build succeeds
  kArea,       // task's mRaiseError
  kInner,      // mInsertRecordEmvOnlineKontoB1, then the task
  kHelper,     // CEmvHelper through the shared raiser, then the task
  kShared,     // the task raises through the shared raiser itself
};

// One injected server failure: which call fails with which number, and what the host must see
// afterwards, either a successful build or an error with a given chain, statement and step count.
struct FailureCase {
  const char* label;
  int build;
  const char* op;
  const char* args;  // regex on the rendered arguments
  // Passed to Fail unchanged; most cases use 0, and by their labels 3, 2 and 15 pick the third,
  // second and fifteenth matching call.
  int nth;
  std::int32_t number;
  Chain chain;
  const char* task;        // the task named last in the source; for kTolerated unused
  int stepsBefore;         // eStatusUpdate events before the failure; for kTolerated the build's count
  // Empty when the task hands over no statement; the description is then "D" alone.
  std::string statement;   // handed over by the task (kHelper: by the helper)
  const char* helperProc;  // kHelper only
  // Runs before the failure is injected and gives the harness the answers a case needs, such as
  // duplicate rows to delete.
  std::function<void(SystemHarness&)> setup;
  // Used only by tolerated cases: its rendered text must appear at or after the failed call, which
  // shows the task went on.
  const char* followedBy = nullptr;  // kTolerated: a call that must come after the failed one
};

// Two rows with the same column "A" make the clean-up delete id 9, which gives the "duplicate
// delete" case a DELETE to fail on.
void TwoDuplicates(SystemHarness& h) {
  h.Answer("gvGetRows", "flEMVTable = 32",
           RuleResult{RowSet({{DbCell("7"), DbCell("A")}, {DbCell("9"), DbCell("A")}})});
}

// Build 1's cases are listed in task order, and stepsBefore climbs with them from 0 for
// tOnlineKonto to 17 for the eNachrichten template task, with every failure inside one task seeing
// the same count. Tolerated build 1 cases expect 18, the count of a whole build 1 run, and build 6
// expects 1. The same number can pass in one task and fail in another: kErrDropMissing is let pass
// when a relation of tEMVReweBearbSts or an index of build 6 is missing, but it fails
// tOnlineKonto's relation creation.
std::vector<FailureCase> Cases() {
  const auto none = [](SystemHarness&) {};
  // The client-field check query for one EMV table; cases append the table id and, for the helper
  // checks, the column condition.
  const std::string q = "SELECT TOP 1 * FROM tEMVClientFields WHERE flEMVTable = ";
  return {
      // ---- let pass: the task goes on with its next step
      {"create table exists", 1, "gCreateDbTable", "^tOnlineKonto\\|", 0, kErrTableExists, Chain::kTolerated, "", 18,
       "", nullptr, none, "gRegisterTable|System|tOnlineKonto|0"},
      {"index exists", 1, "gCreateIndex", "^tOnlineKonto\\|idOnlineKonto", 0, kErrCreateExists, Chain::kTolerated, "",
       18, "", nullptr, none, "gCreateIndex|tOnlineKonto|flIdZeit|0"},
      {"relation exists", 1, "gCreateForeignKey", "^Adresse\\|", 0, kErrCreateExists, Chain::kTolerated, "", 18, "",
       nullptr, none, "gCreateForeignKey|Person_v4|tOnlineKonto|Ps_Id|flIdPs|4"},
      {"registration fails with 50504", 1, "gExecute", "^IF NOT EXISTS.*'tBearbStatus'", 0, kErrCreateExists,
       Chain::kTolerated, "", 18, "", nullptr, none, "gCreateIndex|tBearbStatus|idBearbStatus|2"},
      {"widening an existing table fails with 50016", 1, "gSetColumnSize", "", 0, kErrTableExists, Chain::kTolerated,
       "", 18, "", nullptr, [](SystemHarness& h) { h.EverythingPresent(); }, "gRegisterTable|System|tOnlineKonto|0"},
      {"table check fails with 50016", 1, "gbColumnExists", "^tEMVOnlKonten\\|", 0, kErrTableExists,
       Chain::kTolerated, "", 18, "", nullptr, none,
       "gCreateDbTable|tEMVOnlKonten|19.02 Temp-Tabelle für das erweiterte Mandatsverzeichnis (RQ)|flPerson,"
       "OKto_Typ_1,OKto_Account_1,OKto_Bankkto_1,OKto_AbwInh_1,OKto_Asp_1,OKto_Tel_1,OKto_Typ_2,OKto_Account_2,"
       "OKto_Bankkto_2,OKto_AbwInh_2,OKto_Asp_2,OKto_Tel_2,OKto_Typ_3,OKto_Account_3,OKto_Bankkto_3,OKto_AbwInh_3,"
       "OKto_Asp_3,OKto_Tel_3"},
      {"relation to drop missing", 1, "gDropForeignKey", "tEMVReweBearbSts", 0, kErrDropMissing, Chain::kTolerated, "",
       18, "", nullptr, none, "gbColumnExists|tEMVReweBearbSts|flPerson"},
      {"directory table exists", 1, "gCreateDbTable", "^tEMVReweBearbSts\\|", 0, kErrTableExists, Chain::kTolerated,
       "", 18, "", nullptr, none, "gCreateIndex|tEMVReweBearbSts|flPerson|2"},
      {"index drop missing in build 6", 6, "gDropIndex", "", 0, kErrDropMissing, Chain::kTolerated, "", 1, "", nullptr,
       none, "gCreateIndex|Person_Kommunikation|Ps_Id|0"},
      {"index create 50503 in build 6", 6, "gCreateIndex", "", 0, kErrDropMissing, Chain::kTolerated, "", 1, "",
       nullptr, none, nullptr},

      // ---- build 1, table tasks: empty statement
      {"50503 is not tolerated by tOnlineKonto", 1, "gCreateForeignKey", "^Adresse\\|", 0, kErrDropMissing,
       Chain::kArea, "mCreateTabletOnlineKontoB1", 0, "", nullptr, none},
      {"other number on create", 1, "gCreateDbTable", "^tEMVOnlKonten\\|", 0, kErrColumnExists, Chain::kArea,
       "mCreateTabletEMVOnlKontoB1", 1, "", nullptr, none},
      {"missing object on create", 1, "gCreateDbTable", "^tBearbStatus\\|", 0, kErrObjectMissingInDb, Chain::kArea,
       "mCreateTableBearbeitungsstatusB1", 2, "", nullptr, none},
      {"relation drop other number", 1, "gDropForeignKey", "tEMVReweBearbSts", 0, kErrObjectMissingInDb, Chain::kArea,
       "mCreateTabletEMVReweBearbStsB1", 3, "", nullptr, none},
      {"add columns 50504", 1, "gAddColumns", "^tEMVReweKonten\\|", 0, kErrCreateExists, Chain::kArea,
       "mChangeTabletEMVReweKontenB1", 4, "", nullptr, none},
      {"add columns 50016", 1, "gAddColumns", "^tEMVReweBuchungen\\|", 0, kErrTableExists, Chain::kArea,
       "mChangeTabletEMVReweBuchungenB1", 5, "", nullptr, none},
      {"column check fails", 1, "gbColumnExists", "^tEMVReWeWJ\\|", 0, kErrDropMissing, Chain::kArea,
       "mChangeTabletEMVReWeWJ", 6, "", nullptr, none},
      {"add columns 50500", 1, "gAddColumns", "^tEMVReWePJ\\|", 0, kErrColumnExists, Chain::kArea,
       "mChangeTabletEMVReWePJ", 7, "", nullptr, none},

      // ---- build 1, data tasks
      {"duplicate query", 1, "gvGetRows", "", 0, 3604, Chain::kArea, "mChangeDataEMVClientFieldsElsterB1", 8,
       "SELECT cf.idClientFields, cf.dcTmpTblField FROM tEMVClientFields cf WHERE cf.flEMVTable = 32 AND EXISTS "
       "(SELECT cf1.idClientFields FROM tEMVClientFields cf1 WHERE cf1.flEMVTable = 32 AND cf.dcFieldname = "
       "cf1.dcFieldname AND cf.idClientFields <> cf1.idClientFields) ORDER BY cf.dcTmpTblField",
       nullptr, none},
      {"duplicate delete", 1, "gExecute", "idClientFields = 9$", 0, 547, Chain::kArea,
       "mChangeDataEMVClientFieldsElsterB1", 8, "DELETE FROM tEMVClientFields WHERE idClientFields = 9", nullptr,
       TwoDuplicates},
      {"table 42 count", 1, "gvGetValue", "idEMVTables = 42", 0, 208, Chain::kArea, "mChangeDataEMVTablesB1", 9,
       "SELECT COUNT(*) FROM tEMVTables WHERE idEMVTables = 42", nullptr, none},
      {"table 42 insert", 1, "gExecute", "^INSERT INTO tEMVTables.*42", 0, 2627, Chain::kArea,
       "mChangeDataEMVTablesB1", 9, "INSERT INTO tEMVTables (idEMVTables, dcName) VALUES (42, 'tEMVOnlKonten')",
       nullptr, none},
      {"online account check", 1, "gbRecordExists", "flEMVTable = 42$", 0, 208, Chain::kArea,
       "mChangeDataEMVClientFieldsOKtoB1", 10, q + "42", nullptr, none},
      {"online account row", 1, "gExecute", "OKto_Asp_#typ#", 0, 2627, Chain::kInner,
       "mChangeDataEMVClientFieldsOKtoB1", 10, q + "42", nullptr, none},
      {"function 84 insert", 1, "gExecute", "^INSERT INTO BRFunktion", 0, 2627, Chain::kArea,
       "mChangeDataBRFunktionB1", 11, "SELECT Rf_ID FROM BRFunktion WHERE Rf_ID = 84", nullptr, none},
      {"table 43 insert", 1, "gExecute", "^INSERT INTO tEMVTables.*43", 0, 2627, Chain::kArea,
       "mChangeDataEMVTablesBearbStatusB1", 12,
       "INSERT INTO tEMVTables (idEMVTables, dcName) VALUES (43, 'tEMVReweBearbSts')", nullptr, none},
      {"status fields check", 1, "gbRecordExists", "'ReweBSts_Fib1'", 0, 208, Chain::kHelper,
       "mChangeDataEMVClientFieldsBearbStsB1", 13, q + "43 AND dcTmpTblField = 'ReweBSts_Fib1'",
       "gbInsertDataClientFieldsPossible", none},
      {"status fields row", 1, "gExecute", "'ReweBSts_Fib3'", 0, 2627, Chain::kHelper,
       "mChangeDataEMVClientFieldsBearbStsB1", 13, "", "gInsertRecord", none},
      {"fiscal year field row", 1, "gExecute", "'Leistungsdatum'", 0, 2627, Chain::kHelper,
       "mChangeDataEMVClientFieldsWjB1", 14, "", "gInsertRecord", none},
      {"validity delete", 1, "gExecute", "^DELETE FROM tDokVGueltigkeit", 0, 547, Chain::kArea,
       "mChangeDataDokVGueltigkeitB1", 15,
       "DELETE FROM tDokVGueltigkeit WHERE flIDApp = 3513 AND dlDokVKey = 2 AND dlYearValidUntil = 0", nullptr, none},
      {"validity rows", 1, "gExecute", "^INSERT INTO tDokVGueltigkeit", 0, 2627, Chain::kArea,
       "mChangeDataDokVGueltigkeitB1", 15,
       "SELECT idDokVGueltigkeit, dlYearValidUntil FROM tDokVGueltigkeit WHERE flIDApp = 3513 AND dlDokVKey = 2 AND "
       "dlYearValidUntil <> 0",
       nullptr, none},
      {"application check", 1, "gbRecordExists", "FROM Applikationen", 0, 208, Chain::kArea,
       "mINSERTApplikation_eNachrichten", 16, "SELECT App_Id FROM Applikationen WHERE App_Id = 1000033", nullptr,
       none},
      {"application insert", 1, "gExecute", "^INSERT INTO Applikationen", 0, 2627, Chain::kArea,
       "mINSERTApplikation_eNachrichten", 16, "", nullptr, none},
      {"template check", 1, "gbRecordExists", "FROM Dokumentvorlagen WHERE App_Id = 1000033", 0, 208, Chain::kArea,
       "mINSERTDokumentvorlage_eNachrichten", 17,
       "SELECT DokV_Id FROM Dokumentvorlagen WHERE App_Id = 1000033 AND DokV_Key = 1", nullptr, none},
      {"template new id", 1, "glGetMaxId", "^Dokumentvorlagen", 0, 208, Chain::kArea,
       "mINSERTDokumentvorlage_eNachrichten", 17, "", nullptr, none},
      {"template row", 1, "gExecute", "^INSERT INTO Dokumentvorlagen", 0, 2627, Chain::kArea,
       "mINSERTDokumentvorlage_eNachrichten", 17, "", nullptr, none},
      {"template register tree check", 1, "gbRecordExists", "FROM tDokVRegTreeDefault", 0, 208, Chain::kArea,
       "mINSERTDokumentvorlage_eNachrichten", 17, "", nullptr, none},
      {"template third assignment", 1, "gExecute", "^INSERT INTO tIADokvorlagen", 3, 2627, Chain::kArea,
       "mINSERTDokumentvorlage_eNachrichten", 17, "INSERT INTO tIADokvorlagen (fiIA, fiDokV) VALUES (16, 1)", nullptr,
       none},
      {"template second file type", 1, "gExecute", "^INSERT INTO tAktentypDV", 2, 2627, Chain::kArea,
       "mINSERTDokumentvorlage_eNachrichten", 17, "INSERT INTO tAktentypDV (flAktentyp, flDokV) VALUES (2, 1)",
       nullptr, none},

      // ---- build 2
      {"NQ column", 2, "gAddColumns", "^tOnlineKonto\\|", 0, kErrColumnExists, Chain::kArea,
       "mChangeTabletOnlineKontoB2", 1, "", nullptr, none},
      {"cash fields block 2 row", 2, "gExecute", "'ReweBu_nrKass2#counter#'", 0, 2627, Chain::kHelper,
       "mChangeDataEMVClientFieldsKasseB2", 2, "", "gInsertRecord", none},
      {"bank statement fields check", 2, "gbRecordExists", "'ReweBu_AnzBsBkausz#counter#'", 0, 208, Chain::kHelper,
       "mChangeDataEMVClientFieldsBankBuchungenB2", 3, q + "25 AND dcTmpTblField = 'ReweBu_AnzBsBkausz#counter#'",
       "gbInsertDataClientFieldsPossible", none},
      {"staff planning setting", 2, "gExecute", "^DELETE FROM Einstellungen", 0, 547, Chain::kArea,
       "mChangeLicenceMAPlanungB2", 4, "DELETE FROM Einstellungen WHERE Ein_Schluessel = 'Mitarbeiterplanung'", nullptr,
       none},
      {"licence default assignments", 2, "gExecute", "^DELETE FROM tIADokvorlagen", 0, 547, Chain::kArea,
       "mChangeLicenceMAPlanungB2", 4,
       "DELETE FROM tIADokvorlagen WHERE dbLicenceDefault = -1 AND fiDokV IN (SELECT DokV_Id FROM Dokumentvorlagen "
       "WHERE App_Id IN (1708, 1780) AND DokV_Key = 1)",
       nullptr, none},

      // ---- build 3, 5, 6
      {"bank columns", 3, "gAddColumns", "^tEMVBank\\|", 0, kErrCreateExists, Chain::kArea, "mChangeTabletEMVBankB3",
       0, "", nullptr, none},
      {"bank field row", 3, "gExecute", "'Bk_KdNr#counter#'", 0, 2627, Chain::kHelper,
       "mChangeDataEMVClientFieldsBankB3", 1, "", "gInsertRecord", none},
      {"function 85 insert", 3, "gExecute", "^INSERT INTO BRFunktion", 0, 2627, Chain::kArea,
       "mChangeDataBRFunktionB3", 2, "SELECT Rf_ID FROM BRFunktion WHERE Rf_ID = 85", nullptr, none},
      {"file name replace", 5, "gExecute", "", 0, 207, Chain::kArea, "mCHANGEDATA_LAT_ST_EG_HGB_Build5", 0, "", nullptr,
       none},
      {"index drop other number", 6, "gDropIndex", "", 0, kErrCreateExists, Chain::kArea,
       "mCHANGETABLE_Person_Kommunikation_B6", 0, "", nullptr, none},
      {"index create other number", 6, "gCreateIndex", "", 0, kErrCreateExists, Chain::kArea,
       "mCHANGETABLE_Person_Kommunikation_B6", 0, "", nullptr, none},

      // ---- build 21
      {"Unterlagen check", 21, "gbRecordExists", "FROM Dokumentvorlagen WHERE App_Id = 1060", 0, 208, Chain::kArea,
       "mINSERTDokumentvorlage_Unterlagen_B21", 0,
       "SELECT DokV_Id FROM Dokumentvorlagen WHERE App_Id = 1060 AND DokV_Key = 9130", nullptr, none},
      {"Unterlagen register tree row", 21, "gExecute", "^INSERT INTO tDokVRegTreeDefault", 0, 2627, Chain::kArea,
       "mINSERTDokumentvorlage_Unterlagen_B21", 0, "", nullptr, none},
      {"Unterlagen last assignment", 21, "gExecute", "^INSERT INTO tIADokvorlagen", 15, 2627, Chain::kArea,
       "mINSERTDokumentvorlage_Unterlagen_B21", 0, "INSERT INTO tIADokvorlagen (fiIA, fiDokV) VALUES (67108864, 1)",
       nullptr, none},
      {"correction delete", 21, "gExecute", "^delete from Dokumentvorlagen", 0, 547, Chain::kShared,
       "mKorrUnterlageSteuern_B21", 1,
       "delete from Dokumentvorlagen where App_Id = 1060 and Reg_Id  = 7198 and DokV_Key = -1", nullptr, none},
      {"correction retitle", 21, "gExecute", "^update Dokumentvorlagen", 0, 2627, Chain::kShared,
       "mKorrUnterlageSteuern_B21", 1,
       "update Dokumentvorlagen set DokV_Titel = 'Unterlage' where App_Id = 1060 and Reg_Id  = 7198 and DokV_Key = "
       "9130",
       nullptr, none},
      {"function 89 check", 21, "gbRecordExists", "FROM BRFunktion", 0, 208, Chain::kArea, "mChangeDataBRFunktionB21",
       2, "SELECT Rf_ID FROM BRFunktion WHERE Rf_ID = 89", nullptr, none},
  };
}

// Builds the expected source: the injected "srvDBU" first, then one line per procedure from the
// innermost outward. For kArea with mChangeDataEMVTablesB1 this gives
// "srvDBU\r\nXemyDBU1902.CDBUpdate_System.mChangeDataEMVTablesB1". kInner puts the online-account
// procedure in between, kHelper puts the CEmvHelper procedure in between, and both shared-raiser
// chains begin with VersionStamp().
std::string ExpectedSource(const FailureCase& c) {
  const std::string system = kCrLf + "XemyDBU1902.CDBUpdate_System.";
  switch (c.chain) {
    case Chain::kArea: return "srvDBU" + system + c.task;
    case Chain::kInner: return "srvDBU" + system + "mInsertRecordEmvOnlineKontoB1" + system + c.task;
    case Chain::kHelper:
      return VersionStamp() + "srvDBU" + kCrLf + "XemyDBU1902.CEmvHelper." + c.helperProc + system + c.task;
    case Chain::kShared: return VersionStamp() + "srvDBU" + system + c.task;
    case Chain::kTolerated: break;
  }
  // Tolerated cases get an empty source, which is never compared because those cases expect
  // success.
  return {};
}

// The injected "D" stands alone when no statement is handed over. Otherwise the result is "D", a
// line break and the statement, with one more empty line when the shared raiser built it:
// "D\r\nSELECT COUNT(*) FROM tEMVTables WHERE idEMVTables = 42" for the table 42 count, but
// "D\r\n\r\nSELECT TOP 1 ..." for the status fields check.
std::string ExpectedDescription(const FailureCase& c) {
  if (c.statement.empty()) return "D";
  const bool shared = c.chain == Chain::kHelper || c.chain == Chain::kShared;
  return "D" + kCrLf + (shared ? kCrLf : "") + c.statement;
}

TEST(SystemFailures, EachTaskLetsPassOnlyItsNumbersAndHandsOverItsStatement) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.label);
    // A fresh harness per case keeps the answers and injected failures of one case from reaching
    // the next.
    SystemHarness h;
    c.setup(h);
    h.Fail(c.op, c.args, c.number, c.nth);
    const bool ok = h.Run(c.build);
    const auto calls = h.Calls();
    // the injected failure really happened
    const auto failed = std::find_if(h.server.Calls().begin(), h.server.Calls().end(), [&](const ServerCall& call) {
      // The search uses the same op and regex as the injected rule; for nth above 0 it finds the
      // first matching call, which is not necessarily the one that failed.
      return call.op == c.op && std::regex_search(call.args, std::regex(c.args));
    });
    ASSERT_NE(failed, h.server.Calls().end());

    // A tolerated failure must leave the build successful with its full step count; the source is
    // printed only to show what went wrong if it failed anyway.
    if (c.chain == Chain::kTolerated) {
      EXPECT_TRUE(ok) << (h.error ? h.error->source : "");
      EXPECT_EQ(h.Steps(), c.stepsBefore);
      if (c.followedBy) {
        // Renders the failed call in the same text form as h.Calls() so its position can be found
        // there; the search for followedBy starts at that position.
        const std::string failedText = RenderCalls({*failed}).empty() ? "" : RenderCalls({*failed}).front();
        const auto at = std::find(calls.begin(), calls.end(), failedText);
        EXPECT_NE(std::find(at, calls.end(), std::string(c.followedBy)), calls.end());
      }
      continue;
    }
    // Every other case must fail the run with the injected number, the expected chain and
    // description, and exactly the steps reported before the failing task.
    ASSERT_FALSE(ok);
    ASSERT_TRUE(h.error.has_value());
    EXPECT_EQ(h.error->number, c.number);
    EXPECT_EQ(h.error->source, ExpectedSource(c));
    EXPECT_EQ(h.error->description, ExpectedDescription(c));
    EXPECT_EQ(h.Steps(), c.stepsBefore);
    // the build stopped at the failed call
    const ServerCall& last = h.server.Calls().back();
    EXPECT_EQ(last.op, c.op);
    EXPECT_TRUE(std::regex_search(last.args, std::regex(c.args))) << last.args;
  }
}

}  // namespace
}  // namespace xemy::testing
