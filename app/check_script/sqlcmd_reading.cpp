#include "app/check_script/sqlcmd_reading.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace xemy::app {
namespace {

constexpr std::size_t kBlock = 64;
using State = SqlcmdComparison::State;

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == 0xA0 || c == '\r' || c == '\f'; }
unsigned char Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// A G that may start a line's text: after an LF, a blank the runner skips, or the piece's start.
constexpr auto kOpensGoLine = [] {
  std::array<bool, 256> t{};
  for (const unsigned char c : {'\n', ' ', '\t', static_cast<char>(0xA0)}) t[c] = true;
  return t;
}();
bool OpensGoLine(unsigned char c) { return kOpensGoLine[c]; }

using detail::BlockMasks;

// Bytes that make a literal read otherwise by the runner when it holds them: tab and 0xA0; NUL
// and 0xA9 fall in with them in the AVX2 classification's tables, which costs only a look.
bool TabClass(unsigned char c) { return c == '\t' || c == 0xA0 || c == 0 || c == 0xA9; }

BlockMasks ClassifyBytewise(const unsigned char* b, bool startBefore) {
  BlockMasks m;
  std::uint64_t g = 0, pre = 0;
  for (unsigned i = 0; i < kBlock; ++i) {
    const unsigned char c = b[i];
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (c == '\'') m.quote |= bit;
    if (c == '-') m.dash |= bit;
    if (c == '"' || c == '/' || c == '[') m.hard |= bit;
    if (c == '\n') m.lf |= bit;
    if (TabClass(c)) m.tab |= bit;
    if ((c | 0x20) == 'g') g |= bit;
    if (c == '\n' || c == ' ' || TabClass(c)) pre |= bit;
  }
  m.events = m.quote | m.dash | m.hard | (g & ((pre << 1) | std::uint64_t{startBefore}));
  return m;
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] inline std::uint64_t Bits(__m256i x) {
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(x))};
}

// The bytes among the 32 at b that a literal closed by `close` reads otherwise than plain text:
// its end, a line end, a tab or no-break space, a / that may be a comment's edge.
[[gnu::target("avx2")]] inline std::uint32_t LiteralStopsAvx2(const unsigned char* b, unsigned char close) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
  const __m256i ends = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(close))),
                                       _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')));
  const __m256i blanks = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\t')),
                                         _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(0xA0))));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(
      _mm256_or_si256(_mm256_or_si256(ends, blanks), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('/')))));
}

// The LFs of the 64 bytes at b.
[[gnu::target("avx2")]] inline std::uint64_t LfBitsAvx2(const unsigned char* b) {
  const __m256i lf = _mm256_set1_epi8('\n');
  const std::uint64_t low = Bits(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)), lf));
  const std::uint64_t high = Bits(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 32)), lf));
  return low | (high << 32);
}

// One table lookup per half byte; a byte's classes are the bits both give. Bit 7: ' (high half
// 2, low 7); bit 6: [ (5, B); bit 5: G and g (4 and 6, 7); bit 4: LF (0, A); bit 3: space (2, 0);
// bit 2: tab and 0xA0 (0 and A, 9 and 0, so NUL and 0xA9 too); bit 1: - (2, D); bit 0: " and /
// (2, 2 and F). Each class is read with movemask after shifting its bit to the top.
[[gnu::target("avx2")]] BlockMasks ClassifyAvx2(const unsigned char* b, bool startBefore) {
  const __m256i lowTable =
      _mm256_setr_epi8(0x0C, 0, 0x01, 0, 0, 0, 0, static_cast<char>(0xA0), 0, 0x04, 0x10, 0x40, 0, 0x02, 0, 0x01,  //
                       0x0C, 0, 0x01, 0, 0, 0, 0, static_cast<char>(0xA0), 0, 0x04, 0x10, 0x40, 0, 0x02, 0, 0x01);
  const __m256i highTable =
      _mm256_setr_epi8(0x14, 0, static_cast<char>(0x8B), 0, 0x20, 0x40, 0x20, 0, 0, 0, 0x04, 0, 0, 0, 0, 0,  //
                       0x14, 0, static_cast<char>(0x8B), 0, 0x20, 0x40, 0x20, 0, 0, 0, 0x04, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  BlockMasks m;
  std::uint64_t g = 0, pre = 0, bracket = 0;
  for (unsigned k = 0; k < 2; ++k) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 32 * k));
    const __m256i lo = _mm256_shuffle_epi8(lowTable, _mm256_and_si256(v, nibble));
    const __m256i hi = _mm256_shuffle_epi8(highTable, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
    const __m256i r = _mm256_and_si256(lo, hi);
    const unsigned shift = 32 * k;
    m.quote |= Bits(r) << shift;
    bracket |= Bits(_mm256_slli_epi16(r, 1)) << shift;
    g |= Bits(_mm256_slli_epi16(r, 2)) << shift;
    m.lf |= Bits(_mm256_slli_epi16(r, 3)) << shift;
    const std::uint64_t space = Bits(_mm256_slli_epi16(r, 4)) << shift;
    const std::uint64_t tab = Bits(_mm256_slli_epi16(r, 5)) << shift;
    m.dash |= Bits(_mm256_slli_epi16(r, 6)) << shift;
    m.hard |= Bits(_mm256_slli_epi16(r, 7)) << shift;
    m.tab |= tab;
    pre |= space | tab;
  }
  pre |= m.lf;
  m.hard |= bracket;
  m.events = m.quote | m.dash | m.hard | (g & ((pre << 1) | std::uint64_t{startBefore}));
  return m;
}
#endif

