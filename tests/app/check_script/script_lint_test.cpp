// What check-script reports in a script's bytes, beside the owner check: each case names the
// lines and what the module would do there. Clean Windows-1252 scripts with CR LF give nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>

#include "app/check_script/script_lint.h"
#include "tests/app/program.h"

namespace xemy::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::string_literals;

// One row of the table below: the script's bytes and the findings expected from it, in the order
// Finish reports them.
struct LintCase {
  const char* name;
  std::string bytes;
  std::vector<std::pair<std::size_t, std::string>> findings;  // line, part of the message
};

// Feeds the script in pieces of `chunk` bytes, the last one shorter when the size is not a
// multiple; an empty script reaches Finish without any Add.
std::vector<ScriptFinding> Lint(const std::string& bytes, std::size_t chunk) {
  ScriptLint lint;
  for (std::size_t i = 0; i < bytes.size(); i += chunk) lint.Add(bytes.data() + i, std::min(chunk, bytes.size() - i));
  return lint.Finish();
}

// The byte strings use the s suffix so that embedded NULs are kept, and "\x7f" "ELF" is split
// because a hex escape would otherwise take the E as a digit.
TEST(ScriptLint, FindsWhatTheModuleWouldRunOtherwise) {
  const std::vector<LintCase> cases = {
      {"clean Windows-1252 with CR LF", "UPDATE t SET x = 'K\xE4se \x80'\r\nGO\r\n/* a\r\ncomment */\r\nSELECT 1\r\n", {}},
      {"a comment opened and closed on one line", "SELECT 1 /* x */\r\nGO\r\n", {}},
      {"a /* after -- is no comment", "SELECT 1 -- not /* a comment\r\nGO\r\n", {}},
      {"no line end at the end", "SELECT 1", {}},
      {"empty", "", {}},
      {"UTF-16 LE with BOM", "\xFF\xFE"s + "C\0R\0"s, {{1, "UTF-16"}}},
      {"UTF-16 BE with BOM", "\xFE\xFF"s + "\0C\0R"s, {{1, "UTF-16"}}},
      {"UTF-16 LE without BOM", "C\0R\0E\0"s, {{1, "UTF-16"}}},
      {"UTF-8 with BOM", "\xEF\xBB\xBFSELECT 1\r\n", {{1, "byte order mark"}}},
      {"UTF-8 umlauts", "SELECT 1\r\nUPDATE t SET x = 'K\xC3\xA4se'\r\n", {{2, "UTF-8 text"}}},
      {"a NUL byte", "SELECT 1\r\nDELETE FROM t\0 WHERE id = 1\r\n"s, {{2, "NUL byte (1 in all)"}}},
      {"a control byte", "SELECT 1\r\nSELECT '\x1b[2J'\r\n", {{2, "control byte 0x1B"}}},
      {"binary", "\x7f" "ELF\x02\x01\x01\0\0\0"s, {{1, "NUL byte (3 in all)"}, {1, "control byte 0x7F"}}},
      {"LF only", "SELECT 1\nGO\nSELECT 2\n", {{1, "lone LF"}}},
      {"CR only", "SELECT 1\rGO\rSELECT 2\r", {{1, "lone CR"}}},
      {"a lone LF further down", "SELECT 1\r\nGO\r\nSELECT 2\nGO\r\n", {{3, "lone LF"}}},
      {"unclosed comment", "SELECT 1\r\nGO\r\n  /* from here\r\nSELECT 2\r\nGO\r\n", {{3, "never closed"}}},
      {"a -- line inside a comment closes nothing", "/* a\r\n-- b */\r\nSELECT 1\r\n", {{1, "never closed"}}},
      {"a closed and a reopened comment", "/* a\r\nb */\r\nSELECT 1\r\n/* c\r\n", {{4, "never closed"}}},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
      const auto got = Lint(c.bytes, chunk);
      // Asserted first, so the loop below never indexes past either vector.
      ASSERT_EQ(got.size(), c.findings.size()) << c.name << " (chunks of " << chunk << ")";
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].line, c.findings[i].first) << c.name << ": " << got[i].message;
        // Only part of the message is checked, so a case names just the words that tell the
        // finding apart.
        EXPECT_THAT(got[i].message, HasSubstr(c.findings[i].second)) << c.name;
      }
    }
  }
}

