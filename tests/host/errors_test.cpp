#include <gtest/gtest.h>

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