// Bit i set where byte i is inside a literal that an earlier quote of the mask opened: the
// quotes xor-ed up from the block's start.
std::uint64_t PrefixXor(std::uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

#if defined(__x86_64__) || defined(__i386__)
// The same as one carry-less multiplication by all ones: a block's literals are found once or
// twice in every block that holds a quote, and the shifts above are a chain of twelve.
[[gnu::target("pclmul,sse2")]] inline std::uint64_t PrefixXorClmul(std::uint64_t x) {
  const __m128i product =
      _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(x)), _mm_set1_epi8(static_cast<char>(0xFF)), 0);
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
}
#endif

template <bool kClmul>
std::uint64_t PrefixXorOf(std::uint64_t x) {
#if defined(__x86_64__) || defined(__i386__)
  if constexpr (kClmul) return PrefixXorClmul(x);
#endif
  return PrefixXor(x);
}

// How a block entered in code at bit `from` reads: Plain when both read it alike from there to
// its end, ending in code, or in a -- comment that goes on into the next block (`comment`);
// NotPlain where it must be read event by event: a " / [ or a line-starting G after `from`, a
// literal open at the block's end or over a line end, a tab or 0xA0 in a literal.
// `nextIsDash`: the byte after the block is a '-'.
enum class BlockReading { kNotPlain, kPlain, kPlainInComment };

template <bool kClmul>
BlockReading PlainFrom(const BlockMasks& m, unsigned from, bool nextIsDash) {
  const std::uint64_t after = ~std::uint64_t{0} << from;
  if (m.events & ~(m.quote | m.dash) & after) return BlockReading::kNotPlain;
  std::uint64_t quotes = m.quote & after;
  std::uint64_t dashes = m.dash & ((m.dash >> 1) | (std::uint64_t{nextIsDash} << 63)) & after;
  std::uint64_t inLiteral = PrefixXorOf<kClmul>(quotes);
  bool comment = false;
  for (std::uint64_t starts = dashes & ~inLiteral; starts; starts = dashes & ~inLiteral) {
    // The first -- outside a literal: a comment up to the next LF, or on past the block's end.
    const std::uint64_t first = starts & (~starts + 1);
    const std::uint64_t lfAfter = m.lf & ~((first << 1) - 1);
    const std::uint64_t span = lfAfter ? (lfAfter & (~lfAfter + 1)) - first : ~(first - 1);
    quotes &= ~span;
    dashes &= ~span;
    inLiteral = PrefixXorOf<kClmul>(quotes);
    if (!lfAfter) {
      comment = true;
      break;
    }
  }
  if ((std::popcount(quotes) & 1) != 0 || (inLiteral & (m.lf | m.tab)) != 0) return BlockReading::kNotPlain;
  return comment ? BlockReading::kPlainInComment : BlockReading::kPlain;
}

bool HasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  // Every processor with AVX2 has carry-less multiplication too; asked all the same.
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul");
  return has;
#else
  return false;
#endif
}

// sqlcmd's GO line: blanks (space or tab), GO in any case, then nothing, blanks, a count, a
// "--" comment; `GO;` and `GO--...` are taken as the runner takes them, since both end the
// batch alike. Anything else after GO makes sqlcmd refuse the line.
struct GoLine {
  bool is = false;
  bool refused = false;
  unsigned long long count = 1;
  std::string rest;  // what follows GO, as written
};