// ---- the fast scan against a byte-at-a-time one --------------------------------------------

// The rules of ScriptLint written the plain way, one byte at a time: what the scan must find,
// whatever the chunks and wherever the rare bytes fall in its blocks.
class ReferenceLint {
 public:
  // One call takes the whole script; the reference needs no chunks because it keeps its state
  // between bytes anyway.
  void Add(const std::string& bytes) {
    for (const char ch : bytes) Byte(static_cast<unsigned char>(ch));
  }
  ScriptFacts Finish() {
    if (pendingCr_) {
      if (f_.loneCrLine == 0) f_.loneCrLine = line_;
      pendingCr_ = false;
      EndLine();
    } else if (column_ > 0) {
      EndLine();
    }
    // A lead byte whose continuation bytes never came makes the text invalid UTF-8.
    if (utf8Pending_ > 0) f_.utf8Valid = false;
    // line_ starts at 1 and each EndLine adds one, so line_ - 1 is the number of ended lines.
    f_.lines = line_ - 1;
    return f_;
  }

 private:
  // Marks a column not yet seen on this line; a real column never reaches npos.
  static constexpr std::size_t kNone = std::string::npos;

  void Byte(unsigned char c) {
    // The first three bytes are kept, enough for the three-byte UTF-8 byte order mark and the
    // two-byte UTF-16 ones.
    if (f_.bytes < 3) f_.first[f_.bytes] = c;
    ++f_.bytes;
    // An LF ends the line; it is lone when no CR came just before it, and only the first lone LF's
    // line is kept.
    if (c == '\n') {
      if (!pendingCr_ && f_.loneLfLine == 0) f_.loneLfLine = line_;
      pendingCr_ = false;
      EndLine();
      return;
    }
    // A CR not followed by LF is only known as lone at the next byte, which then starts the new
    // line and is processed below.
    if (pendingCr_) {
      if (f_.loneCrLine == 0) f_.loneCrLine = line_;
      pendingCr_ = false;
      EndLine();
    }
    // The CR is not counted in the column; whether it is lone is decided by the next byte or by
    // Finish.
    if (c == '\r') {
      pendingCr_ = true;
      return;
    }
    if (c == 0) {
      // The post-increment keeps the line of the first NUL only, while every NUL is counted.
      if (f_.nulCount++ == 0) f_.nulLine = line_;
    } else if (((c < 0x20 && c != '\t' && c != '\f') || c == 0x7F) && f_.controlLine == 0) {
      f_.controlLine = line_;
      f_.control = c;
    }
    // A continuation byte (10xxxxxx) is consumed only while a lead byte still expects one; any
    // other byte in that state makes the text invalid.
    if (utf8Pending_ > 0 && (c & 0xC0) == 0x80) {
      --utf8Pending_;
    } else {
      if (utf8Pending_ > 0) f_.utf8Valid = false;
      utf8Pending_ = 0;
      if (c >= 0x80) {
        // C2..DF expects one continuation byte, E0..EF two, and F0..F4 three; 80..C1 and F5..FF
        // cannot lead. The first byte at or above 0x80 records its line whether or not it is
        // valid.
        if (c >= 0xC2 && c <= 0xDF) utf8Pending_ = 1;
        else if ((c & 0xF0) == 0xE0) utf8Pending_ = 2;
        else if (c >= 0xF0 && c <= 0xF4) utf8Pending_ = 3;
        else f_.utf8Valid = false;
        if (f_.utf8Line == 0) f_.utf8Line = line_;
      }
    }
    // The first byte that is not space, tab or the Windows-1252 no-break space 0xA0 marks where
    // the line's text starts.
    if (textStart_ == kNone && c != ' ' && c != '\t' && c != 0xA0) textStart_ = column_;
    // column_ - 1 is the first dash: in "SELECT 1 -- x" the dashes sit at 9 and 10, so dashAt_ is
    // 9. Only the first "--" of a line is kept.
    if (prev_ == '-' && c == '-' && dashAt_ == kNone) dashAt_ = column_ - 1;
    if (prev_ == '/' && c == '*' && openAt_ == kNone) openAt_ = column_ - 1;
    if (prev_ == '*' && c == '/') {
      closeSeen_ = true;
      if (openAt_ != kNone && column_ - 1 > openAt_) closeAfterOpen_ = true;
    }
    // prev_ is reset at each line end, so a pair never spans two lines.
    prev_ = c;
    ++column_;
  }

