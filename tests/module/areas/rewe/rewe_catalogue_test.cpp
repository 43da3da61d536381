// The application and document template of the cost centre structures, as the helper library
// writes them, and the statement a failure of each step carries.
#include <memory>

#include "rewe_fixture.h"

namespace xemy::rewe_test {
namespace {

using Lines = std::vector<std::string>;

// The property document the template must carry, built by the helper library from the
// template's six properties.
std::string ExpectedPropString() {
  // Each row gives a property name, a number, an empty field and the property's value; the rows
  // stay in the order the template uses.
  const PropRows rows = {
      {"sOutSecName", 8, "", "Kostenstellenaufbau"},
      {"lOutSecAttr", 8, "", "0"},
      {"lOutSecType", 8, "", "0"},
      {"sOutSecFileFilter", 8, "",
       "Druckvorlagen Kostenstellenaufbau (Kostenstellenaufbau*.rpx)+Kostenstellenaufbau*.rpx+Active Reports "
       "Druckvorlagen (*.rpx)+*.rpx+Alle Druckvorlagen (*.*)+*.*"},
      {"sOutSecFileName", 8, "", "Kostenstellenaufbau_Liste.rpx"},
      {"sOutSecFilePath", 8, "", ""},
  };
  // The expected text comes from the real helper library rather than a literal, so the test
  // follows the library's format.
  return NewDBUPublics()->gsBuildPropString(4100, rows);
}

// Only the template id and the parent register vary, for example id "58" after a max id of 57 and
// parent "812" from the register lookup.
std::string ExpectedTemplateInsert(const std::string& id, const std::string& parentDauerakte) {
  return "INSERT INTO Dokumentvorlagen (DokV_Id, Reg_Id, App_Id, DokV_Original, DokV_Titel, DokV_Key, DokV_ResID, "
         "DokV_Einmalig, DokV_InArbeit, DokV_Aktenbereich, DokV_Druckbar, DokV_PropShowOnStart, DokV_DocProperties, "
         "DokV_DocPropTabCaptions, DokV_DocPrntOpt, DokV_DocPrntOptTabCs, DokV_Properties, DokV_PropTabCaptions, "
         "DokV_PropString, DokV_PrntOpt, DokV_PrntOptTabCs, DokV_PrntOptText, DokV_PrntOptGenText, "
         "DokV_Bilanzbericht, DokV_PrntCaps, DokV_PrntDlgInfo, dlDvAktenversion, diAEDokumentstufe, dlDvAuslagern, "
         "diCreateNodeOnImport, dlDokVListeFunctions, diInheritPropsJahresakte, dbNoCboZustKanzlei, "
         "flParentRegDauerakte, flParentRegJahresakte, dlNotifyOnAction, dbDeleted, diDokTyp, dbPosteingang, "
         "dbPostausgang, dcMatchcode, dbIntern, dlFeatures, dlAPIContainer, dcDvDatenserver, dbDefault, dcGUID, "
         "ResxKeyTitle, ResxNameTitle, ResxKeyImage, ResxNameImage) VALUES (" +
         id + ", 4100, 4109, -1, 'Kostenstellenaufbauten', 1, 107, 0, 0, 1, -1, 0, 0, '', 0, '', 0, '', " +
         ExpectedPropString() + ", 0, '', '', '', 0, NULL, '', 4, 0, 0, 0, 0, 2, 0, " + parentDauerakte +
         ", NULL, NULL, 0, 0, 0, 0, NULL, 0, 40, 0, '', 0, NULL, 'dokument_Kostenstellenaufbauten', "
         "'Tiv.Rewe.Client.Modules.Startup.NavigationResources', 'DokumentVerwendet_Icon', "
         "'Tiv.Rewe.Client.Modules.Startup.ReweResources')";
}

// Build 1 with the column and resize tasks quiet: the calls left are the catalogue tasks'.
class ReweCatalogueTest : public ReweTest {
 protected:
  // Every column is reported as present, the index as missing ("0") and both sizes as already 255
  // and 12, so the column and resize tasks only ask and change nothing.
  void Quiet() {
    server.AddRule(Answers("gbColumnExists", std::nullopt, true));
    server.AddRule(Answers("gvGetValue", Exactly(kIndexQuery), std::string("0")));
    server.AddRule(Answers("gvGetValue", Exactly(kSizeKontoNr), std::string("255")));
    server.AddRule(Answers("gvGetValue", Exactly(kSizeBLZ), std::string("12")));
  }
  // Drops the questions that Quiet leaves to the column and resize tasks, so what remains are the
  // calls of the application and template tasks.
  Lines CatalogueCalls() const {
    Lines out;
    for (const auto& c : server.Calls()) {
      if (c.op == "gbColumnExists" || c.args == kIndexQuery || c.args == kSizeKontoNr || c.args == kSizeBLZ) continue;
      out.push_back(c.op + ":" + c.args);
    }
    return out;
  }
};

// The application already exists, so its insert is left out; the template gets id 57 + 1 = 58, and
// the register tree row gets 9 + 1 = 10 with parent 812.
TEST_F(ReweCatalogueTest, TemplateWithRegisterTreeRowAndFileTypeLink) {
  server.AddRule(Answers("gvGetValue", Exactly(kRegisterQuery), std::string("812")));
  server.AddRule(Answers("glGetMaxId", Exactly("Dokumentvorlagen|DokV_Id"), std::int64_t{57}));
  server.AddRule(Answers("glGetMaxId", Exactly("tDokVRegTreeDefault|idDokVRegTreeDefault"), std::int64_t{9}));
  server.AddRule(Answers("gbRecordExists", Exactly(kAppCheck), true));
  Quiet();
  ASSERT_TRUE(Run(1));
  EXPECT_EQ(CatalogueCalls(), (Lines{
                                  "gbRecordExists:" + kAppCheck,
                                  "gbRecordExists:" + kTemplateCheck,
                                  "gvGetValue:" + kRegisterQuery,
                                  "glGetMaxId:Dokumentvorlagen|DokV_Id",
                                  "gExecute:" + ExpectedTemplateInsert("58", "812"),
                                  "gbRecordExists:" + kRegTreeCheck,
                                  "glGetMaxId:tDokVRegTreeDefault|idDokVRegTreeDefault",
                                  "gExecute:INSERT INTO tDokVRegTreeDefault (idDokVRegTreeDefault, flIDApp, dlDokVKey, "
                                  "flParentRegDauerakte, flParentRegJahresakte) VALUES (10, 4109, 1, 812, NULL)",
                                  "gExecute:INSERT INTO tAktentypDV (flAktentyp, flDokV) VALUES (4, 58)",
                              }));
}

// With a max id of 3 the template gets id 4 and parent 0, because the register lookup has no
// answer; the existing register tree row stops its insert, but the link is still written.
TEST_F(ReweCatalogueTest, ExistingRegisterTreeRowLeavesTemplateAndLinkOnly) {
  server.AddRule(Answers("glGetMaxId", Exactly("Dokumentvorlagen|DokV_Id"), std::int64_t{3}));
  server.AddRule(Answers("gbRecordExists", Exactly(kRegTreeCheck), true));
  Quiet();
  ASSERT_TRUE(Run(1));
  EXPECT_EQ(CatalogueCalls(), (Lines{
                                  "gbRecordExists:" + kAppCheck,
                                  "gExecute:" + kAppInsert,
                                  "gbRecordExists:" + kTemplateCheck,
                                  "gvGetValue:" + kRegisterQuery,
                                  "glGetMaxId:Dokumentvorlagen|DokV_Id",
                                  "gExecute:" + ExpectedTemplateInsert("4", "0"),
                                  "gbRecordExists:" + kRegTreeCheck,
                                  "gExecute:INSERT INTO tAktentypDV (flAktentyp, flDokV) VALUES (4, 4)",
                              }));
}

// A failing server call makes the run return false, and the error names the task. The description
// is "Serverfehler" plus the number, followed by CRLF and the statement when the case expects one.
TEST_F(ReweCatalogueTest, FailuresCarryTheStatementLastSet) {
  struct Case {
    const char* name;
    ServerRule failure;
    std::string task;
    std::string statement;  // empty: the description stays as the server gave it
    int stepsBefore;
  };
  const std::string app = "mINSERTApplikation_Kostenstellenaufbauten";
  const std::string tpl = "mINSERTDokumentvorlage_Kostenstellenaufbauten";
  const Case cases[] = {
      {"application check", Fails("gbRecordExists", Exactly(kAppCheck), 50601), app, kAppCheck, 4},
      {"application insert", Fails("gExecute", "^INSERT INTO Applikationen ", 50602), app, "", 4},
      {"template check", Fails("gbRecordExists", Exactly(kTemplateCheck), 50603), tpl, kTemplateCheck, 5},
      {"register lookup", Fails("gvGetValue", Exactly(kRegisterQuery), 50604), tpl, "", 5},
      {"template id", Fails("glGetMaxId", "^Dokumentvorlagen\\|", 50605), tpl, "", 5},
      {"template insert", Fails("gExecute", "^INSERT INTO Dokumentvorlagen ", 50606), tpl, "", 5},
      {"register tree check", Fails("gbRecordExists", Exactly(kRegTreeCheck), 50607), tpl, kRegTreeCheck, 5},
      {"register tree insert", Fails("gExecute", "^INSERT INTO tDokVRegTreeDefault ", 50608), tpl, "", 5},
      {"file type link", Fails("gExecute", "^INSERT INTO tAktentypDV ", 50609), tpl,
       "INSERT INTO tAktentypDV (flAktentyp, flDokV) VALUES (4, 1)", 5},
  };
  for (const auto& c : cases) {
    // Rules are cleared so the previous case's failure does not fire again; the new failure is
    // added before Quiet's rules.
    server.ClearRules();
    server.ClearCalls();
    sink.events.clear();
    server.AddRule(c.failure);
    Quiet();
    EXPECT_FALSE(Run(1)) << c.name;
    ASSERT_TRUE(error.has_value()) << c.name;
    const std::string server_text = "Serverfehler " + std::to_string(error->number);
    // The file type link case carries DokV_Id 1 in its statement, because no max id is answered
    // here.
    EXPECT_EQ(error->description, c.statement.empty() ? server_text : server_text + "\r\n" + c.statement) << c.name;
    EXPECT_EQ(error->source, "srvDBU\r\nXemyDBU1902.CDBUpdate_Rewe." + c.task) << c.name;
    // The application task fails after the four column steps and the template task after five,
    // because each task's step comes only when it finishes.
    EXPECT_EQ(Steps(), c.stepsBefore) << c.name;
  }
}

// Both caption checks answer yes so both updates run and each can fail; the failure rule is added
// first, so it wins over the yes for the first caption check.
TEST_F(ReweTest, Build2FailuresCarryTheStatementLastBuilt) {
  struct Case {
    const char* name;
    ServerRule failure;
    std::string task;
    std::string statement;
    int stepsBefore;
  };
  const std::string captions = "mUPDATEDokumentVorlage_V1902_Build2";
  const std::string link = "mUPDATEtAktenTypDV_V1902_Build2";
  const Case cases[] = {
      {"first caption check", Fails("gbRecordExists", Exactly(kCaptionsDocCheck), 207), captions, kCaptionsDocCheck, 0},
      {"first caption update", Fails("gExecute", Exactly(kCaptionsDocUpdate), 547), captions, kCaptionsDocUpdate, 0},
      {"second caption update", Fails("gExecute", Exactly(kCaptionsPropUpdate), 547), captions, kCaptionsPropUpdate,
       0},
      {"link check", Fails("gbRecordExists", Exactly(kAktenTypCheck), 208), link, kAktenTypCheck, 1},
      {"link insert", Fails("gExecute", Exactly(kAktenTypInsert), 2627), link, kAktenTypInsert, 1},
  };
  for (const auto& c : cases) {
    server.ClearRules();
    server.ClearCalls();
    sink.events.clear();
    server.AddRule(c.failure);
    server.AddRule(Answers("gbRecordExists", Exactly(kCaptionsDocCheck), true));
    server.AddRule(Answers("gbRecordExists", Exactly(kCaptionsPropCheck), true));
    EXPECT_FALSE(Run(2)) << c.name;
    ASSERT_TRUE(error.has_value()) << c.name;
    EXPECT_EQ(error->description, "Serverfehler " + std::to_string(error->number) + "\r\n" + c.statement) << c.name;
    EXPECT_EQ(error->source, "srvDBU\r\nXemyDBU1902.CDBUpdate_Rewe." + c.task) << c.name;
    // The caption task fails before any step and the link task after one.
    EXPECT_EQ(Steps(), c.stepsBefore) << c.name;
  }
}

// The template id would be one above 2147483647, the largest value of a 32-bit signed integer.
TEST_F(ReweCatalogueTest, UsedUpTemplateIdRangeFailsInsteadOfWrappingRound) {
  server.AddRule(Answers("glGetMaxId", Exactly("Dokumentvorlagen|DokV_Id"), std::int64_t{2147483647}));
  Quiet();
  EXPECT_FALSE(Run(1));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->number, 6);
  // The source here begins with XemyDBU1902 rather than srvDBU, unlike the server failures.
  EXPECT_EQ(error->source, "XemyDBU1902\r\nXemyDBU1902.CDBUpdate_Rewe.mINSERTDokumentvorlage_Kostenstellenaufbauten");
  for (const auto& c : CatalogueCalls()) EXPECT_EQ(c.find("INSERT INTO Dokumentvorlagen"), std::string::npos) << c;
}

}  // namespace
}  // namespace xemy::rewe_test
