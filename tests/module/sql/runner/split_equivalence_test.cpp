// The splitter against the one it replaced, kept here as it was: on generated scripts with
// every rule close to every other, cut into random pieces, the statements, the count without
// a sink and the owner-check message must be the same, in Windows-1252 and in UTF-8, and so
// must the whole-text runner's.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "module/sql/codepage.h"
#include "module/sql/script_runner.h"

namespace xemy {
namespace {

// ---- the previous splitter, whole text in UTF-8 ------------------------------------------

namespace reference {

constexpr char kNbsp0 = '\xC2';
constexpr char kNbsp1 = '\xA0';

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsAsciiLetterOrUnderscore(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Case-insensitive prefix test against an upper-case ASCII word.
bool StartsWithUpper(std::string_view s, std::string_view upperWord) {
  if (s.size() < upperWord.size()) return false;
  for (std::size_t i = 0; i < upperWord.size(); ++i)
    if (AsciiUpper(s[i]) != upperWord[i]) return false;
  return true;
}

bool EqualsUpper(std::string_view s, std::string_view upperWord) {
  return s.size() == upperWord.size() && StartsWithUpper(s, upperWord);
}

// Case-insensitive search for an upper-case ASCII word.
bool ContainsUpper(std::string_view s, std::string_view upperWord) {
  if (upperWord.empty()) return true;
  const char first = upperWord[0];
  const char firstLower = static_cast<char>(first - 'A' + 'a');
  for (std::size_t i = 0; i + upperWord.size() <= s.size(); ++i) {
    const char c = s[i];
    if ((c == first || c == firstLower) && StartsWithUpper(s.substr(i), upperWord)) return true;
  }
  return false;
}

// Leading spaces only: tabs and no-break spaces are spaces by the time a line is tested.
std::string_view TrimLeft(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

std::string_view Trim(std::string_view s) {
  s = TrimLeft(s);
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

// Position of the next CR LF at or after pos, or npos. A lone CR or LF is line content.
std::size_t FindCrLf(std::string_view s, std::size_t pos) {
  const char* base = s.data();
  const std::size_t n = s.size();
  while (pos < n) {
    const void* hit = std::memchr(base + pos, '\r', n - pos);
    if (!hit) return std::string_view::npos;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
    if (at + 1 < n && base[at + 1] == '\n') return at;
    pos = at + 1;
  }
  return std::string_view::npos;
}

// UTF-8 only: tab and no-break space become one space each; returns the new length.
std::size_t Normalise(char* text, std::size_t size) {
  if (size == 0) return 0;
  for (std::size_t i = 0; i < size; ++i) text[i] = text[i] == '\t' ? ' ' : text[i];
  char* const end = text + size;
  const char* in = static_cast<const char*>(std::memchr(text, kNbsp0, size));
  if (!in) return size;
  char* out = text + (in - text);
  while (in != end) {
    if (in + 1 != end && in[1] == kNbsp1) {
      *out++ = ' ';
      in += 2;
    } else {
      *out++ = *in++;
    }
    const char* next = static_cast<const char*>(std::memchr(in, kNbsp0, static_cast<std::size_t>(end - in)));
    if (!next) next = end;
    if (out != in) std::memmove(out, in, static_cast<std::size_t>(next - in));
    out += next - in;
    in = next;
  }
  return static_cast<std::size_t>(out - text);
}

char FirstNonSpace(std::string_view line) {
  const std::string_view lead = TrimLeft(line);
  return lead.empty() ? '\0' : AsciiUpper(lead.front());
}

// The next '/' at or after a position, found once for all the lines before it.
class NextSlash {
 public:
  explicit NextSlash(std::string_view text) : text_(text) {}
  // True when [from, to) holds a '/'; from never goes back.
  bool In(std::size_t from, std::size_t to) {
    if (!found_ || at_ < from) {
      found_ = true;
      const void* hit = std::memchr(text_.data() + from, '/', text_.size() - from);
      at_ = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data()) : text_.size();
    }
    return at_ < to;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  bool found_ = false;
};

bool IsWholeLineComment(std::string_view line) { return TrimLeft(line).starts_with("--"); }

// GO alone, in any case and with any surrounding spaces, or GO followed by anything but a
// letter or underscore. Every byte of a non-ASCII character is >= 0x80 (in UTF-8 and in
// Windows-1252 alike), so testing the byte after "GO" is testing the third character.
bool IsGoLine(std::string_view line) {
  const std::string_view u = Trim(line);
  if (!StartsWithUpper(u, "GO")) return false;
  return u.size() == 2 || !IsAsciiLetterOrUnderscore(u[2]);
}

bool OpensComment(std::string_view line) {
  const std::size_t open = line.find("/*");
  if (open == std::string_view::npos) return false;
  const std::size_t dashes = line.find("--");
  if (dashes != std::string_view::npos && dashes < open) return false;
  return line.find("*/", open) == std::string_view::npos;
}

bool ClosesComment(std::string_view line) { return line.find("*/") != std::string_view::npos; }

// The second piece when the line is cut at every single space.
std::string_view SecondPiece(std::string_view line) {
  const std::size_t first = line.find(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t start = first + 1;
  const std::size_t next = line.find(' ', start);
  return line.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
}

// Objects created by a script must belong to dbo, or they would land in the schema of
// whoever runs the update.
bool CheckCreateStatement(std::string_view line, std::string& sOutMsg) {
  sOutMsg.clear();
  if (!StartsWithUpper(Trim(line), "CREATE ")) return true;
  const std::string_view kind = SecondPiece(line);
  if (!EqualsUpper(kind, "PROCEDURE") && !EqualsUpper(kind, "FUNCTION") && !EqualsUpper(kind, "VIEW") &&
      !EqualsUpper(kind, "TRIGGER"))
    return true;
  if (ContainsUpper(line, "DBO")) return true;
  sOutMsg = "In der Zeile \r\n";
  sOutMsg += line;
  sOutMsg += "\r\nfehlt die DBO-Angabe!\r\n";
  return false;
}

struct Cursor {
  std::size_t start = 0;
  std::size_t out = 0;
  std::size_t pos = 0;
  std::size_t searched = 0;
  bool inComment = false;
};

// The one place scripts are cut into statements, for the whole text and for pieces alike.
// Splits the lines of base[c.pos, size) that end in CR LF and, when atEnd, the line after
// them as the script's last line; without atEnd that line waits for the rest of the text.
// With keep, the lines kept are compacted in place into the statement [c.start, c.out) and
// every statement complete is passed to emit; without it lines are only checked. Returns
// false when the owner check stops the script, its message then in msg.
template <class Emit>
bool SplitLines(char* base, std::size_t size, bool atEnd, bool keep, Cursor& c, std::string& msg,
                Emit&& emit) {
  // Statements are compacted in place: the statement under construction is [start, out),
  // and out never passes the start of the line being read, because a kept line takes the
  // place of its own CR LF, and dropped lines leave gaps.
  const std::string_view script(base, size);
  std::size_t start = c.start;
  std::size_t out = c.out;
  std::size_t pos = c.pos;
  bool inComment = c.inComment;
  NextSlash slash(script);
  auto keepLine = [&](std::string_view line, bool crLf) {
    if (line.data() == base + out) {
      out += line.size() + (crLf ? 2 : 0);  // in place, its own CR LF after it
      return;
    }
    std::memmove(base + out, line.data(), line.size());
    out += line.size();
    if (crLf) {
      base[out++] = '\r';
      base[out++] = '\n';
    }
  };
  auto save = [&] {
    c.start = start;
    c.out = out;
    c.pos = pos;
    c.inComment = inComment;
  };

  std::size_t searchFrom = pos + c.searched;
  c.searched = 0;
  for (;;) {
    const std::size_t end = FindCrLf(script, searchFrom);
    const bool last = end == std::string_view::npos;
    if (last && !atEnd) {
      // A CR in the last byte may yet be followed by its LF.
      c.searched = size - pos > 0 ? size - pos - 1 : 0;
      save();
      return true;
    }
    const std::size_t lineEnd = last ? size : end;
    std::string_view line(base + pos, lineEnd - pos);
    if (start == out) start = out = pos;  // nothing kept yet: the statement starts here

    // Tabs and no-break spaces are spaces already (Normalise).
    char first = FirstNonSpace(line);
    if (first == '-' && IsWholeLineComment(line)) {
      line = {};
      first = '\0';
    }
    const bool hasSlash = !line.empty() && slash.In(pos, lineEnd);

    if (inComment) {
      // "--" lines were emptied above, so they can never end the comment.
      if (hasSlash && ClosesComment(line)) inComment = false;
      line = {};
      first = '\0';
    } else {
      if (first == 'C' && !CheckCreateStatement(line, msg)) {
        save();
        return false;
      }
      if (hasSlash && OpensComment(line)) {
        line = {};
        first = '\0';
        inComment = true;
      }
    }

    const bool separator = first == 'G' && IsGoLine(line);
    if (!separator && !last) {
      // The held line would be appended first thing on the next pass, whatever that line
      // is, so it can go in right away. Zero-length lines are left out.
      if (keep && !line.empty()) keepLine(line, true);
    } else {
      // The script's last line has no line end.
      if (keep && !separator && !line.empty()) keepLine(line, false);
      if (out != start) emit(std::string_view(base + start, out - start));
      start = out;
    }

    if (last) {
      pos = size;
      save();
      return true;
    }
    pos = end + 2;
    searchFrom = pos;
  }
}


}  // namespace reference

using Statements = std::vector<std::string>;

struct Outcome {
  Statements statements;
  std::size_t count = 0;  // statements found, with or without their text
  bool whole = true;      // false when the owner check stopped the script
  std::string message;    // the owner check's, when it stopped
  bool operator==(const Outcome&) const = default;
};
void PrintTo(const Outcome& o, std::ostream* os) {
  *os << o.count << " statements (" << o.statements.size() << " with text), "
      << (o.whole ? "whole" : "stopped: " + o.message);
}

// The previous splitter on the whole text in UTF-8, as the runner gave it in collect mode.
Outcome ReferenceUtf8(std::string text) {
  text.resize(reference::Normalise(text.data(), text.size()));
  Outcome o;
  reference::Cursor cursor;
  std::string msg;
  o.whole = reference::SplitLines(text.data(), text.size(), true, true, cursor, msg,
                                  [&](std::string_view s) { o.statements.emplace_back(s); });
  if (!o.whole) o.message = msg;
  o.count = o.statements.size();
  return o;
}

Outcome Reference(const std::string& cp1252) { return ReferenceUtf8(Cp1252ToUtf8(cp1252)); }

class Collect : public StatementSink {
 public:
  Statements got;
  void Statement(std::string_view text) override { got.emplace_back(text); }
};

// Cuts `input` into pieces of random sizes: mostly small, so that boundaries fall everywhere
// (inside CR LF, GO lines, no-break spaces), some larger than the longest line; every other
// piece is written into the splitter's own room, as check-script reads a file.
Outcome InRandomPieces(const std::string& input, ScriptEncoding encoding, bool withSink, std::mt19937& rng) {
  Collect sink;
  ScriptStreamSplitter splitter(encoding, withSink ? &sink : nullptr);
  std::size_t at = 0;
  bool intoRoom = rng() % 2 == 0;
  while (at < input.size()) {
    const unsigned kind = rng() % 8;
    const std::size_t size = kind < 4 ? 1 + rng() % 4 : kind < 7 ? 1 + rng() % 64 : 1 + rng() % 3000;
    const std::string_view piece = std::string_view(input).substr(at, size);
    if (intoRoom) {
      piece.copy(splitter.Room(size), piece.size());
      splitter.Added(piece.size());
    } else {
      splitter.Add(piece);
    }
    intoRoom = !intoRoom;
    at += piece.size();
  }
  Outcome o;
  o.whole = splitter.Finish();
  o.count = splitter.Statements();
  if (withSink) o.statements = sink.got;
  if (!o.whole) o.message = splitter.Message();
  return o;
}

// The runner on the whole text, collecting (the statements) or only checking (no statements).
Outcome RunnerUtf8(const std::string& utf8, bool collect) {
  CScriptRunner runner;
  runner.pbSaveStatementsInCollection(collect);
  Outcome o;
  o.whole = runner.gbStart(utf8, true, o.message);
  if (collect) o.statements = runner.poStatementsCollection()->ToVector();
  o.count = o.statements.size();
  return o;
}

Outcome Runner(const std::string& cp1252, bool collect) { return RunnerUtf8(Cp1252ToUtf8(cp1252), collect); }

// Lines that each touch a rule, in Windows-1252; scripts are drawn from them at random, with
// random blanks in front and behind and now and then a line end other than CR LF.
const char* const kLines[] = {
    "GO", "go", "Go", "gO", "GO;", "GO -- Ende", "GO 2", "GO\xC4", "GO\xA0x", "GO_on", "GOTO Ende", "GOx", "Go1", "G",
    "G O", "GO/* c */", "GO /*", "SELECT 1", "SELECT 'Gr\xFC\xDF" "e \x80'", "UPDATE t SET a = 1 -- GO", "", " ", "\t",
    "\xA0", "-- Kommentar", "--", "-", "- GO", "-- /* offen", "/* offen", "offen /*", "*/", "*/ danach", "x */ y",
    "A /* c */ B", "/*/", "/**/", "*/ /*", "-- */", "A -- /* kein Block", "A /* -- */", "CREATE VIEW dbo.v AS SELECT 1",
    "CREATE VIEW vOhne AS SELECT 1", "CREATE  VIEW vZwei AS SELECT 1", "create procedure pOhne", "CREATE\tVIEW vTab",
    "CREATE\xA0VIEW vNbsp", "CREATE FUNCTION [DBO].[f]()", "CREATE TRIGGER tr ON t", "CREATE TABLE tOhne (a int)",
    "CREATEVIEW v", "CREATE", "CREATE ", "Create Trigger trOhne\xA0ON t", "CREATE VIEW", "C", "c",
    "CREATE VIEW /* dbo */ v", "\xC2\xA0GO", "\xC2\xA0" "CREATE VIEW vC2", "SELECT '\xC2'", "\xC2"};

std::string Blanks(std::mt19937& rng) {
  static const char* const kBlanks[] = {"", "", "", " ", "  ", "\t", "\xA0", " \t\xA0", "\xC2\xA0"};
  return kBlanks[rng() % (sizeof kBlanks / sizeof *kBlanks)];
}

std::string GenerateScript(std::mt19937& rng) {
  std::string s;
  const unsigned lines = rng() % 40;
  for (unsigned i = 0; i < lines; ++i) {
    const unsigned kind = rng() % 40;
    if (kind == 0) {
      s += "SELECT '" + std::string(1 + rng() % 5000, 'x') + "'";  // longer than most pieces
    } else {
      s += Blanks(rng) + kLines[rng() % (sizeof kLines / sizeof *kLines)] + Blanks(rng);
    }
    const unsigned end = rng() % 30;
    s += end == 0 ? "\r" : end == 1 ? "\n" : end == 2 ? "\n\r" : end == 3 ? "\r\r\n" : "\r\n";
  }
  if (rng() % 2) s += std::string(kLines[rng() % (sizeof kLines / sizeof *kLines)]) + Blanks(rng);  // no line end
  return s;
}

TEST(SplitEquivalence, GeneratedScriptsSplitAsBefore) {
  std::mt19937 rng(1902);
  std::size_t stopped = 0, statements = 0, comments = 0;
  for (int n = 0; n < 3000; ++n) {
    const std::string script = GenerateScript(rng);
    const Outcome before = Reference(script);
    stopped += before.whole ? 0 : 1;
    statements += before.count;
    comments += script.find("/*") != std::string::npos ? 1 : 0;
    const std::string utf8 = Cp1252ToUtf8(script);
    ASSERT_EQ(Runner(script, true), before) << "script " << n;
    Outcome checked = before;
    checked.statements.clear();
    checked.count = 0;
    ASSERT_EQ(Runner(script, false), checked) << "script " << n;
    for (const bool withSink : {true, false}) {
      Outcome expected = before;
      if (!withSink) expected.statements.clear();
      ASSERT_EQ(InRandomPieces(script, ScriptEncoding::kCp1252, withSink, rng), expected)
          << "script " << n << ", Windows-1252" << (withSink ? "" : ", counted");
      ASSERT_EQ(InRandomPieces(utf8, ScriptEncoding::kUtf8, withSink, rng), expected)
          << "script " << n << ", UTF-8" << (withSink ? "" : ", counted");
    }
    // The same bytes taken for UTF-8 as they are, broken sequences and lone no-break-space
    // bytes included (a piece of UTF-8 is not checked).
    const Outcome raw = ReferenceUtf8(script);
    ASSERT_EQ(RunnerUtf8(script, true), raw) << "script " << n << ", bytes as UTF-8";
    ASSERT_EQ(InRandomPieces(script, ScriptEncoding::kUtf8, true, rng), raw) << "script " << n << ", bytes as UTF-8";
    Outcome rawCounted = raw;
    rawCounted.statements.clear();
    ASSERT_EQ(InRandomPieces(script, ScriptEncoding::kUtf8, false, rng), rawCounted)
        << "script " << n << ", bytes as UTF-8, counted";
  }
  // The scripts reach every outcome, or the comparison shows little.
  EXPECT_GT(stopped, 300u);
  EXPECT_LT(stopped, 2700u);
  EXPECT_GT(statements, 3000u);
  EXPECT_GT(comments, 1000u);
}

// Boundaries where a fast path could go wrong, each script fed in every piece size up to its
// length and compared with the previous splitter.
struct EdgeCase {
  const char* name;
  std::string script;
};
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

const EdgeCase kEdgeCases[] = {
    {"CrLfAtEveryPlace", "A\r\nGO\r\nB\r\n\r\nGO\r\n\r\n"},
    {"LoneCrBeforeCrLf", "A\r\r\nGO\r\r\nB\rGO\r\nC"},
    {"LoneCrAtTheEnd", "A\r\nGO\r\nB\r"},
    {"LfCrIsNoLineEnd", "A\n\rGO\n\r\nB\r\nGO"},
    {"NoFinalLineEnd", "A\r\nGO\r\nB"},
    {"GoWithoutFinalLineEnd", "A\r\nGO"},
    {"GoAndBlanksWithoutFinalLineEnd", "A\r\n\t\xA0gO \t"},
    {"GoThenLetterInTheNextPiece", "A\r\nGOTO x\r\nGO_\r\nGO\r\nB"},
    {"NoBreakSpaceBeforeGo", "A\r\n\xA0\xA0GO\xA0\r\nB\r\n\xC2\xA0GO\r\nC"},
    {"CommentAcrossPieces", "A\r\n/* x\r\nGO\r\nCREATE VIEW v\r\n-- */\r\n*/\r\nB\r\nGO\r\n"},
    {"OwnerStopsAfterTabs", "A\r\nGO\r\n\t\xA0" "CREATE\tVIEW\xA0vOhne AS SELECT '\xE4'\r\nGO\r\nB"},
    {"OwnerStopsOnTheLastLine", "A\r\nGO\r\ncreate view vOhne"},
    {"VeryLongLines", "SELECT '" + std::string(70000, 'x') + "'\r\nGO\r\n" + std::string(70000, '\xA0') + "GO\r\nB\r\n" +
                          std::string(9000, '\t') + "CREATE VIEW vOhne\r\n"},
};

class SplitEdgeTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(SplitEdgeTest, EveryPieceSizeSplitsAsBefore) {
  const std::string& script = GetParam().script;
  const std::string utf8 = Cp1252ToUtf8(script);
  const Outcome before = Reference(script);
  ASSERT_EQ(Runner(script, true), before);
  const bool longScript = script.size() > 1000;
  for (const bool withSink : {true, false}) {
    Outcome expected = before;
    if (!withSink) expected.statements.clear();
    for (const std::string* input : {&script, &utf8}) {
      const ScriptEncoding encoding = input == &script ? ScriptEncoding::kCp1252 : ScriptEncoding::kUtf8;
      // Long scripts: the piece sizes around a chunk and a few small ones.
      const std::vector<std::size_t> sizes = longScript ? std::vector<std::size_t>{1, 2, 3, 7, 4096, 65535, 65536, 65537}
                                                        : std::vector<std::size_t>{};
      const std::size_t maxSize = longScript ? 0 : input->size();
      std::vector<std::size_t> all = sizes;
      for (std::size_t size = 1; size <= maxSize; ++size) all.push_back(size);
      for (const std::size_t size : all) {
        Collect sink;
        ScriptStreamSplitter splitter(encoding, withSink ? &sink : nullptr);
        for (std::size_t at = 0; at < input->size(); at += size) splitter.Add(std::string_view(*input).substr(at, size));
        Outcome got;
        got.whole = splitter.Finish();
        got.count = splitter.Statements();
        if (withSink) got.statements = sink.got;
        if (!got.whole) got.message = splitter.Message();
        ASSERT_EQ(got, expected) << (encoding == ScriptEncoding::kUtf8 ? "UTF-8" : "Windows-1252") << " pieces of "
                                 << size << (withSink ? "" : ", counted");
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Boundaries, SplitEdgeTest, ::testing::ValuesIn(kEdgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace xemy