  void EndLine() {
    const bool wholeLineComment = textStart_ != kNone && dashAt_ == textStart_;
    if (!wholeLineComment) {
      if (f_.inComment) {
        if (closeSeen_) f_.inComment = false;
      } else if (openAt_ != kNone && (dashAt_ == kNone || dashAt_ > openAt_) && !closeAfterOpen_) {
        f_.inComment = true;
        f_.commentLine = line_;
      }
    }
    ++line_;
    column_ = 0;
    textStart_ = dashAt_ = openAt_ = kNone;
    closeAfterOpen_ = closeSeen_ = false;
    prev_ = 0;
  }

  // The facts that ScriptLint must report the same, field for field.
  ScriptFacts f_;
  std::size_t line_ = 1, column_ = 0;
  // Set by a CR until the next byte shows whether an LF follows.
  bool pendingCr_ = false;
  // How many continuation bytes the last lead byte still expects.
  int utf8Pending_ = 0;
  // Columns within the current line, kNone until seen; all are reset by EndLine.
  std::size_t textStart_ = kNone, dashAt_ = kNone, openAt_ = kNone;
  bool closeAfterOpen_ = false, closeSeen_ = false;
  unsigned char prev_ = 0;
};

// Spells out every fact, so a failing comparison shows which one differs.
std::string Describe(const ScriptFacts& f) {
  return "bytes " + std::to_string(f.bytes) + ", lines " + std::to_string(f.lines) + ", NUL line " +
         std::to_string(f.nulLine) + " count " + std::to_string(f.nulCount) + ", control line " +
         std::to_string(f.controlLine) + " byte " + std::to_string(f.control) + ", lone LF line " +
         std::to_string(f.loneLfLine) + ", lone CR line " + std::to_string(f.loneCrLine) + ", UTF-8 " +
         (f.utf8Valid ? "valid" : "invalid") + " line " + std::to_string(f.utf8Line) + ", comment " +
         (f.inComment ? "open" : "closed") + " line " + std::to_string(f.commentLine);
}

// Printable ASCII stays as it is; every other byte, and the backslash itself, becomes \xNN, so the
// output reads unambiguously.
std::string Visible(const std::string& bytes) {
  std::string out;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F && c != '\\') out += ch;
    else out += fmt::format("\\x{:02X}", c);
  }
  return out;
}

// Every scan is checked against the same reference facts.
constexpr LintScan kScans[] = {LintScan::kBest, LintScan::kSse2, LintScan::kBytewise};