GoLine ReadGo(std::string_view line) {
  GoLine g;
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (line.size() - i < 2 || Lower(static_cast<unsigned char>(line[i])) != 'g' ||
      Lower(static_cast<unsigned char>(line[i + 1])) != 'o')
    return g;
  std::string_view rest = line.substr(i + 2);
  if (rest.empty() || rest.substr(0, 2) == "--") {
    g.is = true;
    return g;
  }
  if (rest[0] == ';') {
    std::size_t j = 1;
    while (j < rest.size() && IsBlank(static_cast<unsigned char>(rest[j]))) ++j;
    if (j == rest.size() || rest.substr(j, 2) == "--") {
      g.is = true;
      return g;
    }
    g.is = g.refused = true;
    g.rest = std::string(rest);
    return g;
  }
  if (rest[0] != ' ' && rest[0] != '\t') return g;  // GOTO, GO1: no GO line for sqlcmd
  g.is = true;
  std::string_view args = rest;
  if (const std::size_t dashes = args.find("--"); dashes != std::string_view::npos) args = args.substr(0, dashes);
  while (!args.empty() && IsBlank(static_cast<unsigned char>(args.front()))) args.remove_prefix(1);
  while (!args.empty() && IsBlank(static_cast<unsigned char>(args.back()))) args.remove_suffix(1);
  if (args.empty()) return g;
  if (args.size() <= 9 && std::all_of(args.begin(), args.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    g.count = std::stoull(std::string(args));
    if (g.count == 0) g.refused = true;  // sqlcmd takes a count of 1 and more
  } else {
    g.refused = true;
  }
  g.rest = std::string(args);
  return g;
}

// A line's words for a message: its text as plain characters, cut short.
std::string Quote(std::string_view text) {
  std::string out;
  for (const char ch : text.substr(0, 60)) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\t')
      out += "\\t";
    else if (c < 0x20 || c == 0x7F)
      out += ' ';
    else if (c >= 0x80) {  // Windows-1252 to UTF-8, as far as Latin-1 goes; the rest as '?'
      if (c >= 0xA0) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        out += '?';
      }
    } else
      out += ch;
  }
  if (text.size() > 60) out += "...";
  return "\"" + out + "\"";
}

const char* LiteralName(State s) {
  switch (s) {
    case State::kQuote:
      return "string literal";
    case State::kDoubleQuote:
      return "\"quoted\" identifier";
    case State::kBracket:
      return "[bracketed] identifier";
    default:
      return "comment";
  }
}

bool InLiteral(State s) { return s == State::kQuote || s == State::kDoubleQuote || s == State::kBracket; }

// The bytes that can change sqlcmd's state in code: quotes, brackets, and the first byte of a
// "--" or "/*".
constexpr auto kCodeStops = [] {
  std::array<bool, 256> t{};
  for (const unsigned char c : {'\'', '"', '[', '-', '/'}) t[c] = true;
  return t;
}();

}  // namespace

namespace detail {
BlockMasks ClassifyCode(LintScan scan, const unsigned char* block, bool lineStartBefore) {
#if defined(__x86_64__) || defined(__i386__)
  if (scan != LintScan::kBytewise && HasAvx2()) return ClassifyAvx2(block, lineStartBefore);
#endif
  (void)scan;
  return ClassifyBytewise(block, lineStartBefore);
}
bool PlainCode(const BlockMasks& m, bool nextIsDash) {
  return PlainFrom<false>(m, 0, nextIsDash) == BlockReading::kPlain;
}
}  // namespace detail

SqlcmdComparison::SqlcmdComparison(LintScan scan, bool everyLine)
    : avx2_(scan != LintScan::kBytewise && HasAvx2()), everyLine_(everyLine) {}

std::size_t SqlcmdComparison::LineAt(const unsigned char* p, std::size_t at) {
  if (at > countedTo_) {
    countedLine_ += static_cast<std::size_t>(std::count(p + countedTo_, p + at, '\n'));
    countedTo_ = at;
  }
  return countedLine_;
}

