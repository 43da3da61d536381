// Where the module runs something else than sqlcmd would for the same script. Authors try their
// scripts with sqlcmd (or an editor that splits as it does); the module's runner reads by its
// own older rules (module_lines.h). sqlcmd reads string literals, quoted identifiers and
// comments as the server does, ends a batch only at a GO line outside them, runs a batch n
// times for GO n and refuses anything else after GO; the runner knows none of that.
//
// Most of a script agrees by construction: a line that starts outside any literal or comment,
// holds none and is no GO line is sent whole by both. So only the bytes that can change that
// are looked at: in code, quotes, brackets, "--", "/*" and a G that starts a line, found a block
// of 64 bytes at a time; a line is read byte by byte only where sqlcmd's and the runner's
// reading can part (a GO line, a comment's edge, a line that starts inside a literal).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/check_script/module_lines.h"
#include "app/check_script/script_lint.h"

namespace xemy::app {

namespace detail {
// A block of 64 bytes by the classes the reading in code looks at, bit i for byte i.
struct BlockMasks {
  // ' - " / [ and a G or g that follows an LF, a blank or 0xA0 (or the block's start, when
  // `lineStartBefore`): where the reading in code stops.
  std::uint64_t events = 0;
  std::uint64_t quote = 0, dash = 0;
  std::uint64_t hard = 0;  // " / [
  std::uint64_t lf = 0;
  std::uint64_t tab = 0;  // tab and 0xA0 (with NUL and 0xA9)
  bool operator==(const BlockMasks&) const = default;
};
BlockMasks ClassifyCode(LintScan scan, const unsigned char* block, bool lineStartBefore);
// Whether a block entered in code is read alike by sqlcmd and the runner throughout, ending in
// code; `nextIsDash`: the byte after it is a '-'.
bool PlainCode(const BlockMasks& m, bool nextIsDash);
}  // namespace detail

class SqlcmdComparison {
 public:
  // Findings listed in full per script; more are counted and summed up in one last finding.
  static constexpr std::size_t kListed = 200;

  // `everyLine`: every line read byte by byte, the reference the reading by events is held to
  // (tests).
  explicit SqlcmdComparison(LintScan scan = LintScan::kBest, bool everyLine = false);
  void Add(const char* bytes, std::size_t size);
  // The findings in the order of their lines.
  std::vector<ScriptFinding> Finish();

  // sqlcmd's state between tokens.
  enum class State { kCode, kQuote, kDoubleQuote, kBracket, kBlockComment };

 private:
  // Complete lines [0, size) of a contiguous piece; the last one ends at `size` (an LF or, at
  // the script's end, none).
  void Lines(const unsigned char* p, std::size_t size);
  template <bool kAvx2>
  void Scan(const unsigned char* p, std::size_t size);
  void LinesAvx2(const unsigned char* p, std::size_t size);
  // The line starting at `start`, byte by byte, from the states before it; returns where the
  // next line starts. `knownEnd`: where its LF is, when the caller knows it (size for none).
  static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
  std::size_t ReadLine(const unsigned char* p, std::size_t start, std::size_t size, std::size_t knownEnd = kUnknown);
  // Lines counted up to `at` in the piece being read.
  std::size_t LineAt(const unsigned char* p, std::size_t at);
  // The message is worded only while findings are still listed.
  template <class Words>
  void Note(std::size_t line, Words&& words) {
    if (findings_.size() < kListed)
      findings_.push_back({line, words()});
    else
      ++unlisted_;
  }

  bool avx2_ = false;
  bool everyLine_ = false;
  State state_ = State::kCode;
  std::size_t stateLine_ = 0;   // where the literal or comment sqlcmd is in opened
  std::size_t closedLine_ = 0;  // where sqlcmd last saw a comment end
  bool moduleComment_ = false;
  std::size_t moduleCommentLine_ = 0;
  std::string carry_;                      // the line the last chunk ended in, so far
  // Line numbers: lines before the piece being read, and how far into it they are counted.
  std::size_t pieceLine_ = 1;
  std::size_t countedTo_ = 0, countedLine_ = 1;
  std::vector<ScriptFinding> findings_;
  std::size_t unlisted_ = 0;
};

}  // namespace xemy::app