// Feeds `bytes` in chunks of the given sizes (the last one repeated) and compares every fact
// with the reference.
void ExpectSameAsReference(const std::string& bytes, const std::vector<std::size_t>& chunks, const std::string& what) {
  // The reference reads the whole string at once, so its facts do not depend on the chunks.
  ReferenceLint reference;
  reference.Add(bytes);
  const ScriptFacts expected = reference.Finish();
  for (const LintScan scan : kScans) {
    ScriptLint lint(scan);
    std::size_t at = 0;
    // The last size is repeated once the list runs out: chunks {5, 100} on 230 bytes give 5, 100,
    // 100 and 25.
    for (std::size_t k = 0; at < bytes.size(); ++k) {
      const std::size_t n = std::min(chunks[std::min(k, chunks.size() - 1)], bytes.size() - at);
      // A chunk of its own, as the reader's buffer: nothing before or after it may be read.
      const std::vector<char> chunk(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
      lint.Add(chunk.data(), chunk.size());
      at += n;
    }
    const auto findings = lint.Finish();
    // Asserted, so the first scan that differs stops this comparison with the facts of both and
    // the script.
    ASSERT_EQ(lint.Facts(), expected) << what << ", scan " << static_cast<int>(scan) << "\n got:      "
                                      << Describe(lint.Facts()) << "\n expected: " << Describe(expected)
                                      << "\n script: " << Visible(bytes);
    // The findings are compared only by count, derived from the reference facts.
    EXPECT_EQ(findings.size(), FindingsOf(expected).size());
  }
}

// Plain text in CR LF lines, long enough for the 128-byte steps of the scan.
std::string PlainScript(std::size_t bytes) {
  // None of these lines holds a byte the lint reports; the "x - y" has a single dash, so no "--".
  static const char* const kLines[] = {"UPDATE dbo.tBuchung SET lStatus = 1 WHERE lMandant = 7",
                                       "\tSELECT 1", "", "GO", "  INSERT INTO t (a) VALUES ('x - y')"};
  std::string s;
  for (unsigned i = 0; s.size() < bytes; ++i) {
    s += kLines[i % 5];
    s += "\r\n";
  }
  // The cut to the exact size may leave the script ending inside a line or between CR and LF.
  s.resize(bytes);
  return s;
}

// One rare thing at every place of a plain script: the block boundaries of the scan, the
// chunk boundaries of the reader, the first and the last byte among them.
TEST(ScriptLintScan, FindsARareByteWhereverItFalls) {
  const std::vector<std::pair<const char*, std::string>> rare = {
      {"NUL", std::string(1, '\0')},
      {"escape", "\x1b"},
      {"DEL", "\x7f"},
      {"form feed", "\f"},
      {"lone LF", "\n"},
      {"lone CR", "\r"},
      {"CR LF", "\r\n"},
      {"comment opener", "/*"},
      {"opener after --", "-- /*"},
      {"comment closer", "*/"},
      {"slash", "/"},
      {"UTF-8 umlaut", "\xC3\xA4"},
      {"Windows-1252 umlaut", "\xE4"},
      {"UTF-8 euro sign", "\xE2\x82\xAC"},
  };
  // 301 insert positions, each with five ways of chunking, each checked for all three scans.
  const std::string plain = PlainScript(300);
  for (const auto& [name, bytes] : rare) {
    for (std::size_t pos = 0; pos <= plain.size(); ++pos) {
      std::string script = plain;
      script.insert(pos, bytes);
      const std::string what = std::string(name) + " at " + std::to_string(pos);
      ExpectSameAsReference(script, {script.size()}, what + ", one chunk");
      // A chunk size of 0 would never advance the feeding loop, so position 0 uses chunks of 1.
      ExpectSameAsReference(script, {pos == 0 ? 1 : pos}, what + ", a chunk ending before it");
      ExpectSameAsReference(script, {pos + 1}, what + ", a chunk ending after its first byte");
      ExpectSameAsReference(script, {64}, what + ", chunks of 64");
      // 129 is not a multiple of 64, so the chunk ends fall at shifting places against the scan's
      // 128-byte steps.
      ExpectSameAsReference(script, {129}, what + ", chunks of 129");
    }
  }
}

// A comment opened, closed, left open, and "--" before it, each with the pair split between two
// chunks and the script ending at various places.
TEST(ScriptLintScan, JudgesCommentsAcrossChunks) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"opener", "SELECT 1 /* opens\r\nSELECT 2\r\n"},
      {"opener and closer", "SELECT 1 /* x */ SELECT 2\r\n"},
      {"opener, closer on a later line", "  /* a\r\nb\r\n */ c\r\nSELECT 3\r\n"},
      {"-- line inside a comment", "/* a\r\n  -- b */\r\nc */\r\n"},
      {"-- line with */, then an opener", "/* a\r\n\t-- b */\r\nSELECT 1 /* c\r\n"},
      {"-- before the opener", "SELECT 1 -- /* no comment\r\n"},
      {"opener before --", "SELECT 1 /* -- a comment\r\n"},
      {"/*/", "x /*/ y\r\n"},
      {"*/* inside a comment", "/*\r\nx */* y\r\n"},
      {"no-break space before --", "\xA0\t -- /* not opened\r\n"},
      {"opener on the last line, no line end", "SELECT 1\r\n/* x"},
      {"closer on the last line, no line end", "/* x\r\n*/"},
  };
  for (const auto& [name, text] : cases) {
    // Leads near multiples of 64 and 128 put the text across the scan's block boundaries; 0 puts
    // it first.
    for (const std::size_t lead : {0, 1, 63, 64, 127, 128, 200, 255, 256, 257}) {
      const std::string script = PlainScript(lead) + text + PlainScript(150);
      // Every cut near the text, a few elsewhere.
      for (std::size_t cut = 1; cut < script.size(); cut += cut + 2 >= lead && cut <= lead + text.size() + 2 ? 1 : 29)
        ExpectSameAsReference(script, {cut, script.size()},
                              std::string(name) + " after " + std::to_string(lead) + " bytes, cut at " + std::to_string(cut));
    }
  }
}

