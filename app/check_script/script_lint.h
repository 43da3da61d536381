// What check-script finds in a script's bytes that the module would run otherwise than its
// author sees it in an editor: another encoding, NUL or control bytes, line ends other than
// CR LF, a block comment never closed. Fed the bytes a chunk at a time, as they are read.
//
// A clean script is nearly all plain text in CR LF lines, so it is scanned as fast as it is
// read: runs of plain text are only counted, 128 bytes at a time (with AVX2 where the processor
// has it); other blocks of 64 bytes are classified into bit masks, line ends counted from them,
// and only the rare bytes (a "/*" or "*/", a control byte, a byte >= 0x80 while the text might
// still be UTF-8, a lone CR or LF) are looked at one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace xemy::app {

struct ScriptFinding {
  std::size_t line = 0;  // 1-based, lines as an editor counts them (CR LF, LF or CR)
  std::string message;   // what the module would do with it
};

// What the scan gathers; the findings are worded from it.
struct ScriptFacts {
  std::size_t bytes = 0;
  unsigned char first[3] = {0, 0, 0};
  std::size_t lines = 0;  // lines as an editor counts them
  std::size_t nulLine = 0, nulCount = 0;
  std::size_t controlLine = 0;
  unsigned char control = 0;  // the first control byte
  std::size_t loneLfLine = 0, loneCrLine = 0;
  // UTF-8: whether every byte >= 0x80 forms a valid sequence (CR and LF in between are not
  // looked at), and the line of the first such byte.
  bool utf8Valid = true;
  std::size_t utf8Line = 0;
  // The module's block-comment rule: whether the script ends inside a comment, and the line
  // that opened it.
  bool inComment = false;
  std::size_t commentLine = 0;

  bool operator==(const ScriptFacts&) const = default;
};

// The findings in the order of their lines.
std::vector<ScriptFinding> FindingsOf(const ScriptFacts& facts);
// UTF-16 text, with or without a byte order mark: every other finding would only follow from it.
bool IsUtf16(const ScriptFacts& facts);

// How the bytes are classified: the widest way the processor has, or one of the narrower
// ones (for platforms without them, and for tests, which compare every way).
enum class LintScan { kBest, kSse2, kBytewise };

namespace detail {
struct ByteClasses;
}  // namespace detail

class ScriptLint {
 public:
  explicit ScriptLint(LintScan scan = LintScan::kBest);
  void Add(const char* bytes, std::size_t size);
  // After the last chunk; the findings in the order of their lines.
  std::vector<ScriptFinding> Finish();
  // What was found; complete after Finish.
  const ScriptFacts& Facts() const { return facts_; }

 private:
  // The part of a line the block-comment rule looks at, gathered from the line's text in one
  // or more pieces. Positions count from the line's first byte.
  struct LineMarks {
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t length = 0;
    std::size_t textStart = kNone;  // the first byte that is no space
    std::size_t dashAt = kNone;     // the first "--"
    std::size_t openAt = kNone;     // the first "/*"
    std::size_t lastClose = kNone;  // the last "*/"
    unsigned char last = 0;         // the piece before ended in it

    void Feed(const unsigned char* text, std::size_t size);
  };

  // One chunk, in blocks of 64 bytes classified by Classes (one class per LintScan).
  template <class Classes>
  void Scan(const unsigned char* p, std::size_t size);
  // Where the scan of a chunk stands; lives as long as one Scan.
  struct Chunk;
  // The chunk's first bytes: what the last chunk left open (a CR, a UTF-8 sequence, a line).
  Chunk BeginChunk(const unsigned char* p, std::size_t size);
  // The block's line ends: the first lone CR and lone LF found; returns every line end's bit.
  std::uint64_t NoteLineEnds(Chunk& c, const detail::ByteClasses& m, std::size_t base, std::size_t len);
  // The block's rare bytes: comment marks, bytes >= 0x80, NUL and control bytes.
  template <class Classes>
  void NoteRare(Chunk& c, std::uint64_t rare, std::size_t base, std::uint64_t ends);
  // The line the chunk ends in, unless it was judged in part already.
  void EndChunk(const Chunk& c);
  // A "/*" or "*/" at `at` that may decide its line; returns where the line ends.
  template <class Classes>
  std::size_t JudgeAt(const unsigned char* p, std::size_t at, std::size_t size, std::size_t line);
  void ScanAvx2(const unsigned char* p, std::size_t size);
  void ScanSse2(const unsigned char* p, std::size_t size);
  void ScanBytewise(const unsigned char* p, std::size_t size);
  // The comment rule judges the line `at` is in, from `start` to its end (or to the chunk's
  // end, the rest to come with the next chunk); returns where the line ends.
  std::size_t JudgeLine(const unsigned char* p, std::size_t start, std::size_t at, std::size_t size, std::size_t line);
  // The module's rule, at the end of a line: a line that is not a "--" line opens a comment
  // with a "/*" that no "--" precedes and no "*/" follows; inside one, a line with "*/" ends it.
  void EndCommentLine(const LineMarks& marks, std::size_t line);
  // Runs the UTF-8 check over the bytes from `from` on while a sequence is open or bytes are
  // >= 0x80; returns where it stopped.
  std::size_t Utf8Run(const unsigned char* p, std::size_t from, std::size_t size);

  void (ScriptLint::*scan_)(const unsigned char*, std::size_t);
  ScriptFacts facts_;
  std::size_t line_ = 1;
  bool pendingCr_ = false;  // the last chunk ended in a CR: the next byte says whether it was alone
  int utf8Pending_ = 0;     // continuation bytes still expected
  LineMarks carry_;         // the line the last chunk ended in, so far
};

namespace detail {

// One 64-byte block's bytes by class, bit i for byte i.
struct ByteClasses {
  std::uint64_t cr = 0, lf = 0;
  // Worth a look: '/', 0x7F and control bytes but tab, CR and LF; with `high`, bytes >= 0x80 too.
  std::uint64_t rare = 0;
  bool operator==(const ByteClasses&) const = default;
};
// The bytes the block-comment rule looks at around a "/*" or "*/".
struct CommentBytes {
  std::uint64_t dash = 0, star = 0, slash = 0;
  std::uint64_t breaks = 0;  // CR or LF
  bool operator==(const CommentBytes&) const = default;
};

// As the scan of that LintScan classifies a block; kBytewise is the reference for the others.
ByteClasses Classify(LintScan scan, const unsigned char* block, bool high);
// Plain text from `from` on, as the scan of that LintScan skips it 128 bytes at a time: nothing
// rare, every CR followed by its LF, every LF after its CR but the first one's (it is the byte
// before that says). Returns where it stops (at most 128 bytes before `size`); adds the LFs
// before that to `lfs`.
std::size_t Plain(LintScan scan, const unsigned char* p, std::size_t from, std::size_t size, bool high,
                  std::size_t& lfs);
CommentBytes ClassifyComment(LintScan scan, const unsigned char* block);

}  // namespace detail

}  // namespace xemy::app
