// Single tasks of the system area against prepared databases: the column records they pass,
// the duplicate clean-up, the validity task's install mode, and the template tasks that stop
// at their first check.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/module/areas/system/system_fixture.h"

namespace xemy::testing {
namespace {

// Builds a DBUField from its six values in the order the expected tables list them (name, type,
// size, attributes, default, description), so each expected column fits on one line and compares
// field by field with what the server recorded.
DBUField F(std::string name, std::int32_t type, std::int32_t size, std::int32_t attributes, std::string def,
           std::string description) {
  DBUField f;
  f.sName = std::move(name);
  f.lType = type;
  f.lSize = size;
  f.lAttributes = attributes;
  f.sDefault = std::move(def);
  f.sDescription = std::move(description);
  return f;
}

// The rendered calls of one operation, in order.
std::vector<std::string> CallsOf(const SystemHarness& h, const std::string& op) {
  std::vector<std::string> out;
  // The prefix is the operation followed by the separator "|", so asking for "gExecute" keeps only
  // calls of exactly that operation and not those of another whose name merely begins the same
  // way; the order of h.Calls() is kept.
  for (const auto& c : h.Calls())
    if (c.rfind(op + "|", 0) == 0) out.push_back(c);
  return out;
}

// Build 1 runs alone on a fresh harness, and each whole-vector comparison checks count, order and
// every member of the columns, so a reordered, missing or extra column fails as well.
TEST(SystemColumns, OnlineAccountAndProcessingStatusTablesAreCreatedWithEveryMember) {
  SystemHarness h;
  ASSERT_TRUE(h.Run(1));
  const std::vector<DBUField> onlineKonto = {
      F("idOnlineKonto", 4, 0, 5, "", ""),
      F("flIdZeit", 4, 0, 2, "", "Zt_Id aus Tabelle Zeitraum"),
      F("flIdPs", 4, 0, 2, "", "Ps_Id aus Tabelle Person_v4"),
      F("dlKontotyp", 4, 0, 2, "1", "Kontotyp (Paypal, Amazon, Stripe)"),
      F("dcAccount", 10, 255, 0, "", "z.B. die E-Mail Adresse zur Anmeldung im PayPal Account"),
      F("ddBankkonto", 7, 0, 0, "", "Bankkonto (Fibu-Kontonummer) für die Buchungserzeugung aus dem Bankauszug"),
      F("dcAbwInhaber", 10, 50, 0, "", "abweichender Kontoinhaber"),
      F("flAdresse", 4, 0, 0, "", "ID der Adresse des abweichenden Kontoinhabers"),
      F("dcAnsprechp", 10, 50, 0, "", "Ansprechpartner"),
      F("dcTelefon", 10, 20, 0, "", "Telefonnummer"),
  };
  EXPECT_EQ(h.server.FieldsFor("tOnlineKonto"), onlineKonto);

  const std::vector<DBUField> bearbStatus = {
      F("idBearbStatus", 4, 0, 5, "", ""),
      F("flIdMitarb", 4, 0, 2, "", "Mitarbeiter-Id (Person_v4)"),
      F("flIdWj", 4, 0, 2, "", "Id des Wirtschaftsjahres (Person_Wirtschaftsjahr)"),
      F("dlMonat", 4, 0, 2, "", "Monat"),
      F("dlStatus", 4, 0, 2, "0",
        "Bearbeitungsstatus (1-In Bearbeitung, 2-Wiedervorlage usw. siehe XemConst.REWEBearbeitungsstatus)"),
      F("dlAktion", 4, 0, 2, "0",
        "Aktion, die zur Änderung des Bearbeitungsstatus geführt hat (XemConst.REWEBearbeitungsstatusAktion)"),
      F("ddtDatum", 8, 0, 2, "", "Datum der Änderung"),
  };
  EXPECT_EQ(h.server.FieldsFor("tBearbStatus"), bearbStatus);
}

TEST(SystemColumns, DirectoryTablesCarryTheirPerAccountAndPerMonthColumns) {
  SystemHarness h;
  ASSERT_TRUE(h.Run(1));
  // 19 columns: flPerson, then three accounts of six columns each (type, account, bank account,
  // other holder, contact, phone), so account n sits at indices 6n-5 to 6n; account 2 is 7 to 12
  // and index 18 is account 3's phone column.
  const auto& onl = h.server.FieldsFor("tEMVOnlKonten");
  ASSERT_EQ(onl.size(), 19u);
  EXPECT_EQ(onl[0], F("flPerson", 4, 0, 2, "", ""));
  // account 2, in full: the case of "PayPal" and the width 50 differ from tOnlineKonto
  const std::vector<DBUField> account2 = {
      F("OKto_Typ_2", 10, 10, 0, "", "Kontotyp (PayPal, Amazon, Stripe)"),
      F("OKto_Account_2", 10, 50, 0, "", "z.B. die E-Mail Adresse zur Anmeldung im PayPal Account"),
      F("OKto_Bankkto_2", 7, 0, 0, "", "Bankkonto (Fibu-Kontonummer) für die Buchungserzeugung aus dem Bankauszug"),
      F("OKto_AbwInh_2", 10, 50, 0, "", "abweichender Kontoinhaber"),
      F("OKto_Asp_2", 10, 50, 0, "", "Ansprechpartner"),
      F("OKto_Tel_2", 10, 20, 0, "", "Telefonnummer"),
  };
  EXPECT_EQ(std::vector<DBUField>(onl.begin() + 7, onl.begin() + 13), account2);
  EXPECT_EQ(onl[18], F("OKto_Tel_3", 10, 20, 0, "", "Telefonnummer"));

  const auto& sts = h.server.FieldsFor("tEMVReweBearbSts");
  // 21 columns: flPerson at 0, the twelve monthly Fibu statuses at 1 to 12 so that the month
  // equals the index, four year-end statuses at 13 to 16 and four FibLast columns at 17 to 20.
  ASSERT_EQ(sts.size(), 21u);
  EXPECT_EQ(sts[0], F("flPerson", 4, 0, 2, "", ""));
  EXPECT_EQ(sts[3], F("ReweBSts_Fib3", 10, 20, 0, "", "Status Fibu März"));
  EXPECT_EQ(sts[12], F("ReweBSts_Fib12", 10, 20, 0, "", "Status Fibu Dezember"));
  EXPECT_EQ(sts[13], F("ReweBSts_JA_1", 10, 20, 0, "", "Status Jahresabschluss WJ 1"));
  EXPECT_EQ(sts[16], F("ReweBSts_JA_4", 10, 20, 0, "", "Status Jahresabschluss WJ 4"));
  EXPECT_EQ(sts[17], F("ReweBSts_FibLast1", 10, 20, 0, "", "letzter Monat Fibu in Bearbeitung"));
  EXPECT_EQ(sts[20], F("ReweBSts_FibLast4", 10, 20, 0, "", "letzter Monat Fibu geprüft"));
}

TEST(SystemColumns, PerFiscalYearColumnsAndTheLeistungsdatumFlag) {
  SystemHarness h;
  ASSERT_TRUE(h.Run(1));
  struct Expect {
    const char* table;
    std::size_t index;
    DBUField field;
  };
  // Each fiscal year of tEMVReweKonten and tEMVReweBuchungen holds eight columns: the two counts,
  // then cash and bank numbers alternating for accounts 1 to 3. The index is therefore 8 × (year −
  // 1) + offset: ReweKt_nKass_2 is 8 × 1 + 0 = 8 and ReweKt_nrBank3_4 is 8 × 3 + 7 = 31, the last
  // of 32.
  const Expect cases[] = {
      {"tEMVReweKonten", 0, F("ReweKt_nKass_1", 4, 0, 1, "", "Anzahl Kassenkonten im WJ")},
      {"tEMVReweKonten", 1, F("ReweKt_nBank_1", 4, 0, 1, "", "Anzahl Bankkonten im WJ")},
      {"tEMVReweKonten", 2, F("ReweKt_nrKass1_1", 4, 0, 1, "", "Kontonummer Kasse")},
      {"tEMVReweKonten", 3, F("ReweKt_nrBank1_1", 4, 0, 1, "", "Kontonummer Bank")},
      {"tEMVReweKonten", 7, F("ReweKt_nrBank3_1", 4, 0, 1, "", "Kontonummer Bank")},
      {"tEMVReweKonten", 8, F("ReweKt_nKass_2", 4, 0, 1, "", "Anzahl Kassenkonten im WJ")},
      {"tEMVReweKonten", 31, F("ReweKt_nrBank3_4", 4, 0, 1, "", "Kontonummer Bank")},
      {"tEMVReweBuchungen", 0, F("ReweBu_nKass_1", 4, 0, 1, "", "Anzahl Buchungssätze Kasse im WJ")},
      {"tEMVReweBuchungen", 1, F("ReweBu_nBank_1", 4, 0, 1, "", "Anzahl Buchungssätze Bank im WJ")},
      {"tEMVReweBuchungen", 4, F("ReweBu_nrKass2_1", 4, 0, 1, "", "Anzahl Buchungssätze Kassenkonto n")},
      {"tEMVReweBuchungen", 31, F("ReweBu_nrBank3_4", 4, 0, 1, "", "Anzahl Buchungssätze Bankkonto n")},
      {"tEMVReWeWJ", 0, F("WJ_FibuLeistMon", 20, 0, 2, "0", "Erfassung mit Leistungsdatum in der Buchungsmaschine")},
      {"tEMVReWePJ", 0, F("WJ_FibuLeistMon", 20, 0, 2, "0", "Erfassung mit Leistungsdatum in der Buchungsmaschine")},
  };
  for (const auto& c : cases) {
    const auto& fields = h.server.FieldsFor(c.table);
    // Asserting the size first keeps a short column list from being read past its end; the table
    // name in the message tells which case failed.
    ASSERT_GT(fields.size(), c.index) << c.table;
    EXPECT_EQ(fields[c.index], c.field) << c.table << " " << c.index;
  }
  EXPECT_EQ(h.server.FieldsFor("tEMVReweKonten").size(), 32u);
  EXPECT_EQ(h.server.FieldsFor("tEMVReweBuchungen").size(), 32u);
  EXPECT_EQ(h.server.FieldsFor("tEMVReWeWJ").size(), 1u);
}

// Builds 2 and 3 run on one harness without build 1, so each table's recorded columns are only
// those these two builds add: one bank-statement count per fiscal year 1 to 4, the single NQ
// status column and five bank customer numbers.
TEST(SystemColumns, LaterBuildsAddTheirColumns) {
  SystemHarness h;
  ASSERT_TRUE(h.Run(2));
  ASSERT_TRUE(h.Run(3));
  std::vector<DBUField> bankauszug;
  for (int i = 1; i <= 4; ++i)
    bankauszug.push_back(
        F("ReweBu_AnzBsBkausz_" + std::to_string(i), 4, 0, 1, "", "Anzahl Buchungssätze Bankauszug"));
  EXPECT_EQ(h.server.FieldsFor("tEMVReweBuchungen"), bankauszug);
  EXPECT_EQ(h.server.FieldsFor("tOnlineKonto"),
            std::vector<DBUField>{F("dlTeilnahmeNQ", 4, 0, 2, "0", "Status der NQ-Freischaltung des Kontos")});
  std::vector<DBUField> kdNr;
  for (int i = 1; i <= 5; ++i) kdNr.push_back(F("Bk_KdNr_" + std::to_string(i), 10, 20, 1, "", "Kundennummer bei der Bank"));
  EXPECT_EQ(h.server.FieldsFor("tEMVBank"), kdNr);
}

TEST(SystemColumns, OnlyTheTableWithoutTheCheckColumnGetsIt) {
  SystemHarness h;
  // The answer rules match the rendered "table|column" arguments as a regex; the anchors make each
  // answer true for exactly that pair, so every other column check still finds its column absent.
  h.Answer("gbColumnExists", "^tEMVReWeWJ\\|WJ_FibuLeistMon$", RuleResult{true});
  h.Answer("gbColumnExists", "^tEMVReweKonten\\|ReweKt_nKass_1$", RuleResult{true});
  ASSERT_TRUE(h.Run(1));
  // A check column guards its own table only: tEMVReWeWJ gets nothing while tEMVReWePJ still gets
  // its one column. A present ReweKt_nKass_1 keeps all 32 tEMVReweKonten columns from being added,
  // so the block's first column stands for the whole block.
  EXPECT_TRUE(h.server.FieldsFor("tEMVReWeWJ").empty());
  EXPECT_EQ(h.server.FieldsFor("tEMVReWePJ").size(), 1u);
  EXPECT_TRUE(h.server.FieldsFor("tEMVReweKonten").empty());
}

// ---- duplicate client fields of EMV table 32

struct DuplicateCase {
  const char* label;
  std::vector<std::vector<DbCell>> rows;  // idClientFields, dcTmpTblField, in the order returned
  // The ids expected in the DELETE statements, in the order they are issued; empty when every row
  // stays.
  std::vector<std::string> deletedIds;
};

// Within each run of adjacent rows with an equal dcTmpTblField only the first row stays and every
// later one is deleted: for A, A, A, B, B with ids 1 to 5 the deletes are 2, 3 and 5. Equality is
// case-sensitive, an empty string counts as a value like any other, and a NULL column equals
// nothing, not even another NULL.
TEST(SystemElster, OfEveryRunOfEqualDirectoryColumnsTheFirstRowStays) {
  const DbCell null = std::nullopt;
  const std::vector<DuplicateCase> cases = {
      {"same column twice", {{"7", "A"}, {"9", "A"}}, {"9"}},
      {"different columns", {{"7", "A"}, {"9", "B"}}, {}},
      {"runs of three and two", {{"1", "A"}, {"2", "A"}, {"3", "A"}, {"4", "B"}, {"5", "B"}}, {"2", "3", "5"}},
      {"compared case-sensitively", {{"1", "a"}, {"2", "A"}}, {}},
      {"empty column: the first row stays", {{"3", ""}, {"4", ""}}, {"4"}},
      {"NULL columns match nothing", {{"1", null}, {"2", null}, {"3", "A"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SystemHarness h;
    // The unanchored pattern matches any gvGetRows call whose arguments contain the table 32
    // filter, which is how the duplicate query receives the rows of this case.
    h.Answer("gvGetRows", "flEMVTable = 32", RuleResult{RowSet(c.rows)});
    ASSERT_TRUE(h.Run(1));
    std::vector<std::string> expected;
    for (const auto& id : c.deletedIds)
      expected.push_back("gExecute|DELETE FROM tEMVClientFields WHERE idClientFields = " + id);
    // Only DELETEs on tEMVClientFields are kept, so build 1's other gExecute calls don't disturb
    // the comparison, while the order and count of the deletes must still match exactly.
    std::vector<std::string> deletes;
    for (const auto& call : CallsOf(h, "gExecute"))
      if (call.find("DELETE FROM tEMVClientFields") != std::string::npos) deletes.push_back(call);
    EXPECT_EQ(deletes, expected);
  }
}

// ---- validity of the templates of application 3513

TEST(SystemValidity, InstallModeOneOnlyClosesTheOpenRows) {
  // In install mode 1 the validity task issues a single UPDATE that closes the open rows of
  // application 3513 with the year 2011: no delete, no existence check and no gAddDokVValidity.
  // Build 1 still reports its 18 steps.
  InstallModeScope mode(1);
  SystemHarness h;
  ASSERT_TRUE(h.Run(1));
  // Collects every call that names tDokVGueltigkeit or adds a validity row, so any extra step of
  // the task shows up as a mismatch.
  std::vector<std::string> validity;
  for (const auto& c : h.Calls())
    if (c.find("tDokVGueltigkeit") != std::string::npos || c.rfind("gAddDokVValidity", 0) == 0) validity.push_back(c);
  EXPECT_EQ(validity, (std::vector<std::string>{"gExecute|UPDATE tDokVGueltigkeit SET dlYearValidUntil = 2011 WHERE "
                                                "flIDApp = 3513 AND dlDokVKey = 2 AND dlYearValidUntil = 0"}));
  EXPECT_EQ(h.Steps(), 18);
}

// In install mode 0 the task first deletes the open rows, then looks for a closed one. When that
// check answers true nothing follows: neither an insert into tDokVGueltigkeit nor
// gAddDokVValidity.
TEST(SystemValidity, AnExistingClosedRowStopsAfterTheDelete) {
  InstallModeScope mode(0);
  SystemHarness h;
  h.Answer("gbRecordExists", "FROM tDokVGueltigkeit", RuleResult{true});
  ASSERT_TRUE(h.Run(1));
  std::vector<std::string> validity;
  for (const auto& c : h.Calls())
    if (c.find("tDokVGueltigkeit") != std::string::npos || c.rfind("gAddDokVValidity", 0) == 0) validity.push_back(c);
  EXPECT_EQ(validity,
            (std::vector<std::string>{
                "gExecute|DELETE FROM tDokVGueltigkeit WHERE flIDApp = 3513 AND dlDokVKey = 2 AND dlYearValidUntil = 0",
                "gbRecordExists|SELECT idDokVGueltigkeit, dlYearValidUntil FROM tDokVGueltigkeit WHERE flIDApp = 3513 "
                "AND dlDokVKey = 2 AND dlYearValidUntil <> 0"}));
}

// ---- catalogue rows that are present already

struct PresentCase {
  const char* label;
  int build;
  const char* op;
  const char* args;
  // The value the matched check returns: a count query answers text such as "1", an existence
  // query answers true.
  RuleResult answer;
  std::string absentPrefix;  // no call starting with this may appear
};

// Each case answers one check of one build as present and requires that the insert it guards never
// begins any recorded call. The two count cases show that counts of 1 and 2 both stop the insert,
// and the trailing "$" in the id patterns keeps a rule from matching longer conditions that merely
// begin the same way.
TEST(SystemCatalogue, AnExistingRowOrIdStopsItsTask) {
  const std::vector<PresentCase> cases = {
      {"table 42 under another name", 1, "gvGetValue", "idEMVTables = 42", RuleResult{std::string("1")},
       "gExecute|INSERT INTO tEMVTables (idEMVTables, dcName) VALUES (42"},
      {"table 43 present", 1, "gvGetValue", "idEMVTables = 43", RuleResult{std::string("2")},
       "gExecute|INSERT INTO tEMVTables (idEMVTables, dcName) VALUES (43"},
      {"table 42 holds any client field", 1, "gbRecordExists", "flEMVTable = 42$", RuleResult{true},
       "gExecute|INSERT INTO tEMVClientFields (flEMVTable, dlClientType, dlPageKey, dlFieldSortnr, dlFilter, "
       "dlListType, dbEMV, dbPflicht, dcFieldname, dcCaption, dcTmpTblField) VALUES (42"},
      {"function 84 under any name", 1, "gbRecordExists", "Rf_ID = 84$", RuleResult{true},
       "gExecute|INSERT INTO BRFunktion"},
      {"application present", 1, "gbRecordExists", "FROM Applikationen", RuleResult{true},
       "gExecute|INSERT INTO Applikationen"},
      {"status fields present", 1, "gbRecordExists", "'ReweBSts_Fib1'", RuleResult{true},
       "gExecute|INSERT INTO tEMVClientFields (flEMVTable, dlClientType, dlPageKey, dlFieldSortnr, dlFilter, "
       "dlListType, dbEMV, dbPflicht, dcFieldname, dcCaption, dcTmpTblField, dlSetupTyp) VALUES (43"},
      {"function 85 present", 3, "gbRecordExists", "Rf_ID = 85$", RuleResult{true}, "gExecute|INSERT INTO BRFunktion"},
      {"function 89 present", 21, "gbRecordExists", "Rf_ID = 89$", RuleResult{true},
       "gExecute|INSERT INTO BRFunktion"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SystemHarness h;
    h.Answer(c.op, c.args, c.answer);
    ASSERT_TRUE(h.Run(c.build));
    // rfind at position 0 returns 0 only for a call that starts with the prefix, so any other
    // result means the call is a different statement; the offending call is printed.
    for (const auto& call : h.Calls()) EXPECT_NE(call.rfind(c.absentPrefix, 0), 0u) << call;
  }
}

// ---- the template tasks stop at their first check

struct TemplateCase {
  const char* label;
  int build;
  bool templatePresent;
  bool treePresent;
  // The expected number of INSERTs into Dokumentvorlagen, tDokVRegTreeDefault, tIADokvorlagen and
  // tAktentypDV, in that order.
  std::size_t templateRows, treeRows, assignments, fileTypes;
};

// With the template present the task stops at once, even when its register-tree row is missing.
// With only the tree row present, the template, its 15 assignments and, for eNachrichten, its four
// file types are still written and only the tree row is skipped; build 21's Unterlagen task writes
// its 15 assignments but no file-type row.
TEST(SystemTemplates, OnlyTheTemplateCheckGuardsTheAssignments) {
  const std::vector<TemplateCase> cases = {
      {"eNachrichten: template present, assignments missing", 1, true, false, 0, 0, 0, 0},
      {"eNachrichten: tree row present, template missing", 1, false, true, 1, 0, 15, 4},
      {"eNachrichten: nothing present", 1, false, false, 1, 1, 15, 4},
      {"Unterlagen: template present, tree row missing", 21, true, false, 0, 0, 0, 0},
      {"Unterlagen: tree row present, template missing", 21, false, true, 1, 0, 15, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SystemHarness h;
    // Anchored at the start of the template check, this pattern matches both applications' checks,
    // 1000033 in build 1 and 1060 in build 21.
    if (c.templatePresent) h.Answer("gbRecordExists", "^SELECT DokV_Id FROM Dokumentvorlagen", RuleResult{true});
    if (c.treePresent) h.Answer("gbRecordExists", "FROM tDokVRegTreeDefault", RuleResult{true});
    ASSERT_TRUE(h.Run(c.build));
    // Reads the calls afresh on each use and counts those that begin with the prefix.
    auto count = [&](const std::string& prefix) {
      const auto calls = h.Calls();
      return static_cast<std::size_t>(std::count_if(
          calls.begin(), calls.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
    };
    EXPECT_EQ(count("gExecute|INSERT INTO Dokumentvorlagen"), c.templateRows);
    EXPECT_EQ(count("gExecute|INSERT INTO tDokVRegTreeDefault"), c.treeRows);
    EXPECT_EQ(count("gExecute|INSERT INTO tIADokvorlagen"), c.assignments);
    EXPECT_EQ(count("gExecute|INSERT INTO tAktentypDV"), c.fileTypes);
    // with the template present nothing after the check is asked
    if (c.templatePresent) {
      // After a present template there may be no tree check, no max-id lookup and no register
      // lookup.
      EXPECT_EQ(count("gbRecordExists|SELECT idDokVRegTreeDefault"), 0u);
      EXPECT_EQ(count("glGetMaxId|"), 0u);
      EXPECT_EQ(count("glGetRegisterId|"), 0u);
    }
  }
}

// Each new id is the table's highest id plus one: 8999 gives template 9000 and 41 gives tree row
// 42. The two register ids come from lookups by file area, 501 for area 1 and 502 for area 2, and
// appear in both the tree row and the template row; the assignment and the file type refer to
// template 9000.
TEST(SystemTemplates, RegistersAndNewIdComeFromTheDatabase) {
  SystemHarness h;
  h.Answer("gvGetValue", "flRegister = 100 AND dlAktenbereich = 1", RuleResult{std::string("501")});
  h.Answer("gvGetValue", "flRegister = 100 AND dlAktenbereich = 2", RuleResult{std::string("502")});
  h.Answer("glGetMaxId", "^Dokumentvorlagen\\|DokV_Id$", RuleResult{std::int64_t{8999}});
  h.Answer("glGetMaxId", "^tDokVRegTreeDefault\\|idDokVRegTreeDefault$", RuleResult{std::int64_t{41}});
  ASSERT_TRUE(h.Run(1));
  const auto calls = h.Calls();
  const auto has = [&](const std::string& s) { return std::find(calls.begin(), calls.end(), s) != calls.end(); };
  EXPECT_TRUE(has("gExecute|INSERT INTO tDokVRegTreeDefault (idDokVRegTreeDefault, flIDApp, dlDokVKey, "
                  "flParentRegDauerakte, flParentRegJahresakte) VALUES (42, 1000033, 1, 501, 502)"));
  EXPECT_TRUE(has("gExecute|INSERT INTO tIADokvorlagen (fiIA, fiDokV) VALUES (1073741824, 9000)"));
  EXPECT_TRUE(has("gExecute|INSERT INTO tAktentypDV (flAktentyp, flDokV) VALUES (8, 9000)"));
  const auto row = std::find_if(calls.begin(), calls.end(), [](const std::string& s) {
    return s.rfind("gExecute|INSERT INTO Dokumentvorlagen", 0) == 0;
  });
  ASSERT_NE(row, calls.end());
  // The template row is checked only in fragments: its start ties id 9000 to application 1000033,
  // and its end carries registers 501 and 502 among the fixed values.
  EXPECT_NE(row->find(") VALUES (9000, 100, 1000033, "), std::string::npos) << *row;
  EXPECT_NE(row->find(", -1, 501, 502, 0, 0, 0, 0, 32, 1, NULL)"), std::string::npos) << *row;
}

// A used-up id range stops the task before it writes a row with a wrapped-round id.
TEST(SystemTemplates, UsedUpIdRangesFailInsteadOfWrappingRound) {
  struct Case {
    const char* label;
    int build;
    std::string table;  // glGetMaxId answers the highest id for this table and column
    std::string column;
    const char* task;
    std::size_t templateRows;
  };
  // The template row is written between the two id requests, so an exhausted template range leaves
  // no template row, while an exhausted tree range comes after one template row has already been
  // written.
  const Case cases[] = {
      {"eNachrichten template id", 1, "Dokumentvorlagen", "DokV_Id", "mINSERTDokumentvorlage_eNachrichten", 0},
      {"eNachrichten register-tree id", 1, "tDokVRegTreeDefault", "idDokVRegTreeDefault",
       "mINSERTDokumentvorlage_eNachrichten", 1},
      {"Unterlagen template id", 21, "Dokumentvorlagen", "DokV_Id", "mINSERTDokumentvorlage_Unterlagen_B21", 0},
      {"Unterlagen register-tree id", 21, "tDokVRegTreeDefault", "idDokVRegTreeDefault",
       "mINSERTDokumentvorlage_Unterlagen_B21", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SystemHarness h;
    // 2147483647 is the largest 32-bit signed value, so the next id can't be held. The task raises
    // number 6 with the description "Überlauf", and its source chain names the task directly below
    // the module name.
    h.Answer("glGetMaxId", "^" + c.table + "\\|" + c.column + "$", RuleResult{std::int64_t{2147483647}});
    ASSERT_FALSE(h.Run(c.build));
    ASSERT_TRUE(h.error.has_value());
    EXPECT_EQ(h.error->number, 6);
    EXPECT_EQ(h.error->source, std::string("XemyDBU1902\r\nXemyDBU1902.CDBUpdate_System.") + c.task);
    EXPECT_EQ(h.error->description, "Überlauf");
    const auto calls = h.Calls();
    auto count = [&](const std::string& prefix) {
      return static_cast<std::size_t>(std::count_if(
          calls.begin(), calls.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
    };
    EXPECT_EQ(count("gExecute|INSERT INTO Dokumentvorlagen"), c.templateRows);
    EXPECT_EQ(count("gExecute|INSERT INTO tDokVRegTreeDefault"), 0u);
    EXPECT_EQ(count("gExecute|INSERT INTO tIADokvorlagen"), 0u);
    EXPECT_EQ(count("gExecute|INSERT INTO tAktentypDV"), 0u);
    // The max-id request is the last call the harness records, so the failure comes before any
    // statement that would use the new id.
    EXPECT_EQ(calls.back(), "glGetMaxId|" + c.table + "|" + c.column);  // nothing after the failed id
  }
}

}  // namespace
}  // namespace xemy::testing