// Long runs of plain lines, every line end counted, in one chunk and in the reader's.
TEST(ScriptLintScan, CountsTheLinesOfLongPlainRuns) {
  std::string emptyLines, shortLines;
  for (int i = 0; i < 40000; ++i) emptyLines += "\r\n";
  for (int i = 0; i < 30000; ++i) shortLines += "a\r\n";
  for (const std::string& script : {emptyLines, shortLines, PlainScript(300000), emptyLines + "\n" + shortLines}) {
    ExpectSameAsReference(script, {script.size()}, "one chunk of " + std::to_string(script.size()));
    // Only the 300000-byte script is longer than 256 KiB (262144 bytes), so only it is split, into
    // two chunks.
    ExpectSameAsReference(script, {std::size_t{256} << 10}, "chunks of 256 KiB, " + std::to_string(script.size()));
  }
}

// Scripts of random pieces, rare and plain, fed in random chunks.
TEST(ScriptLintScan, AgreesWithTheReferenceOnGeneratedScripts) {
  // Pieces include truncated and invalid UTF-8 ("\xC3", "\x80", "\xFF") and both byte order marks;
  // the NUL is built with std::string(1, '\0') because a literal would end at it.
  const std::vector<std::string> pieces = {
      "\r\n", "\r\n", "\r\n", "\r", "\n", "/*", "*/", "--", "-", "/", "*", " ", "\t", "\xA0", std::string(1, '\0'),
      "\x01", "\x1b", "\x7f", "\f", "\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80", "\xFF", "\xC3", "GO",
      "SELECT 1", "\xFF\xFE", "\xEF\xBB\xBF", PlainScript(130), PlainScript(300)};
  // A fixed seed makes the 2000 scripts the same on every run.
  std::mt19937 rng(1902);
  for (int n = 0; n < 2000; ++n) {
    std::string script;
    // Up to 59 pieces, so an empty script can occur.
    const unsigned count = rng() % 60;
    // Mostly plain, as scripts are, or mostly rare.
    const bool plain = rng() % 2 == 0;
    for (unsigned i = 0; i < count; ++i) {
      if (plain && rng() % 4 != 0) script += PlainScript(1 + rng() % 200);
      else script += pieces[rng() % pieces.size()];
    }
    std::vector<std::size_t> chunks;
    // Eight sizes, each from 1 to 8 or from 1 to 400; the last is repeated for the rest of the
    // script.
    for (int k = 0; k < 8; ++k) chunks.push_back(1 + rng() % (rng() % 2 ? 8 : 400));
    ExpectSameAsReference(script, chunks, "generated script " + std::to_string(n));
    // Stops at the first failing script rather than reporting all 2000.
    if (HasFailure()) return;
  }
}

