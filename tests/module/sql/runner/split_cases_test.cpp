// How scripts are cut into statements: one table of scripts (Windows-1252 bytes, as the
// module carries them) with the statements and the owner-check message they must give.
#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <string_view>
#include <vector>

#include "module/sql/codepage.h"
#include "module/sql/script_runner.h"

namespace xemy {
namespace {

using Statements = std::vector<std::string>;

// One row of the table. The script goes through Cp1252ToUtf8 before the runner sees it, its
// statements are compared with the runner's collection, and its message is compared with the
// message gbStart returns. An empty message also means gbStart must return true, and a non-empty
// one means false.
struct SplitCase {
  // Becomes the test's name suffix through the lambda in INSTANTIATE_TEST_SUITE_P, so each name
  // must be unique and made only of letters, digits and underscores, as googletest requires.
  const char* name;
  std::string script;       // Windows-1252 bytes
  // Each kept line carries its CR LF. Only a last script line that has no line end is stored
  // without one, as in "SELECT 1\r\nSELECT 2".
  Statements statements;    // UTF-8, as collected
  // The default lets rows whose check passes leave this field out.
  std::string message = {};  // owner-check message; empty when the check passed
};
// Test listings show the case by name.
inline void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }


// Builds the expected owner-check text around the line as the runner sees it: in UTF-8, with tabs
// and no-break spaces already turned into single spaces. For example, the script "CREATE\tTRIGGER
// trTest" expects OwnerMessage("CREATE TRIGGER trTest"), and trailing spaces stay in.
std::string OwnerMessage(const std::string& line) {
  return "In der Zeile \r\n" + line + "\r\nfehlt die DBO-Angabe!\r\n";
}

// Built once, on the first call, and returned by reference. ValuesIn copies the rows when the
// suite is registered.
const std::vector<SplitCase>& Cases() {
  // Adjacent literals such as "\xA0" "1" end a hex escape early. Written as "\xA01", the compiler
  // would read one escape with more hex digits instead of the byte A0 followed by '1'.
  static const std::vector<SplitCase> cases = {
      // Line ends and the end of the script
      {"EmptyScript", "", {}},
      {"OnlyCrLf", "\r\n", {}},
      {"GoAndFinalCrLfGiveNoTrailingStatement", "SELECT 1\r\nGO\r\n", {"SELECT 1\r\n"}},
      {"LastLineWithoutLineEndKeepsNone", "SELECT 1\r\nSELECT 2", {"SELECT 1\r\nSELECT 2"}},
      {"FinalCrLfWithoutGo", "SELECT 1\r\n", {"SELECT 1\r\n"}},
      {"LastLineIsGoWithoutLineEnd", "SELECT 1\r\nGO", {"SELECT 1\r\n"}},
      {"LoneCrAndLfStayInsideTheLine", "A\rGO\r\nB\nGO\r\nGO\r\n", {"A\rGO\r\nB\nGO\r\n"}},
      {"LfRightAfterGoIsNoLetter", "A\r\nGO\nX\r\nB", {"A\r\n", "B"}},
      {"ConsecutiveSeparatorsGiveNoEmptyStatement", "GO\r\nA\r\nGO\r\nGO\r\n\r\nGO\r\nB\r\nGO",
       {"A\r\n", "B\r\n"}},
      {"BlankLinesVanish", "\r\nA\r\n\r\n\r\nB\r\nGO\r\n", {"A\r\nB\r\n"}},
      {"SpacesOnlyLineStays", "A\r\n   \r\nB\r\nGO", {"A\r\n   \r\nB\r\n"}},
      {"TabsOnlyLineStaysAsSpaces", "A\r\n\t\t\r\nGO", {"A\r\n  \r\n"}},
      {"BatchOfSpacesOnlyIsAStatement", "  \r\nGO\r\n \t\r\nGO\r\nB", {"  \r\n", "  \r\n", "B"}},
      {"SpacesOnlyLastLineIsAStatement", "A\r\nGO\r\n  ", {"A\r\n", "  "}},

      // Normalisation
      {"TabBecomesSpace", "SELECT\t1,\t\t2\r\nGO", {"SELECT 1,  2\r\n"}},
      {"NoBreakSpaceBecomesOneSpace", "SELECT\xA0" "1\xA0\xA0" "2\r\nGO", {"SELECT 1  2\r\n"}},
      {"UmlautsPassUnchanged", "SELECT '\xC4\xD6\xDC\xE4\xF6\xFC\xDF \x80'\r\nGO",
       {"SELECT 'ÄÖÜäöüß €'\r\n"}},
      {"OtherC2CharactersStay", "SELECT '\xB0\xA7'\r\nGO", {"SELECT '°§'\r\n"}},

      // Separator lines
      {"GoVariantsSeparate",
       "A\r\ngo\r\nB\r\nGo;\r\nC\r\n\tGO\r\nD\r\n  GO   \r\nE\r\nGO -- next\r\nF\r\nGO 2\r\nG\r\n\xA0gO\t\r\nH",
       {"A\r\n", "B\r\n", "C\r\n", "D\r\n", "E\r\n", "F\r\n", "G\r\n", "H"}},
      {"NonAsciiThirdCharacterSeparates", "A\r\nGO\xC4\r\nB\r\nGO\xA0x\r\nC", {"A\r\n", "B\r\n", "C"}},
      {"GotoAndGoWithLetterOrUnderscoreDoNotSeparate",
       "GOTO label\r\ngo_on\r\nGOx\r\nGo1\r\nSELECT 1 GO\r\nGO",
       {"GOTO label\r\ngo_on\r\nGOx\r\n", "SELECT 1 GO\r\n"}},
      {"GIsNoSeparator", "G\r\nGO", {"G\r\n"}},

      // Whole-line comments
      {"WholeLineCommentsVanish", "-- head\r\nA\r\n   -- indented\r\n\t--tabbed\r\nB -- tail stays\r\nGO",
       {"A\r\nB -- tail stays\r\n"}},
      {"CommentLineCanEndTheScript", "A\r\n-- end", {"A\r\n"}},

      // Block comments
      {"GoInsideBlockCommentDoesNotSeparate", "A\r\n/* start\r\nGO\r\nend */\r\nB\r\nGO", {"A\r\nB\r\n"}},
      {"CodeBeforeOpeningIsLost", "A /* open\r\nx\r\n*/\r\nB", {"B"}},
      {"CodeAfterClosingIsLost", "/*\r\nx\r\n*/ SELECT 1\r\nB\r\nGO", {"B\r\n"}},
      {"CommentOnOneLineStays", "A /* c */ B\r\nGO", {"A /* c */ B\r\n"}},
      {"SlashStarSlashStays", "SELECT 1 /*/\r\nGO", {"SELECT 1 /*/\r\n"}},
      {"DashesBeforeOpeningKeepItOpenless", "A -- see /* here\r\nB\r\nGO", {"A -- see /* here\r\nB\r\n"}},
      {"DashesAfterOpeningStillOpen", "A\r\n/* x -- y\r\nGO\r\n*/\r\nB", {"A\r\nB"}},
      {"EarlierCloseDoesNotCancelLaterOpen", "x */ y /* z\r\nGO\r\n*/\r\nB\r\nGO", {"B\r\n"}},
      {"DashLineInsideCommentNeverCloses", "/*\r\n-- */\r\nGO\r\n*/\r\nA", {"A"}},
      {"ClosingOutsideCommentStays", "A */\r\nGO", {"A */\r\n"}},
      {"CommentsDoNotNest", "/* a\r\n/* b\r\n*/\r\nC\r\nGO", {"C\r\n"}},
      {"OpeningAfterClosingOnClosingLineIsIgnored", "/*\r\n*/ /* again\r\nX\r\nGO", {"X\r\n"}},
      {"ScriptEndingInsideComment", "A\r\n/* x\r\nB", {"A\r\n"}},
      {"IndentedOpening", "\t/*\r\nGO\r\n  */\r\nA\r\nGO", {"A\r\n"}},

      // Owner check
      {"OwnerInBracketsPasses", "CREATE PROCEDURE [dbo].[pTest]\r\nAS\r\nSELECT 1\r\nGO",
       {"CREATE PROCEDURE [dbo].[pTest]\r\nAS\r\nSELECT 1\r\n"}},
      {"OwnerOnNextLineFailsAndStops", "A\r\nGO\r\nB\r\nCREATE PROCEDURE\r\n dbo.pTest\r\nGO\r\nC\r\nGO",
       {"A\r\n"}, OwnerMessage("CREATE PROCEDURE")},
      {"LowerCaseCreateViewFails", "create view vTest as select 1", {}, OwnerMessage("create view vTest as select 1")},
      {"FunctionWithoutOwnerFails", "CREATE FUNCTION fTest()", {}, OwnerMessage("CREATE FUNCTION fTest()")},
      {"TriggerOnDboTablePasses", "CREATE TRIGGER trTest ON dbo.tTest\r\nGO", {"CREATE TRIGGER trTest ON dbo.tTest\r\n"}},
      {"OwnerAnyCasePasses", "CREATE VIEW Dbo.vTest\r\nGO", {"CREATE VIEW Dbo.vTest\r\n"}},
      {"TabBetweenWordsIsASpaceForTheCheck", "CREATE\tTRIGGER trTest", {}, OwnerMessage("CREATE TRIGGER trTest")},
      {"NoBreakSpaceBetweenWordsIsASpaceForTheCheck", "CREATE\xA0VIEW v", {}, OwnerMessage("CREATE VIEW v")},
      {"TrailingSpacesKeptInMessage", "CREATE VIEW v  ", {}, OwnerMessage("CREATE VIEW v  ")},
      {"KindAloneFails", "CREATE VIEW", {}, OwnerMessage("CREATE VIEW")},
      {"TwoSpacesPass", "CREATE  VIEW vTest\r\nGO", {"CREATE  VIEW vTest\r\n"}},
      {"IndentedCreatePasses", " CREATE VIEW vTest\r\n\tCREATE VIEW vOther\r\nGO",
       {" CREATE VIEW vTest\r\n CREATE VIEW vOther\r\n"}},
      {"OtherKindsPass",
       "CREATE PROC pTest\r\nCREATE OR ALTER VIEW vTest\r\nCREATE TABLE tTest (a int)\r\nCREATE VIEWS x\r\n"
       "CREATE PROCEDURE[x]\r\nCREATE\r\nCREATE \r\nGO",
       {"CREATE PROC pTest\r\nCREATE OR ALTER VIEW vTest\r\nCREATE TABLE tTest (a int)\r\nCREATE VIEWS x\r\n"
        "CREATE PROCEDURE[x]\r\nCREATE\r\nCREATE \r\n"}},
      {"CreateNotAtLineStartPasses", "xCREATE VIEW v\r\nGO", {"xCREATE VIEW v\r\n"}},
      {"CreateMustBeAWordOfItsOwn", "CREATEX VIEW v\r\nGO", {"CREATEX VIEW v\r\n"}},
      {"StatementUnderConstructionIsDropped", "A\r\nB\r\nCREATE VIEW v\r\nGO", {}, OwnerMessage("CREATE VIEW v")},
      {"CreateInsideBlockCommentIsNotChecked", "/*\r\nCREATE VIEW v\r\n*/\r\nA", {"A"}},
      {"CreateInCommentLineIsNotChecked", "-- CREATE VIEW v\r\nA", {"A"}},
      {"CheckedBeforeItOpensAComment", "A\r\nGO\r\nCREATE VIEW v /* no owner\r\n*/", {"A\r\n"},
       OwnerMessage("CREATE VIEW v /* no owner")},
      {"CreateOnClosingLineIsNotChecked", "/*\r\n*/ CREATE VIEW v\r\nA", {"A"}},
      {"UmlautInFailingLine", "CREATE VIEW vM\xE4nner", {}, OwnerMessage("CREATE VIEW vMänner")},
  };
  return cases;
}

// Has no setup of its own, so each test builds a fresh CScriptRunner and nothing carries over
// between cases.
class SplitTest : public ::testing::TestWithParam<SplitCase> {};

// Runs the runner in collect mode and checks all three results together. In
// OwnerOnNextLineFailsAndStops, "A\r\n" is already collected when the check fails on the bare line
// "CREATE PROCEDURE". The unfinished batch "B\r\n" is then dropped and later batches are never
// reached, so the collection holds only "A\r\n" and gbStart returns false.
TEST_P(SplitTest, CollectsStatementsAndOwnerMessage) {
  const SplitCase& c = GetParam();
  CScriptRunner runner;
  runner.pbSaveStatementsInCollection(true);
  std::string message;
  const bool whole = runner.gbStart(Cp1252ToUtf8(c.script), true, message);

  // ASSERT rather than EXPECT, so a null collection ends the test before the next line
  // dereferences it.
  ASSERT_NE(runner.poStatementsCollection(), nullptr);
  EXPECT_EQ(*runner.poStatementsCollection(), c.statements);
  EXPECT_EQ(message, c.message);
  EXPECT_EQ(whole, c.message.empty());
}

// Checks properties every case must have, whatever its expected statements: no empty statement, no
// blank line inside one, and none starting with a blank line. The return value is ignored because
// the test above covers it.
TEST_P(SplitTest, StatementsHoldNoZeroLengthLine) {
  const SplitCase& c = GetParam();
  CScriptRunner runner;
  runner.pbSaveStatementsInCollection(true);
  std::string message;
  runner.gbStart(Cp1252ToUtf8(c.script), true, message);
  // Views over the collection's strings stay valid because the runner lives until the loop ends.
  // rfind("\r\n", 0) can only match at position 0, so it returns 0 exactly when the statement
  // begins with CR LF, and npos otherwise.
  for (const std::string_view s : *runner.poStatementsCollection()) {
    EXPECT_FALSE(s.empty());
    EXPECT_EQ(s.find("\r\n\r\n"), std::string::npos) << s;
    EXPECT_NE(s.rfind("\r\n", 0), 0u) << s;  // does not start with an empty line
  }
}

// Registers every table row as its own test. Each test is named after the row, for example
// Scripts/SplitTest.CollectsStatementsAndOwnerMessage/EmptyScript.
INSTANTIATE_TEST_SUITE_P(Scripts, SplitTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace xemy