// The runner's reading and sqlcmd's of one line, side by side. sqlcmd sends every line of a
// batch as it stands; the runner sends the lines it keeps, with tabs and no-break spaces made
// spaces. So they part only where the runner leaves out a line that holds something sqlcmd
// sends as SQL or inside a literal, where a literal holds a tab or a no-break space, and where
// the two end batches at different lines or run them a different number of times.
[[gnu::noinline]] std::size_t SqlcmdComparison::ReadLine(const unsigned char* p, std::size_t start, std::size_t size,
                                                         std::size_t knownEnd) {
  if (knownEnd == kUnknown) {
    const void* hit = std::memchr(p + start, '\n', size - start);
    knownEnd = hit ? static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - p) : size;
  }
  const bool lf = knownEnd < size;
  const std::size_t end = knownEnd;
  std::size_t textEnd = end;
  if (lf && textEnd > start && p[textEnd - 1] == '\r') --textEnd;
  const std::string_view line(reinterpret_cast<const char*>(p + start), textEnd - start);
  const std::size_t lineNo = LineAt(p, start);
  if (lf) {
    countedTo_ = end + 1;
    countedLine_ = lineNo + 1;
  }

  const bool moduleCommentBefore = moduleComment_;
  const ModuleLine m = ReadModuleLine(line, moduleComment_);
  if (m.opensComment) moduleCommentLine_ = lineNo;
  moduleComment_ = m.inCommentAfter;

  const State before = state_;
  const std::size_t beforeLine = stateLine_;
  const GoLine go = before == State::kCode ? ReadGo(line) : GoLine{};

  if (go.is) {
    if (m.kind == ModuleLineKind::kSeparator) {
      if (go.refused)
        Note(lineNo, [&] {
          return fmt::format(
              "sqlcmd refuses this GO line (it takes nothing after GO but a count or a -- "
              "comment) and stops; the module ends the statement here and drops {} without a "
              "word. Write GO alone, or put {} on a line of its own.",
              Quote(go.rest), Quote(go.rest));
        });
      else if (go.count > 1)
        Note(lineNo, [&] {
          return fmt::format(
              "GO {}: sqlcmd runs the batch before it {} times; the module runs it once. Write "
              "the statement {} times, or a loop, if it is meant to run more than once.",
              go.count, go.count, go.count);
        });
    } else {
      Note(lineNo, [&] {
        return fmt::format(
            "sqlcmd ends a batch at this GO line; the module does not: {}, so the statements "
            "before and after it run as one.",
            moduleCommentBefore ? fmt::format("it reads the line as part of the /* comment it "
                                              "saw open on line {}",
                                              moduleCommentLine_)
            : m.opensComment    ? "it reads the /* on the line as opening a comment"
                                : "it sends the line as SQL");
      });
    }
    return lf ? end + 1 : size;
  }

  // sqlcmd's reading of the line, from the state before it.
  bool sends = InLiteral(before);  // something sqlcmd sends as SQL or literal text
  std::size_t tabAt = std::string_view::npos;
  State tabIn = State::kCode;
  std::size_t tabOpened = 0;
  // A line that starts inside a literal and is indented: the literal is taken for dynamic SQL
  // written across lines (EXEC sp_executesql N'...'), whose indentation is no data.
  const bool indentedLiteral = InLiteral(before);
  const std::size_t indent = ModuleBlanks(line);
  // Where the runner sees a comment open, and how sqlcmd reads that /*.
  const std::size_t moduleOpen = m.opensComment ? line.find("/*") : std::string_view::npos;
  State atModuleOpen = State::kCode;
  std::size_t atModuleOpenLine = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (i != moduleOpen) {
      // Up to the next byte that can change the state (not past the runner's /*, which is
      // noted where it stands).
      const std::size_t limit = moduleOpen != std::string_view::npos && moduleOpen > i ? moduleOpen : line.size();
      std::size_t j = i;
      if (state_ == State::kCode && sends) {
        while (j < limit && !kCodeStops[static_cast<unsigned char>(line[j])]) ++j;
      } else if (state_ == State::kBlockComment) {
        if (j < limit) {
          const void* star = std::memchr(line.data() + j, '*', limit - j);
          j = star ? static_cast<std::size_t>(static_cast<const char*>(star) - line.data()) : limit;
        }
      } else if (InLiteral(state_)) {
        const char close = state_ == State::kQuote ? '\'' : state_ == State::kDoubleQuote ? '"' : ']';
        while (j < limit && line[j] != close && line[j] != '\t' && line[j] != '\xA0') ++j;
      }
      if (j >= line.size()) break;
      i = j;
    }
    const auto c = static_cast<unsigned char>(line[i]);
    if (i == moduleOpen) {
      atModuleOpen = state_;
      atModuleOpenLine = stateLine_;
    }
    const unsigned char next = i + 1 < line.size() ? static_cast<unsigned char>(line[i + 1]) : 0;
    switch (state_) {
      case State::kCode:
        if (c == '\'' || c == '"' || c == '[') {
          state_ = c == '\'' ? State::kQuote : c == '"' ? State::kDoubleQuote : State::kBracket;
          stateLine_ = lineNo;
          sends = true;
        } else if (c == '-' && next == '-') {
          i = line.size();
        } else if (c == '/' && next == '*') {
          state_ = State::kBlockComment;
          stateLine_ = lineNo;
          ++i;
        } else if (!IsBlank(c)) {
          sends = true;
        }
        break;
      case State::kQuote:
      case State::kDoubleQuote:
      case State::kBracket: {
        const unsigned char close = state_ == State::kQuote ? '\'' : state_ == State::kDoubleQuote ? '"' : ']';
        if (c == close) {
          if (next == close)
            ++i;
          else
            state_ = State::kCode;
        } else if ((c == '\t' || c == 0xA0) && tabAt == std::string_view::npos && !(indentedLiteral && i < indent)) {
          tabAt = i;
          tabIn = state_;
          tabOpened = stateLine_;
        }
        break;
      }
      case State::kBlockComment:
        if (c == '*' && next == '/') {
          state_ = State::kCode;
          closedLine_ = lineNo;
          ++i;
        }
        break;
    }
  }

  if (m.kind == ModuleLineKind::kSeparator) {
    if (InLiteral(before))
      Note(lineNo, [&] {
        return fmt::format(
            "this GO line is inside the {} opened on line {}: sqlcmd sends it as part of the "
            "literal; the module ends the statement here, so it runs two statements, each with "
            "half of the literal.",
            LiteralName(before), beforeLine);
      });
    else if (before == State::kBlockComment)
      Note(lineNo, [&] {
        return fmt::format(
            "this GO line is inside the /* comment opened on line {} (as sqlcmd and the server "
            "read it): sqlcmd sends it as part of the comment; the module ends the statement "
            "here, so it runs two statements, each with half of the comment.",
            beforeLine);
      });
    else
      Note(lineNo, [&] {
        return fmt::format(
            "the module reads {} as a GO line and ends the statement here, dropping the line; "
            "sqlcmd sends it as SQL in the batch (a GO line starts with spaces or tabs only "
            "and has a space, a count or nothing after GO).",
            Quote(line));
      });
  } else if (m.kind == ModuleLineKind::kDropped && sends) {
    Note(lineNo, [&] {
      std::string why;
      if (InLiteral(before) && line.empty())
        why = fmt::format(
            "this empty line is inside the {} opened on line {}: sqlcmd keeps it; the module drops every "
            "empty line, so the literal loses a line break and the data the statement writes changes.",
            LiteralName(before), beforeLine);
      else if (InLiteral(before))
        why = fmt::format(
            "this line is inside the {} opened on line {}: sqlcmd keeps it; the module reads it as {} "
            "and drops it, so the literal loses the line and the data the statement writes changes.",
            LiteralName(before), beforeLine,
            moduleCommentBefore ? "part of a /* comment"
            : m.opensComment    ? "opening a /* comment"
                                : "a -- comment line");
      else if (moduleCommentBefore)
        why = fmt::format(
            "the module reads this line as part of the /* comment it saw open on line {} and drops it; "
            "sqlcmd reads {} as SQL{}.",
            moduleCommentLine_, Quote(line),
            closedLine_ >= moduleCommentLine_ && closedLine_ > 0
                ? fmt::format(" (for sqlcmd the comment ended at the */ on line {}, a -- before it "
                              "hides nothing)",
                              closedLine_)
                : "");
      else if (m.opensComment && InLiteral(atModuleOpen))
        why = fmt::format(
            "the module reads the /* inside the {} opened on line {} as opening a comment: it drops "
            "this line and every line after it up to a */; sqlcmd sends them all.",
            LiteralName(atModuleOpen), atModuleOpenLine);
      else if (m.opensComment)
        why = fmt::format(
            "the module drops this whole line for the /* in it; sqlcmd sends {} and reads only what "
            "stands between /* and */ as a comment, so the SQL beside the comment is lost.",
            Quote(line));
      else
        why = fmt::format("the module drops this line; sqlcmd sends {}.", Quote(line));
      return why;
    });
  } else if (m.kind == ModuleLineKind::kKept && tabAt != std::string_view::npos) {
    Note(lineNo, [&] {
      return fmt::format(
          "a {} inside the {} opened on line {}: sqlcmd sends it as it is; the module makes it a "
          "space, so the data the statement writes changes. Write CHAR({}) instead.",
          static_cast<unsigned char>(line[tabAt]) == '\t' ? "tab" : "no-break space", LiteralName(tabIn), tabOpened,
          static_cast<unsigned char>(line[tabAt]) == '\t' ? 9 : 160);
    });
  }
  return lf ? end + 1 : size;
}

