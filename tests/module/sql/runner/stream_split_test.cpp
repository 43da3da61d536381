// The splitter that takes a script in pieces against the runner that takes it whole: the same
// statements and the same owner-check message, wherever the pieces are cut, whether the pieces
// are Windows-1252 bytes or UTF-8 text.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "module/sql/codepage.h"
#include "module/sql/script_runner.h"

namespace xemy {
namespace {

using Statements = std::vector<std::string>;

// Windows-1252 bytes with every rule close to every other: umlauts and the euro sign (two and
// three bytes in UTF-8), tabs, no-break spaces, comment lines, a block comment holding a GO
// line, GO forms that separate and words beginning with GO that do not, lone CR and LF, blank
// lines, owner-checked CREATE lines and a last line without line end.
const std::string kScript =
    "-- Kopf: \xC4 \xD6 \xDC \xDF \x80\r\n"
    "CREATE PROCEDURE [dbo].[pTest]\r\n"
    "\t@sText varchar(20) = 'Gr\xFC\xDF" "e'\r\n"
    "AS\r\n"
    "SELECT 1\xA0\xA0 -- Ende\r\n"
    "GO\r\n"
    "/* Block\r\n"
    "GO\r\n"
    "*/ verloren\r\n"
    "UPDATE t SET a = '\x80' \r\n"
    "\tgo\t\r\n"
    "GOTO weiter\r\n"
    "GO_on\r\n"
    "\xA0GO;\r\n"
    "A\rGO\r\n"
    "B\nGO\r\n"
    "GO\xC4\r\n"
    "  -- Kommentar\r\n"
    "\r\n"
    "   \r\n"
    "CREATE VIEW dbo.v AS SELECT '\xFC'\r\n"
    "Go -- Ende\r\n"
    "SELECT 'ohne Zeilenende \xFF'";

const Statements kScriptStatements = {
    "CREATE PROCEDURE [dbo].[pTest]\r\n @sText varchar(20) = 'Grüße'\r\nAS\r\nSELECT 1   -- Ende\r\n",
    "UPDATE t SET a = '€' \r\n",
    "GOTO weiter\r\nGO_on\r\n",
    "A\rGO\r\nB\nGO\r\n",
    "   \r\nCREATE VIEW dbo.v AS SELECT 'ü'\r\n",
    "SELECT 'ohne Zeilenende ÿ'",
};

// The owner check stops the script on its fourth line; the statement before it counts.
const std::string kOwnerStops =
    "SELECT 1\r\nGO\r\nSELECT 2\r\nCREATE VIEW vOhne AS SELECT '\xE4'\r\nGO\r\nSELECT 3\r\nGO\r\n";

// A statement of many lines and a line far longer than the small pieces.
std::string LongStatements() {
  std::string s = "SELECT 0\r\nGO\r\n";
  for (int i = 0; i < 60; ++i) s += "\tUPDATE t SET s = 'Gr\xFC\xDF" "e', n = " + std::to_string(i) + "\r\n";
  s += "SELECT '" + std::string(700, 'x') + "\xA0" + std::string(300, '\x80') + "'\r\nGO\r\nSELECT 1";
  return s;
}

struct Outcome {
  Statements statements;
  bool whole = false;   // false when the owner check stopped the script
  std::string message;  // the owner check's
  bool operator==(const Outcome&) const = default;
};
void PrintTo(const Outcome& o, std::ostream* os) {
  *os << o.statements.size() << " statements, " << (o.whole ? "whole" : "stopped: " + o.message);
}

Outcome WholeText(const std::string& utf8) {
  CScriptRunner runner;
  runner.pbSaveStatementsInCollection(true);
  Outcome o;
  o.whole = runner.gbStart(utf8, true, o.message);
  o.statements = runner.poStatementsCollection()->ToVector();
  return o;
}

class Collect : public StatementSink {
 public:
  Statements got;
  void Statement(std::string_view text) override { got.emplace_back(text); }
};

enum class Feed { kCp1252, kText };

ScriptEncoding EncodingOf(Feed feed) { return feed == Feed::kCp1252 ? ScriptEncoding::kCp1252 : ScriptEncoding::kUtf8; }

// Pieces of `size` bytes, every other one written into the splitter's own room as a file is
// read into it; once the owner check has stopped, the pieces after it must be ignored.
Outcome InPieces(const std::string& input, std::size_t size, Feed feed) {
  Collect sink;
  ScriptStreamSplitter splitter(EncodingOf(feed), &sink);
  bool going = true;
  bool intoRoom = false;
  for (std::size_t at = 0; at < input.size(); at += size) {
    const std::string_view piece = std::string_view(input).substr(at, size);
    bool added = false;
    if (intoRoom) {
      // As a read that asks for more than is left: room for a whole piece, fewer bytes.
      piece.copy(splitter.Room(size + 1), piece.size());
      added = splitter.Added(piece.size());
    } else {
      added = splitter.Add(piece);
    }
    intoRoom = !intoRoom;
    if (!going) {
      EXPECT_FALSE(added) << "a piece was taken after the owner check stopped";
    }
    going = going && added;
  }
  Outcome o;
  o.whole = splitter.Finish();
  EXPECT_EQ(o.whole, !splitter.Stopped());
  EXPECT_EQ(splitter.Statements(), sink.got.size());
  o.statements = sink.got;
  if (!o.whole) o.message = splitter.Message();
  return o;
}

// kScript as the feed takes it.
const std::string& ScriptFor(Feed feed) {
  static const std::string utf8 = Cp1252ToUtf8(kScript);
  return feed == Feed::kCp1252 ? kScript : utf8;
}

// True when a piece boundary falls inside an occurrence of `part` in the text.
bool SomeBoundaryCuts(std::string_view text, std::size_t size, std::string_view part) {
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
    for (std::size_t cut = at / size * size + size; cut < at + part.size(); cut += size)
      if (cut > at) return true;
  return false;
}

struct PieceCase {
  const char* name;
  Feed feed;
  std::size_t size;
  std::string mustCut;  // the fixture must be cut inside this, or the case shows nothing
};
void PrintTo(const PieceCase& c, std::ostream* os) { *os << c.name; }

const PieceCase kPieceCases[] = {
    {"Cp1252OneByte", Feed::kCp1252, 1, "\r\n"},
    {"Cp1252CutsCrLf", Feed::kCp1252, 16, "\r\n"},
    {"Cp1252CutsGoLine", Feed::kCp1252, 7, "GO\r\n"},
    {"Cp1252WholeScriptInOnePiece", Feed::kCp1252, 4096, ""},
    {"TextOneByte", Feed::kText, 1, "\xE2\x82\xAC"},
    {"TextCutsCrLf", Feed::kText, 18, "\r\n"},
    {"TextCutsGoLine", Feed::kText, 17, "GO\r\n"},
    {"TextCutsNoBreakSpace", Feed::kText, 13, "\xC2\xA0"},
    {"TextCutsEuroSign", Feed::kText, 21, "\xE2\x82\xAC"},
    {"TextCutsUmlaut", Feed::kText, 4, "\xC3\xBC"},
};

class PieceSizeTest : public ::testing::TestWithParam<PieceCase> {};

TEST_P(PieceSizeTest, SameStatementsAsTheWholeText) {
  const PieceCase& c = GetParam();
  const std::string& input = ScriptFor(c.feed);
  ASSERT_TRUE(c.mustCut.empty() || SomeBoundaryCuts(input, c.size, c.mustCut))
      << "no piece boundary falls inside what this case is about; pick another size";

  const Outcome whole = WholeText(Cp1252ToUtf8(kScript));
  ASSERT_EQ(whole.statements, kScriptStatements);
  EXPECT_EQ(InPieces(input, c.size, c.feed), whole);
}

INSTANTIATE_TEST_SUITE_P(Cuts, PieceSizeTest, ::testing::ValuesIn(kPieceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StreamSplit, EveryPieceSizeGivesTheWholeTextsResult) {
  struct Script {
    const char* name;
    std::string cp1252;
  };
  const Script scripts[] = {{"rules", kScript}, {"owner stops", kOwnerStops}, {"long statement", LongStatements()}};
  for (const Script& s : scripts) {
    const std::string utf8 = Cp1252ToUtf8(s.cp1252);
    const Outcome whole = WholeText(utf8);
    ASSERT_FALSE(whole.statements.empty()) << s.name;
    for (std::size_t size = 1; size <= utf8.size(); ++size) {
      ASSERT_EQ(InPieces(s.cp1252, size, Feed::kCp1252), whole) << s.name << ", Windows-1252 pieces of " << size;
      ASSERT_EQ(InPieces(utf8, size, Feed::kText), whole) << s.name << ", UTF-8 pieces of " << size;
    }
  }
}

TEST(StreamSplit, OwnerCheckStopsWithTheRunnersMessage) {
  const Outcome o = InPieces(kOwnerStops, 5, Feed::kCp1252);
  EXPECT_FALSE(o.whole);
  EXPECT_EQ(o.statements, Statements{"SELECT 1\r\n"});
  EXPECT_EQ(o.message, "In der Zeile \r\nCREATE VIEW vOhne AS SELECT 'ä'\r\nfehlt die DBO-Angabe!\r\n");
}

// Without a sink (check-script's plain output) the count and the owner check are the same.
TEST(StreamSplit, WithoutASinkStatementsAreCounted) {
  for (const std::string& script : {kScript, kOwnerStops, LongStatements(), std::string()}) {
    const Outcome whole = WholeText(Cp1252ToUtf8(script));
    ScriptStreamSplitter splitter(ScriptEncoding::kCp1252, nullptr);
    for (std::size_t at = 0; at < script.size(); at += 7) splitter.Add(std::string_view(script).substr(at, 7));
    EXPECT_EQ(splitter.Finish(), whole.whole);
    EXPECT_EQ(splitter.Statements(), whole.statements.size());
    EXPECT_EQ(splitter.Message(), whole.message);
  }
}

TEST(StreamSplit, AStatementIsGivenOutWhenItsGoLineEnds) {
  Collect sink;
  ScriptStreamSplitter splitter(ScriptEncoding::kUtf8, &sink);
  splitter.Add("SELECT 1\r\nGO");
  EXPECT_TRUE(sink.got.empty()) << "GO may go on as GOTO";
  splitter.Add("TO x\r\nGO\r");
  EXPECT_TRUE(sink.got.empty()) << "the CR may be line content";
  splitter.Add("\n");
  EXPECT_EQ(sink.got, (Statements{"SELECT 1\r\nGOTO x\r\n"}));
  splitter.Add("SELECT 2\r\n");
  EXPECT_EQ(sink.got.size(), 1u);
  EXPECT_TRUE(splitter.Finish());
  EXPECT_EQ(sink.got, (Statements{"SELECT 1\r\nGOTO x\r\n", "SELECT 2\r\n"}));
}

TEST(StreamSplit, AddingMoreThanTheRoomGivenIsRefused) {
  ScriptStreamSplitter splitter(ScriptEncoding::kCp1252, nullptr);
  std::string_view("SELECT 1\r\n").copy(splitter.Room(10), 10);
  EXPECT_THROW(splitter.Added(11), std::length_error);
  EXPECT_TRUE(splitter.Added(10));
  EXPECT_THROW(splitter.Added(1), std::length_error) << "room is given once";
  EXPECT_TRUE(splitter.Finish());
  EXPECT_EQ(splitter.Statements(), 1u);
}

TEST(StreamSplit, ResetStartsTheNextScriptAfreshOnTheSameBuffer) {
  Collect sink;
  ScriptStreamSplitter splitter(ScriptEncoding::kCp1252, &sink);
  EXPECT_FALSE(splitter.Add("SELECT 1\r\nGO\r\nCREATE VIEW v\r\n"));
  splitter.Reset();
  EXPECT_FALSE(splitter.Stopped());
  EXPECT_EQ(splitter.Message(), "");
  EXPECT_EQ(splitter.Statements(), 0u);
  // A script left inside a block comment with a statement half built.
  EXPECT_TRUE(splitter.Add("SELECT 2\r\n/* offen\r\nCREATE VIEW w\r\n"));
  splitter.Reset();
  sink.got.clear();
  // Neither the comment nor the statement carries over.
  EXPECT_TRUE(splitter.Add("A\r\n*/\r\nB\r\nGO\r\n"));
  EXPECT_TRUE(splitter.Finish());
  EXPECT_EQ(sink.got, (Statements{"A\r\n*/\r\nB\r\n"}));
  EXPECT_EQ(splitter.Statements(), 1u);
}

// The buffer holds a piece's text, the statement being built and the line not yet ended;
// only a statement longer than a piece makes it grow.
TEST(StreamSplit, BufferStaysBoundedUnlessAStatementOutgrowsIt) {
  std::string script;
  while (script.size() < (std::size_t{4} << 20))
    script += "\tUPDATE t SET s = 'Gr\xFC\xDF" "e'\r\n\tWHERE n = 1 -- \xC4nderung\r\nGO\r\n";
  constexpr std::size_t kPiece = 64 << 10;
  Collect sink;
  ScriptStreamSplitter splitter(ScriptEncoding::kCp1252, &sink);
  for (std::size_t at = 0; at < script.size(); at += kPiece) splitter.Add(std::string_view(script).substr(at, kPiece));
  splitter.Finish();
  EXPECT_GT(splitter.Statements(), 50'000u);
  const std::size_t bounded = splitter.BufferSize();
  // Room for one piece and a little for the statement carried from one piece to the next,
  // and for one statement's text in UTF-8.
  EXPECT_LE(bounded, 2 * kPiece);

  // One statement of 1 MB: the buffer grows to hold it, and it comes out whole.
  splitter.Reset();
  sink.got.clear();
  const std::string line = "SELECT '" + std::string(1000, 'y') + "'\r\n";
  std::string big;
  while (big.size() < (std::size_t{1} << 20)) big += line;
  const std::string bigScript = big + "GO\r\nSELECT 2";
  for (std::size_t at = 0; at < bigScript.size(); at += kPiece) splitter.Add(std::string_view(bigScript).substr(at, kPiece));
  EXPECT_TRUE(splitter.Finish());
  EXPECT_EQ(sink.got, (Statements{big, "SELECT 2"}));
  EXPECT_GT(splitter.BufferSize(), big.size());
}

}  // namespace
}  // namespace xemy