// The vector classifiers against the bytewise one, on blocks of every kind of byte.
TEST(ScriptLintScan, ClassifiesBlocksAsTheBytewiseWay) {
  std::mt19937 rng(64);
  // The NUL is appended after the constructor call, since a construction from a char pointer stops
  // at the first NUL.
  const std::string interesting = std::string("\r\n\t\f\x01\x1b\x7f\x80\xA0\xFF/-* aZ") + '\0';
  for (int n = 0; n < 20000; ++n) {
    // 193 bytes.
    std::string block(2 * 64 + 1 + 64, ' ');
    const unsigned mode = rng() % 3;
    for (char& c : block) {
      if (mode == 0) c = static_cast<char>(rng() % 256);
      else if (mode == 1) c = interesting[rng() % interesting.size()];
      else c = rng() % 8 == 0 ? interesting[rng() % interesting.size()] : 'a';
    }
    // Every fourth round, 192 plain bytes, keeping the random last byte.
    if (n % 4 == 0) block = PlainScript(block.size() - 1) + block.back();
    const auto* p = reinterpret_cast<const unsigned char*>(block.data());
    // Both values of the flag are compared.
    for (const bool high : {false, true}) {
      // The bytewise results are the expected ones for the two other scans.
      const auto bytewise = detail::Classify(LintScan::kBytewise, p, high);
      std::size_t lfsBytewise = 0;
      const std::size_t endBytewise = detail::Plain(LintScan::kBytewise, p, 0, block.size(), high, lfsBytewise);
      for (const LintScan scan : {LintScan::kBest, LintScan::kSse2}) {
        EXPECT_EQ(detail::Classify(scan, p, high), bytewise) << Visible(block.substr(0, 64));
        std::size_t lfs = 0;
        EXPECT_EQ(detail::Plain(scan, p, 0, block.size(), high, lfs), endBytewise) << Visible(block);
        EXPECT_EQ(lfs, lfsBytewise) << Visible(block);
      }
    }
    for (const LintScan scan : {LintScan::kBest, LintScan::kSse2})
      EXPECT_EQ(detail::ClassifyComment(scan, p), detail::ClassifyComment(LintScan::kBytewise, p)) << Visible(block);
    if (HasFailure()) return;
  }
}

// Splits on LF and drops it, keeping any CR; a final LF adds no empty entry: "a\nb\n" gives {"a",
// "b"} and "" gives nothing.
std::vector<std::string> OutLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// The script author's last check: each of these fails it, naming the line.
TEST(CheckScriptFindings, EveryFileTheModuleWouldMisrunFails) {
  apptest::TempDir dir;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"utf16.sql", "\xFF\xFE"s + "C\0R\0E\0A\0T\0E\0 \0P\0R\0O\0C\0E\0D\0U\0R\0E\0 \0p\0\r\0\n\0"s},
      {"bom.sql", "\xEF\xBB\xBF" "CREATE PROCEDURE dbo.p AS SELECT 1\r\n"},
      {"lf.sql", "SELECT 1\nGO\nSELECT 2\n"},
      {"cr.sql", "SELECT 1\rGO\rSELECT 2\r"},
      {"comment.sql", "/* never closed\r\nSELECT 1\r\nGO\r\n"},
      {"nul.sql", "DELETE FROM t\0 WHERE id = 1\r\n"s},
      {"binary.sql", "\x7f" "ELF\x02\x01\x01\0\0\0\x1b[31m"s},
  };
  for (const auto& [name, bytes] : files) {
    const auto path = dir.Write(name, bytes);
    // The plain-text output is checked first, then the --json one.
    const auto plain = apptest::RunProgram({"check-script", path.string()});
    EXPECT_EQ(plain.status, 1) << name << "\n" << plain.out << plain.err;
    EXPECT_THAT(plain.out, Not(HasSubstr("owner check passed\n"))) << name;
    EXPECT_THAT(plain.out, HasSubstr("  line 1: ")) << name << "\n" << plain.out;
    // binary.sql carries ESC [31m, which must not reach the output as it stands.
    EXPECT_EQ(plain.out.find('\x1b'), std::string::npos) << name << ": an escape byte reached the terminal";
    const auto json = apptest::RunProgram({"check-script", "--json", path.string()});
    EXPECT_EQ(json.status, 1) << name;
    const auto lines = OutLines(json.out);
    ASSERT_FALSE(lines.empty()) << name;
    EXPECT_THAT(lines.back(), HasSubstr(R"("findings":[{"line":1,"message":")")) << name;
  }
}

TEST(CheckScriptFindings, TheOwnerMessagePassesNoControlBytes) {
  apptest::TempDir dir;
  // An ESC ] 0;owned BEL sequence inside the statement text.
  const auto path = dir.Write("owner.sql", "CREATE VIEW v\x1b]0;owned\x07 AS SELECT 1\r\n");
  const auto run = apptest::RunProgram({"check-script", path.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.out, HasSubstr("owner check FAILED"));
  // The ESC and the BEL each show as a space in the quoted statement.
  EXPECT_THAT(run.out, HasSubstr("CREATE VIEW v ]0;owned  AS SELECT 1"));
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(run.out.find('\x07'), std::string::npos);
}

}  // namespace
}  // namespace xemy::app