void SqlcmdComparison::Lines(const unsigned char* p, std::size_t size) {
  if (avx2_)
    LinesAvx2(p, size);
  else
    Scan<false>(p, size);
}

// Compiled with the instructions it may use, everything but the rare paths (noinline) in it.
#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2,popcnt,pclmul"), gnu::flatten]] void SqlcmdComparison::LinesAvx2(const unsigned char* p,
                                                                              std::size_t size) {
  Scan<true>(p, size);
}
#else
void SqlcmdComparison::LinesAvx2(const unsigned char* p, std::size_t size) { Scan<false>(p, size); }
#endif

template <bool kAvx2>
void SqlcmdComparison::Scan(const unsigned char* p, std::size_t size) {
  countedTo_ = 0;
  countedLine_ = pieceLine_;
  std::size_t pos = 0;
  // Where the block last classified starts, and its events at or after pos.
  std::size_t blockAt = static_cast<std::size_t>(-1);
  std::uint64_t events = 0, lfs = 0;
  BlockMasks cur;  // the block at classifiedAt
  std::size_t classifiedAt = static_cast<std::size_t>(-1);
  std::size_t notPlainAt = static_cast<std::size_t>(-1);  // a block known not to read alike from its start
  bool tryPlain = false;
  bool inLineComment = false;  // a -- comment passed with its block goes on into the next
  while (pos < size) {
    if (moduleComment_ && state_ == State::kBlockComment) {
      // Both read a comment: only a */ can part them.
      std::size_t at = pos + 1;
      for (;;) {
        const void* hit = at < size ? std::memchr(p + at, '/', size - at) : nullptr;
        if (!hit) {
          at = size;
          break;
        }
        at = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - p);
        if (p[at - 1] == '*') break;
        ++at;
      }
      if (at == size) {
        pos = size;
        break;
      }
      std::size_t start = at;
      while (start > pos && p[start - 1] != '\n') --start;
      pos = ReadLine(p, start, size);
      blockAt = static_cast<std::size_t>(-1);
      continue;
    }
    if (moduleComment_ || state_ != State::kCode || everyLine_) {
      pos = ReadLine(p, pos, size);
      blockAt = static_cast<std::size_t>(-1);
      continue;
    }
    // Both read code at pos: go from event to event. Lines are counted from the blocks' LFs as
    // they are passed, so that a line's number costs nothing where nothing is found.
    const std::size_t base = pos & ~(kBlock - 1);
    if (base != blockAt) {
      blockAt = base;
      // Each block is classified when code first reads into it: blocks that a comment or a
      // literal read line by line passes over never are, and nothing is kept but this one.
      const bool before = base == 0 || OpensGoLine(p[base - 1]);
      if (base == classifiedAt) {
        // Back in it after a line read byte by byte.
      } else if (base + kBlock <= size) {
#if defined(__x86_64__) || defined(__i386__)
        if constexpr (kAvx2)
          cur = ClassifyAvx2(p + base, before);
        else
          cur = ClassifyBytewise(p + base, before);
#else
        cur = ClassifyBytewise(p + base, before);
#endif
      } else {
        unsigned char tail[kBlock];
        std::memcpy(tail, p + base, size - base);
        std::memset(tail + (size - base), 'x', kBlock - (size - base));
        cur = ClassifyBytewise(tail, before);
      }
      classifiedAt = base;
      const BlockMasks& m = cur;
      events = m.events;
      lfs = m.lf;
      tryPlain = true;
      if (inLineComment) {
        // A -- comment from the block before goes on to the first LF here.
        if (lfs) {
          const std::size_t lf = base + static_cast<std::size_t>(std::countr_zero(lfs));
          countedLine_ += 1;
          countedTo_ = lf + 1;
          pos = lf + 1;
          inLineComment = false;
          if (pos >= base + kBlock) continue;
        } else {
          countedTo_ = base + kBlock;
          pos = base + kBlock;
          continue;
        }
      }
    }
    if (tryPlain) {
      // Most blocks are read alike by both from here to their end: passed with their lines
      // counted, by bit arithmetic on the masks.
      tryPlain = false;
      const BlockMasks& m = cur;
      const bool nextIsDash = base + kBlock < size && p[base + kBlock] == '-';
      const BlockReading r = pos == notPlainAt ? BlockReading::kNotPlain
                                               : PlainFrom<kAvx2>(m, static_cast<unsigned>(pos - base), nextIsDash);
      if (r != BlockReading::kNotPlain) {
        const std::uint64_t from = ~std::uint64_t{0} << (countedTo_ > base ? countedTo_ - base : 0);
        countedLine_ += static_cast<std::size_t>(std::popcount(lfs & from));
        std::size_t next = base + kBlock;
        inLineComment = r == BlockReading::kPlainInComment;
        // The blocks after it, as long as they read alike too, in a loop of their own; the
        // first that does not is kept classified for the reading by events.
        while (!inLineComment && next + kBlock <= size) {
#if defined(__x86_64__) || defined(__i386__)
          BlockMasks n;
          if constexpr (kAvx2)
            n = ClassifyAvx2(p + next, OpensGoLine(p[next - 1]));
          else
            n = ClassifyBytewise(p + next, OpensGoLine(p[next - 1]));
#else
          const BlockMasks n = ClassifyBytewise(p + next, OpensGoLine(p[next - 1]));
#endif
          const BlockReading nr = PlainFrom<kAvx2>(n, 0, next + kBlock < size && p[next + kBlock] == '-');
          if (nr == BlockReading::kNotPlain) {
            cur = n;
            classifiedAt = notPlainAt = next;
            break;
          }
          countedLine_ += static_cast<std::size_t>(std::popcount(n.lf));
          next += kBlock;
          inLineComment = nr == BlockReading::kPlainInComment;
        }
        countedTo_ = next;
        pos = next;
        continue;
      }
    }
    // The LFs of this block in [countedTo_, to) counted.
    auto countTo = [&](std::size_t to) {
      if (to <= countedTo_) return;
      const std::size_t from = countedTo_ > base ? countedTo_ - base : 0;
      const std::size_t upTo = to - base;  // at most kBlock
      const std::uint64_t span =
          (upTo >= kBlock ? ~std::uint64_t{0} : ((std::uint64_t{1} << upTo) - 1)) & (~std::uint64_t{0} << from);
      countedLine_ += static_cast<std::size_t>(std::popcount(lfs & span));
      countedTo_ = to;
    };
    const std::uint64_t ahead = events & (~std::uint64_t{0} << (pos - base));
    if (ahead == 0) {
      countTo(std::min(base + kBlock, size));
      pos = base + kBlock;
      continue;
    }
    const std::size_t at = base + static_cast<std::size_t>(std::countr_zero(ahead));
    if (at >= size) {
      pos = size;
      break;
    }
    countTo(at);
    const unsigned char c = p[at];
    const unsigned char next = at + 1 < size ? p[at + 1] : 0;
    auto lineStart = [&](std::size_t i) {
      while (i > 0 && p[i - 1] != '\n') --i;
      return i;
    };
    // The LF that ends the line `at` is in, from this block's LFs where it is among them.
    auto lineEnd = [&]() -> std::size_t {
      const std::uint64_t lfAhead = lfs & (~std::uint64_t{0} << (at - base));
      if (lfAhead) return base + static_cast<std::size_t>(std::countr_zero(lfAhead));
      // Most lines end within a few bytes of the next block: look there before calling memchr.
      const std::size_t near = std::min(size, base + 2 * kBlock);
#if defined(__x86_64__) || defined(__i386__)
      if constexpr (kAvx2) {
        if (near == base + 2 * kBlock) {
          if (const std::uint64_t next = LfBitsAvx2(p + base + kBlock))
            return base + kBlock + static_cast<std::size_t>(std::countr_zero(next));
          if (near == size) return size;
          const void* hit = std::memchr(p + near, '\n', size - near);
          return hit ? static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - p) : size;
        }
      }
#endif
      for (std::size_t i = base + kBlock; i < near; ++i)
        if (p[i] == '\n') return i;
      if (near == size) return size;
      const void* hit = std::memchr(p + near, '\n', size - near);
      return hit ? static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - p) : size;
    };
    if (c == '-') {
      pos = at + 1;
      if (next == '-') {
        // A comment to the line's end: on to the next line.
        const std::size_t lf = lineEnd();
        if (lf < size) {
          countedLine_ += 1;
          countedTo_ = lf + 1;
          pos = lf + 1;
          tryPlain = true;
        } else {
          pos = size;
        }
      }
    } else if (c == '/') {
      if (next != '*') {
        pos = at + 1;
      } else {
        // A comment closed on its own line (by a */ after the /*, not the / of "/*/") is one
        // for both; anything else is read line by line.
        const std::size_t lf = lineEnd();
        std::size_t close = at + 3;
        while (close < lf && !(p[close] == '/' && p[close - 1] == '*')) {
          const void* hit = std::memchr(p + close + 1, '/', lf - close - 1);
          close = hit ? static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - p) : lf;
        }
        pos = close < lf ? close + 1 : ReadLine(p, lineStart(at), size, lf);
      }
    } else if (c == '\'' || c == '"' || c == '[') {
      std::size_t closedAt = kUnknown;
      // A literal that closes on its line with nothing in it the runner would change or read
      // as a comment's edge is sent alike by both.
      if (c == '\'') {
        // Most close in the block with nothing in between but plain bytes: found from its masks.
        // Anything else (no closing quote in the block or only at its end, a line end, a tab or
        // no-break space, a / " or [ before it) is read byte by byte below.
        const BlockMasks& m = cur;
        const unsigned k = static_cast<unsigned>(at - base);
        const std::uint64_t after = k == kBlock - 1 ? 0 : ~std::uint64_t{0} << (k + 1);
        std::uint64_t quotes = m.quote & after;
        while (quotes) {
          const unsigned q = static_cast<unsigned>(std::countr_zero(quotes));
          if (q == kBlock - 1) break;
          if ((quotes >> (q + 1)) & 1) {  // '' stays in the literal
            quotes &= ~(std::uint64_t{3} << q);
            continue;
          }
          if (((m.lf | m.tab | m.hard) & after & ((std::uint64_t{1} << q) - 1)) == 0) closedAt = base + q;
          break;
        }
      }
      const unsigned char close = c == '[' ? ']' : c;
      std::size_t i = closedAt != kUnknown ? closedAt : at + 1;
      bool plain = true;
      for (; closedAt == kUnknown && i < size; ++i) {
#if defined(__x86_64__) || defined(__i386__)
        if constexpr (kAvx2) {
          // On to the next byte below that does anything, 32 at a time.
          if (i + 32 <= size) {
            const std::uint32_t stops = LiteralStopsAvx2(p + i, close);
            if (stops == 0) {
              i += 31;
              continue;
            }
            i += static_cast<std::size_t>(std::countr_zero(stops));
          }
        }
#endif
        const unsigned char b = p[i];
        if (b == close) {
          if (i + 1 < size && p[i + 1] == close) {
            ++i;
            continue;
          }
          break;
        }
        if (b == '\n' || b == '\t' || b == 0xA0 ||
            (b == '/' && ((i + 1 < size && p[i + 1] == '*') || p[i - 1] == '*'))) {
          plain = false;
          break;
        }
      }
      if (i >= size) plain = false;
      pos = plain ? i + 1 : ReadLine(p, lineStart(at), size, lineEnd());
    } else {
      // A G: a GO line when only blanks stand before it on its line.
      std::size_t s = at;
      while (s > 0 && (p[s - 1] == ' ' || p[s - 1] == '\t' || p[s - 1] == 0xA0)) --s;
      if ((s != 0 && p[s - 1] != '\n') || (next | 0x20) != 'o') {
        pos = at + 1;
      } else {
        const unsigned char third = at + 2 < size ? p[at + 2] : 0;
        if ((third >= 'A' && third <= 'Z') || (third >= 'a' && third <= 'z') || third == '_') {
          pos = at + 2;  // GOTO, GOSUB...: no GO line for either
        } else {
          // GO with nothing after it but blanks, a ";" or a -- comment, no no-break space before
          // it: a GO line that ends the batch once for both.
          const std::size_t lf = lineEnd();
          const std::size_t textEnd = lf > at + 2 && p[lf - 1] == '\r' ? lf - 1 : lf;
          auto blanks = [&](std::size_t i) {
            while (i < textEnd && (p[i] == ' ' || p[i] == '\t')) ++i;
            return i;
          };
          std::size_t i = blanks(at + 2);
          if (i < textEnd && p[i] == ';' && i == at + 2) i = blanks(i + 1);
          const bool comment = i + 1 < textEnd && p[i] == '-' && p[i + 1] == '-';
          bool plainGo = (i == textEnd || comment) && lf < size;
          for (std::size_t b = s; plainGo && b < at; ++b) plainGo = p[b] != 0xA0;
          if (plainGo) {
            countedLine_ += 1;
            countedTo_ = lf + 1;
            pos = lf + 1;
          } else {
            pos = ReadLine(p, s, size, lf);
          }
        }
      }
    }
    if (pos < base || pos >= base + kBlock) blockAt = static_cast<std::size_t>(-1);
  }
  pieceLine_ = LineAt(p, size);
}

