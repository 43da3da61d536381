#include <gtest/gtest.h>

#include <optional>

#include "host/error_chain.h"

namespace xemy {
namespace {

DBUError Caught(void (*raise)()) {
  try {
    raise();
  } catch (const DBUError& e) {
    return e;
  }
  ADD_FAILURE() << "nothing raised";
  return DBUError(0, "", "");
}

TEST(ErrorChain, AreaFormAppendsOneLineAndTheStatementAfterOneCrLf) {
  DBUError e = Caught([] {
    try {
      throw DBUError(50123, "S", "D");
    } catch (...) {
      RaiseWithSourceLine("CDBUpdate_System", "mChangeDataEMVTablesB1", "Q");
    }
  });
  EXPECT_EQ(e.Number(), 50123);
  EXPECT_EQ(e.Source(), "S\r\nXemyDBU1902.CDBUpdate_System.mChangeDataEMVTablesB1");
  EXPECT_EQ(e.Description(), "D\r\nQ");
}

TEST(ErrorChain, EmptyStatementLeavesTheDescriptionAlone) {
  DBUError e = Caught([] {
    try {
      throw DBUError(1, "S", "D");
    } catch (...) {
      RaiseWithSourceLine("CDBUpdate", "gDBU", "");
    }
  });
  EXPECT_EQ(e.Description(), "D");
  EXPECT_EQ(e.Source(), "S\r\nXemyDBU1902.CDBUpdate.gDBU");
}

TEST(ErrorChain, SharedFormStampsOnceAndAppendsTheStatementAfterTwoCrLf) {
  DBUError e = Caught([] {
    try {
      try {
        throw DBUError(7, "srvDBU", "D");
      } catch (...) {
        BS_gRaiseError("gbInsertDataClientFieldsPossible", "CEmvHelper", "SELECT 1");
      }
    } catch (...) {
      BS_gRaiseError("gInsertRecord", "CEmvHelper", "");
    }
  });
  EXPECT_EQ(e.Source(),
            "001900020021|XemyDBU1902|srvDBU\r\nXemyDBU1902.CEmvHelper.gbInsertDataClientFieldsPossible"
            "\r\nXemyDBU1902.CEmvHelper.gInsertRecord");
  EXPECT_EQ(e.Description(), "D\r\n\r\nSELECT 1");
  EXPECT_EQ(e.Number(), 7);
}

// A failure that wraps another (a script statement's inside 50001) keeps the inner number as
// it passes through either form; one without an inner number gains none.
TEST(ErrorChain, TheInnerNumberSurvivesBothForms) {
  struct Case {
    const char* form;
    void (*raise)();
    std::optional<std::int32_t> inner;
  };
  const Case cases[] = {
      {"area form", [] {
         try {
           throw DBUError(kErrSqlScript, "mImportSQLScripts", "Fehlernummer: 50511", kErrServerNotAnswering);
         } catch (...) {
           RaiseWithSourceLine("CDBUpdate_SQL", "gUpdateBuild(190221)", "");
         }
       }, kErrServerNotAnswering},
      {"shared form, twice", [] {
         try {
           try {
             throw DBUError(kErrSqlScript, "srvDBU", "D", 547);
           } catch (...) {
             BS_gRaiseError("gbStart", "CScriptRunner", "SELECT 1");
           }
         } catch (...) {
           BS_gRaiseError("gInsertRecord", "CEmvHelper", "");
         }
       }, 547},
      {"none stays none", [] {
         try {
           throw DBUError(kErrSqlScript, "S", "Fehler: x; Fehlernummer: 50511");
         } catch (...) {
           RaiseWithSourceLine("CDBUpdate", "gDBU", "");
         }
       }, std::nullopt},
  };
  for (const auto& c : cases) {
    const DBUError e = Caught(c.raise);
    EXPECT_EQ(e.Number(), kErrSqlScript) << c.form;
    EXPECT_EQ(e.InnerNumber(), c.inner) << c.form;
    EXPECT_NE(e.Source().find("XemyDBU1902."), std::string::npos) << c.form << ": no source line appended";
  }
}

TEST(ErrorChain, VersionStampIsThreeFourDigitNumbersAndTheModuleName) {
  EXPECT_EQ(VersionStamp(), "001900020021|XemyDBU1902|");
}

TEST(ErrorChain, StampedMeansTheFirstBarIsTheThirteenthCharacter) {
  struct Case {
    const char* source;
    bool stamped;
  } cases[] = {
      {"001902071602|Other|S", true}, {"000000000000|", true}, {"00190207160|X|", false},
      {"0019020716022|X|", false},    {"S", false},            {"", false},
      {"ab|001902071602|X|", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsStamped(c.source), c.stamped) << c.source;
}

TEST(ErrorChain, ForeignStampIsKeptAndNotDoubled) {
  DBUError e = Caught([] {
    try {
      throw DBUError(3, "001902071602|Other|S", "D");
    } catch (...) {
      BS_gRaiseError("gbStart", "CScriptRunner", "");
    }
  });
  EXPECT_EQ(e.Source(), "001902071602|Other|S\r\nXemyDBU1902.CScriptRunner.gbStart");
}

TEST(ErrorChain, OtherFaultsBecomeFailuresWithANumber) {
  DBUError e = Caught([] {
    try {
      throw std::runtime_error("kaputt");
    } catch (...) {
      RaiseWithSourceLine("CDBUpdate_KOrg", "msWert4SQL", "");
    }
  });
  EXPECT_EQ(e.Number(), kErrInternal);
  EXPECT_EQ(e.Description(), "kaputt");
  EXPECT_NE(e.Source().find("XemyDBU1902.CDBUpdate_KOrg.msWert4SQL"), std::string::npos);
}

}  // namespace
}  // namespace xemy