void SqlcmdComparison::Add(const char* bytes, std::size_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t at = 0;
  if (!carry_.empty()) {
    const void* lf = std::memchr(p, '\n', size);
    if (!lf) {
      carry_.append(bytes, size);
      return;
    }
    const std::size_t end = static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - p) + 1;
    carry_.append(bytes, end);
    Lines(reinterpret_cast<const unsigned char*>(carry_.data()), carry_.size());
    carry_.clear();
    at = end;
  }
  // The chunk's complete lines are read in place; the rest waits for the next chunk.
  std::size_t last = size;
  while (last > at && p[last - 1] != '\n') --last;
  if (last > at) Lines(p + at, last - at);
  carry_.assign(bytes + last, size - last);
}

std::vector<ScriptFinding> SqlcmdComparison::Finish() {
  if (!carry_.empty()) {
    Lines(reinterpret_cast<const unsigned char*>(carry_.data()), carry_.size());
    carry_.clear();
  }
  std::vector<ScriptFinding> out = std::move(findings_);
  if (unlisted_ > 0)
    out.push_back({out.back().line, fmt::format("{} more places like those above, after this line, where the module "
                                                "runs something else than sqlcmd (not listed one by one)",
                                                unlisted_)});
  findings_.clear();
  unlisted_ = 0;
  return out;
}

}  // namespace xemy::app
