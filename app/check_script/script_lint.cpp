#include "app/check_script/script_lint.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace xemy::app {

namespace {

// A block is the 64 bytes whose classes fit in one uint64_t, with bit i for byte i; the fast paths
// take two blocks, 128 bytes, at a time.
constexpr std::size_t kBlock = 64;
// Marks a LineMarks position that has not been seen on the line.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

bool IsLeadingSpace(unsigned char c) { return c == ' ' || c == '\t' || c == 0xA0; }  // 0xA0: no-break space

// Bits 0 .. i-1.
std::uint64_t Below(unsigned i) { return (std::uint64_t{1} << i) - 1; }

// The first CR or LF at or after `from`, else `size`.
std::size_t FindBreak(const unsigned char* p, std::size_t from, std::size_t size) {
  // Looking for the LF first lets the CR search stop at it. In "ab\ncd\r", searching from 0 finds
  // the LF at 2, and the CR at 5 is never looked at.
  if (from >= size) return size;
  const void* lf = std::memchr(p + from, '\n', size - from);
  const std::size_t end = lf ? static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - p) : size;
  const void* cr = std::memchr(p + from, '\r', end - from);
  return cr ? static_cast<std::size_t>(static_cast<const unsigned char*>(cr) - p) : end;
}

// The first byte after the last CR or LF before `at`, else 0.
std::size_t LineStart(const unsigned char* p, std::size_t at) {
  while (at > 0 && p[at - 1] != '\r' && p[at - 1] != '\n') --at;
  return at;
}

using detail::ByteClasses;
using detail::CommentBytes;

// The classifiers are internal, so that they are compiled into the scan.
ByteClasses ClassesBytewise(const unsigned char* block, bool high) {
  // rare gathers what the plain path cannot just count: control bytes other than tab (CR and LF
  // have their own masks), DEL, every '/' so that comment pairs get a look, and, with high, the
  // bytes from 0x80 up.
  ByteClasses m;
  for (unsigned i = 0; i < kBlock; ++i) {
    const unsigned char c = block[i];
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (c == '\r') m.cr |= bit;
    else if (c == '\n') m.lf |= bit;
    else if ((c < 0x20 && c != '\t') || c == 0x7F || c == '/' || (high && c >= 0x80)) m.rare |= bit;
  }
  return m;
}

CommentBytes CommentBytesBytewise(const unsigned char* block) {
  // A byte sets a bit in each mask it matches; breaks takes CR and LF alike, because an editor
  // line ends at either.
  CommentBytes m;
  for (unsigned i = 0; i < kBlock; ++i) {
    const unsigned char c = block[i];
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (c == '-') m.dash |= bit;
    if (c == '*') m.star |= bit;
    if (c == '/') m.slash |= bit;
    if (c == '\r' || c == '\n') m.breaks |= bit;
  }
  return m;
}

// Plain text from `from` on, 128 bytes at a time: nothing rare, every CR followed by its LF and
// every LF after its CR (each 128 bytes are looked at with the byte after them, not the one
// before). Returns where the plain text stops or fewer than 129 bytes are left; `lfs` gets the
// number of LFs before that.
template <ByteClasses (*Of)(const unsigned char*, bool)>
std::size_t PlainBy(const unsigned char* p, std::size_t from, std::size_t size, bool high, std::size_t& lfs) {
  const std::uint64_t top = std::uint64_t{1} << 63;
  std::size_t at = from;
  // The loop runs only while more than 128 bytes are left, which keeps p[at + 128] inside the
  // buffer for the last check.
  for (; size - at > 2 * kBlock; at += 2 * kBlock) {
    const ByteClasses a = Of(p + at, high), b = Of(p + at + kBlock, high);
    if (a.rare | b.rare) break;
    // A CR at bit i must meet an LF at bit i + 1 of the same block. Bit 0 is masked out: for b it
    // pairs with a's top byte, checked on the next line, and for a it pairs with the byte before
    // the window, which the caller checks.
    if ((((a.cr << 1) ^ a.lf) & ~std::uint64_t{1}) | (((b.cr << 1) ^ b.lf) & ~std::uint64_t{1})) break;
    // The shift drops each block's top CR, so that CR is paired here: a's with b's first byte, and
    // b's with the byte after the window. For example, a CR at at + 127 needs an LF at at + 128.
    if (((a.cr & top) != 0) != ((b.lf & 1) != 0) || ((b.cr & top) != 0) != (p[at + 2 * kBlock] == '\n')) break;
    // Only a window found plain adds its LFs, so lfs counts exactly the bytes before the returned
    // position.
    lfs += static_cast<std::size_t>(std::popcount(a.lf) + std::popcount(b.lf));
  }
  return at;
}

#if defined(__x86_64__) || defined(__i386__)

// movemask gives one bit per byte of the 16; shifting by 16k puts those bits at the bytes' places
// in the 64-bit mask.
std::uint64_t Bits16(__m128i isIt, unsigned k) {
  return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(isIt))} << (16 * k);
}

ByteClasses ClassesSse2(const unsigned char* block, bool high) {
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), tab = _mm_set1_epi8('\t');
  const __m128i slash = _mm_set1_epi8('/'), del = _mm_set1_epi8(0x7F), space = _mm_set1_epi8(0x20);
  const __m128i below = _mm_set1_epi8(0x1F);
  ByteClasses m;
  for (unsigned k = 0; k < kBlock / 16; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
    const __m128i isCr = _mm_cmpeq_epi8(v, cr), isLf = _mm_cmpeq_epi8(v, lf);
    // Signed, below 0x20 are 0x00-0x1F and 0x80-0xFF alike; unsigned, 0x00-0x1F only.
    const __m128i low = high ? _mm_cmplt_epi8(v, space) : _mm_cmpeq_epi8(_mm_min_epu8(v, below), v);
    const __m128i plain = _mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_or_si128(isCr, isLf));
    // A byte is rare if it is a control byte other than tab, CR or LF, or DEL, or '/'. With high,
    // the signed compare has already made every byte from 0x80 up a control byte.
    const __m128i rare =
        _mm_or_si128(_mm_andnot_si128(plain, low), _mm_or_si128(_mm_cmpeq_epi8(v, del), _mm_cmpeq_epi8(v, slash)));
    m.cr |= Bits16(isCr, k);
    m.lf |= Bits16(isLf, k);
    m.rare |= Bits16(rare, k);
  }
  return m;
}

CommentBytes CommentBytesSse2(const unsigned char* block) {
  CommentBytes m;
  for (unsigned k = 0; k < kBlock / 16; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
    m.dash |= Bits16(_mm_cmpeq_epi8(v, _mm_set1_epi8('-')), k);
    m.star |= Bits16(_mm_cmpeq_epi8(v, _mm_set1_epi8('*')), k);
    m.slash |= Bits16(_mm_cmpeq_epi8(v, _mm_set1_epi8('/')), k);
    m.breaks |= Bits16(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))), k);
  }
  return m;
}

// The AVX2 ones run only where the processor has AVX2 (HasAvx2).
[[gnu::target("avx2,popcnt")]] std::uint64_t Bits32(__m256i isIt, unsigned k) {
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(isIt))} << (32 * k);
}

[[gnu::target("avx2,popcnt")]] ByteClasses ClassesAvx2(const unsigned char* block, bool high) {
  const __m256i cr = _mm256_set1_epi8('\r'), lf = _mm256_set1_epi8('\n'), tab = _mm256_set1_epi8('\t');
  const __m256i slash = _mm256_set1_epi8('/'), del = _mm256_set1_epi8(0x7F), space = _mm256_set1_epi8(0x20);
  const __m256i below = _mm256_set1_epi8(0x1F);
  ByteClasses m;
  for (unsigned k = 0; k < kBlock / 32; ++k) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * k));
    const __m256i isCr = _mm256_cmpeq_epi8(v, cr), isLf = _mm256_cmpeq_epi8(v, lf);
    // cmpgt(space, v) is v < 0x20 as signed bytes, so with high it also takes in 0x80-0xFF, as in
    // the SSE2 version.
    const __m256i low = high ? _mm256_cmpgt_epi8(space, v) : _mm256_cmpeq_epi8(_mm256_min_epu8(v, below), v);
    const __m256i plain = _mm256_or_si256(_mm256_cmpeq_epi8(v, tab), _mm256_or_si256(isCr, isLf));
    const __m256i rare = _mm256_or_si256(_mm256_andnot_si256(plain, low),
                                         _mm256_or_si256(_mm256_cmpeq_epi8(v, del), _mm256_cmpeq_epi8(v, slash)));
    m.cr |= Bits32(isCr, k);
    m.lf |= Bits32(isLf, k);
    m.rare |= Bits32(rare, k);
  }
  return m;
}

[[gnu::target("avx2,popcnt")]] CommentBytes CommentBytesAvx2(const unsigned char* block) {
  CommentBytes m;
  for (unsigned k = 0; k < kBlock / 32; ++k) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * k));
    m.dash |= Bits32(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('-')), k);
    m.star |= Bits32(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('*')), k);
    m.slash |= Bits32(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('/')), k);
    m.breaks |= Bits32(
        _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))), k);
  }
  return m;
}

// PlainBy with AVX2. CR and LF are paired by comparing each byte with the next one's; the rare
// bytes are found by a table per half byte (both must give a class bit): 1, below 0x10 but
// tab, LF and CR; 2, 0x10-0x1F; 4, 0x2F and 0x7F. The low table gives 0 for bytes >= 0x80,
// which `high` adds by their top bit. Its own loop, so that its constants stay in registers.
template <bool kHigh>
[[gnu::target("avx2,popcnt"), gnu::noinline]] std::size_t PlainAvx2(const unsigned char* p, std::size_t from,
                                                                    std::size_t size, std::size_t& lfs) {
  const __m256i lowTable = _mm256_setr_epi8(3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 3, 3, 2, 3, 7,  //
                                            3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 3, 3, 2, 3, 7);
  const __m256i highTable = _mm256_setr_epi8(1, 2, 4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                             1, 2, 4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0F), cr = _mm256_set1_epi8('\r'), lf = _mm256_set1_epi8('\n');
  const __m256i top = _mm256_set1_epi8(static_cast<char>(0x80)), flags = _mm256_set1_epi8(static_cast<char>(0x87));
  const __m256i zero = _mm256_setzero_si256();
  __m256i counts = zero;  // LFs per byte lane, negated, at most 4 a window
  std::size_t total = 0;
  unsigned windows = 0;
  std::size_t at = from;
  for (; size - at > 2 * kBlock; at += 2 * kBlock) {
    __m256i any = zero, lfs4 = zero;
    for (unsigned k = 0; k < 4; ++k) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at + 32 * k));
      // next is the same 32 bytes one byte on, so each byte is compared with the one after it; the
      // window's last load reads p[at + 128], which the loop bound keeps inside the buffer.
      const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at + 32 * k + 1));
      const __m256i lfNext = _mm256_cmpeq_epi8(next, lf);
      // All ones where a CR has no LF after it, or where the next byte is an LF with no CR before
      // it. The window's own first byte is never tested as an LF here; the caller has checked it.
      const __m256i unpaired = _mm256_xor_si256(_mm256_cmpeq_epi8(v, cr), lfNext);
      const __m256i cls = _mm256_and_si256(_mm256_shuffle_epi8(lowTable, v),
                                           _mm256_shuffle_epi8(highTable, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
      // A byte from 0x80 up adds its top bit only for kHigh; the table class is 0 for such a byte
      // in either case.
      any = _mm256_or_si256(any, _mm256_or_si256(unpaired, kHigh ? _mm256_or_si256(cls, _mm256_and_si256(v, top)) : cls));
      // A match is -1 in its byte, so lfs4 and then counts go down by one for each LF.
      lfs4 = _mm256_add_epi8(lfs4, lfNext);
    }
    // flags keeps the top bit and the class bits 1, 2 and 4, so only those are tested; an unpaired
    // byte is all ones and is caught as well.
    if (!_mm256_testz_si256(any, flags)) break;
    counts = _mm256_add_epi8(counts, lfs4);
    if (++windows == 60) {  // before a lane could pass 255
      // Subtracting from zero turns the counts positive, and sad_epu8 against zero sums each group
      // of 8 bytes into a 64-bit lane; the four lanes together give the sum.
      const __m256i sums = _mm256_sad_epu8(_mm256_sub_epi8(zero, counts), zero);
      total += static_cast<std::size_t>(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                                        _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
      counts = zero;
      windows = 0;
    }
  }
  // The count covered bytes from + 1 to at, so the line below shifts it to from to at - 1. With
  // from 0 and one window, an LF at byte 128 is taken out and one at byte 0 is put in.
  const __m256i sums = _mm256_sad_epu8(_mm256_sub_epi8(zero, counts), zero);
  total += static_cast<std::size_t>(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                                    _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
  // Those were the LFs one byte on.
  if (at != from) lfs += total + (p[from] == '\n') - (p[at] == '\n');
  return at;
}

[[gnu::target("avx2,popcnt")]] std::size_t PlainAvx2(const unsigned char* p, std::size_t from, std::size_t size,
                                                     bool high, std::size_t& lfs) {
  // Choosing kHigh once here keeps that test out of the loop.
  return high ? PlainAvx2<true>(p, from, size, lfs) : PlainAvx2<false>(p, from, size, lfs);
}

#else

// Off x86, the SSE2 and AVX2 names fall back to the bytewise classifiers, so every LintScan value
// still works.
ByteClasses ClassesSse2(const unsigned char* block, bool high) { return ClassesBytewise(block, high); }
ByteClasses ClassesAvx2(const unsigned char* block, bool high) { return ClassesBytewise(block, high); }
CommentBytes CommentBytesSse2(const unsigned char* block) { return CommentBytesBytewise(block); }
CommentBytes CommentBytesAvx2(const unsigned char* block) { return CommentBytesBytewise(block); }

#endif

#if defined(__x86_64__) || defined(__i386__)
#else
std::size_t PlainAvx2(const unsigned char* p, std::size_t from, std::size_t size, bool high, std::size_t& lfs) {
  return PlainBy<ClassesBytewise>(p, from, size, high, lfs);
}
#endif

// Each of these structs bundles the three operations Scan needs for one way of classifying, so
// Scan<Classes> is compiled once for each way.
struct BytewiseClasses {
  static std::size_t Plain(const unsigned char* p, std::size_t from, std::size_t size, bool high, std::size_t& lfs) {
    return PlainBy<ClassesBytewise>(p, from, size, high, lfs);
  }
  static ByteClasses Of(const unsigned char* block, bool high) { return ClassesBytewise(block, high); }
  static CommentBytes Comment(const unsigned char* block) { return CommentBytesBytewise(block); }
};
struct Sse2Classes {
  static std::size_t Plain(const unsigned char* p, std::size_t from, std::size_t size, bool high, std::size_t& lfs) {
    return PlainBy<ClassesSse2>(p, from, size, high, lfs);
  }
  static ByteClasses Of(const unsigned char* block, bool high) { return ClassesSse2(block, high); }
  static CommentBytes Comment(const unsigned char* block) { return CommentBytesSse2(block); }
};
struct Avx2Classes {
  static std::size_t Plain(const unsigned char* p, std::size_t from, std::size_t size, bool high, std::size_t& lfs) {
    return PlainAvx2(p, from, size, high, lfs);
  }
  static ByteClasses Of(const unsigned char* block, bool high) { return ClassesAvx2(block, high); }
  static CommentBytes Comment(const unsigned char* block) { return CommentBytesAvx2(block); }
};

bool HasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  // The answer is worked out on the first call and kept. Without AVX2, kBest uses SSE2.
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  return has;
#else
  return false;
#endif
}

}  // namespace

namespace detail {

// These choose the way for one call, as the constructor does: bytewise for kBytewise, AVX2 for
// kBest where the processor has it, and SSE2 otherwise.
ByteClasses Classify(LintScan scan, const unsigned char* block, bool high) {
  if (scan == LintScan::kBytewise) return ClassesBytewise(block, high);
  if (scan == LintScan::kBest && HasAvx2()) return ClassesAvx2(block, high);
  return ClassesSse2(block, high);
}

std::size_t Plain(LintScan scan, const unsigned char* p, std::size_t from, std::size_t size, bool high,
                  std::size_t& lfs) {
  if (scan == LintScan::kBytewise) return PlainBy<ClassesBytewise>(p, from, size, high, lfs);
  if (scan == LintScan::kBest && HasAvx2()) return PlainAvx2(p, from, size, high, lfs);
  return PlainBy<ClassesSse2>(p, from, size, high, lfs);
}

CommentBytes ClassifyComment(LintScan scan, const unsigned char* block) {
  if (scan == LintScan::kBytewise) return CommentBytesBytewise(block);
  if (scan == LintScan::kBest && HasAvx2()) return CommentBytesAvx2(block);
  return CommentBytesSse2(block);
}

}  // namespace detail

// The way is fixed here, so each Add costs only one indirect call for its whole chunk.
ScriptLint::ScriptLint(LintScan scan) {
  switch (scan) {
    case LintScan::kBest:
      scan_ = HasAvx2() ? &ScriptLint::ScanAvx2 : &ScriptLint::ScanSse2;
      break;
    case LintScan::kSse2:
      scan_ = &ScriptLint::ScanSse2;
      break;
    case LintScan::kBytewise:
      scan_ = &ScriptLint::ScanBytewise;
      break;
  }
}

[[gnu::noinline]] void ScriptLint::LineMarks::Feed(const unsigned char* text, std::size_t size) {
  if (size == 0) return;
  // textStart is set by the first piece that holds a non-blank byte, and it is counted from the
  // line's start across all pieces.
  if (textStart == kNone) {
    std::size_t i = 0;
    while (i < size && IsLeadingSpace(text[i])) ++i;
    if (i < size) textStart = length + i;
  }
  // A pair split between this piece and the one before.
  if (last == '-' && text[0] == '-' && dashAt == kNone) dashAt = length - 1;
  if (last == '/' && text[0] == '*' && openAt == kNone) openAt = length - 1;
  if (last == '*' && text[0] == '/') lastClose = length - 1;

  // Only the first "--" is wanted. The search stops a byte short so that text[k + 1] stays in the
  // piece; a dash in the last byte is paired with the next piece through last.
  for (std::size_t k = 0; dashAt == kNone && k + 1 < size;) {
    const void* hit = std::memchr(text + k, '-', size - 1 - k);
    if (!hit) break;
    k = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - text);
    if (text[k + 1] == '-') dashAt = length + k;
    k += 2;
  }
  for (std::size_t k = 0; k < size; ++k) {
    const void* hit = std::memchr(text + k, '/', size - k);
    if (!hit) break;
    k = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - text);
    if (k + 1 < size && text[k + 1] == '*' && openAt == kNone) openAt = length + k;
    if (k > 0 && text[k - 1] == '*') lastClose = length + k - 1;
  }
  // last and length let the next piece of the same line pair its first byte and place its marks.
  last = text[size - 1];
  length += size;
}

[[gnu::noinline]] void ScriptLint::EndCommentLine(const LineMarks& l, std::size_t line) {
  // A "--" line (its text starts with two dashes) never opens or closes a comment.
  if (l.textStart != kNone && l.dashAt == l.textStart) return;
  if (facts_.inComment) {
    if (l.lastClose != kNone) facts_.inComment = false;
  } else if (l.openAt != kNone && (l.dashAt == kNone || l.dashAt > l.openAt) &&
             !(l.lastClose != kNone && l.lastClose > l.openAt)) {
    facts_.inComment = true;
    facts_.commentLine = line;
  }
}

[[gnu::noinline]] std::size_t ScriptLint::JudgeLine(const unsigned char* p, std::size_t start, std::size_t at,
                                                    std::size_t size, std::size_t line) {
  // carry_ holds what came of the line before this chunk, if anything.
  const std::size_t end = FindBreak(p, at, size);
  // The line so far goes into carry_. Only when its break lies in this chunk is the line judged
  // and carry_ cleared; otherwise it waits for the next chunk. The return is the break, or size if
  // the line runs on.
  carry_.Feed(p + start, end - start);
  if (end < size) {
    EndCommentLine(carry_, line);
    carry_ = {};
  }
  return end;
}

[[gnu::noinline]] std::size_t ScriptLint::Utf8Run(const unsigned char* p, std::size_t from, std::size_t size) {
  // utf8Pending_ is the number of continuation bytes still owed, and it may carry over from the
  // last chunk.
  std::size_t j = from;
  for (; j < size; ++j) {
    const unsigned char c = p[j];
    if (c == '\r' || c == '\n') {  // passed over, even inside a sequence
      if (utf8Pending_ == 0) break;
      continue;
    }
    if (utf8Pending_ > 0 && (c & 0xC0) == 0x80) {
      --utf8Pending_;
      continue;
    }
    // A lead byte or an ASCII byte where a continuation was owed means the text is not UTF-8.
    if (utf8Pending_ > 0) facts_.utf8Valid = false;
    utf8Pending_ = 0;
    // An ASCII byte with nothing owed ends the run, and the caller's rare bits take over from
    // there.
    if (c < 0x80) break;
    // C2-DF owe one continuation byte, E0-EF two and F0-F4 three; any other byte from 0x80 up
    // cannot start a sequence.
    if (c >= 0xC2 && c <= 0xDF) utf8Pending_ = 1;
    else if ((c & 0xF0) == 0xE0) utf8Pending_ = 2;
    else if (c >= 0xF0 && c <= 0xF4) utf8Pending_ = 3;
    else facts_.utf8Valid = false;
  }
  // Returns where the run stopped, or size; the caller skips any high byte before that point.
  return j;
}

void ScriptLint::Add(const char* bytes, std::size_t size) {
  // Empty chunks are skipped, so every Scan sees at least one byte, which BeginChunk's read of
  // p[0] needs.
  if (size == 0) return;
  (this->*scan_)(reinterpret_cast<const unsigned char*>(bytes), size);
}

// Each way compiled on its own, the AVX2 one with the instructions it may use; everything it
// calls but the rare cases (noinline) is compiled into it.
#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2,popcnt"), gnu::flatten]] void ScriptLint::ScanAvx2(const unsigned char* p, std::size_t size) {
  Scan<Avx2Classes>(p, size);
}
#else
void ScriptLint::ScanAvx2(const unsigned char* p, std::size_t size) { Scan<BytewiseClasses>(p, size); }
#endif
void ScriptLint::ScanSse2(const unsigned char* p, std::size_t size) { Scan<Sse2Classes>(p, size); }
void ScriptLint::ScanBytewise(const unsigned char* p, std::size_t size) { Scan<BytewiseClasses>(p, size); }

// A "/*" or "*/" at `at` that may decide its line. The line is judged from the bytes 64 either
// side, or by JudgeLine where it reaches further.
template <class Classes>
std::size_t ScriptLint::JudgeAt(const unsigned char* p, std::size_t at, std::size_t size, std::size_t line) {
  // The fast path needs 64 bytes on each side of at within this chunk and a break in each block,
  // so that the whole line lies in the two blocks.
  if (at >= kBlock && size - at >= kBlock) {
    const CommentBytes before = Classes::Comment(p + at - kBlock), after = Classes::Comment(p + at);
    if (before.breaks && after.breaks) {
      // before covers at - 64 to at - 1. For example, with the last break at at - 4 (bit 60),
      // countl_zero gives 3 and the line starts at at - 3.
      const auto fromBit = static_cast<unsigned>(std::countl_zero(before.breaks));  // the line starts at - fromBit
      // Bit 0 of after is the '/' itself, so endBit is the distance from at to the line's break.
      const auto endBit = static_cast<unsigned>(std::countr_zero(after.breaks));
      if (facts_.inComment) {
        // The "*/" ends it, unless the line is a "--" line.
        std::size_t text = at - fromBit;
        while (IsLeadingSpace(p[text])) ++text;
        if (!(p[text] == '-' && p[text + 1] == '-')) facts_.inComment = false;
      } else {
        // The line's first "/*": it opens a comment unless a "--" comes before it or a "*/" after.
        const std::uint64_t inLine = fromBit == 0 ? 0 : ~Below(kBlock - fromBit);
        const std::uint64_t dashes = before.dash & (before.dash >> 1) & inLine;
        const std::uint64_t closes = after.star & (after.slash >> 1) & Below(endBit);
        if (!dashes && !closes) {
          facts_.inComment = true;
          facts_.commentLine = line;
        }
      }
      // Returning the break as commentDone makes NoteRare skip every other '/' on this line, so
      // only the line's first pair judges it.
      return at + endBit;
    }
  }
  // Otherwise the line is read whole from its start in this chunk. A line begun in the last chunk
  // was already judged in BeginChunk, whose commentDone lies past it.
  return JudgeLine(p, LineStart(p, at), at, size, line);
}

// The state of one chunk's scan: line is the line of the current block's first byte, and prevCr
// tells whether the byte before that block is a CR.
struct ScriptLint::Chunk {
  const unsigned char* p;
  std::size_t size;
  std::size_t line;
  bool prevCr;
  // Bytes before these were looked at already by the comment rule and the UTF-8 check.
  std::size_t commentDone = 0, utf8Done = 0;
  bool utf8 = true;  // while the text may be UTF-8, its bytes >= 0x80 need a look

  std::size_t LineAt(std::uint64_t ends, unsigned i) const {
    return line + static_cast<std::size_t>(std::popcount(ends & Below(i)));
  }
};

ScriptLint::Chunk ScriptLint::BeginChunk(const unsigned char* p, std::size_t size) {
  // Up to sizeof first bytes are kept, across chunks, for the BOM and UTF-16 tests; bytes counts
  // the whole script.
  for (std::size_t k = 0; facts_.bytes + k < sizeof facts_.first && k < size; ++k) facts_.first[facts_.bytes + k] = p[k];
  facts_.bytes += size;
  Chunk c{p, size, line_, pendingCr_};
  // A CR that ended the last chunk is settled by this chunk's first byte. Followed by an LF, it is
  // half a CR LF, whose LF the first block counts; otherwise it is a lone CR that ended its line.
  if (pendingCr_) {
    pendingCr_ = false;
    if (p[0] != '\n') {
      if (facts_.loneCrLine == 0) facts_.loneCrLine = c.line;
      ++c.line;
    }
  }
  // A UTF-8 sequence owed from the last chunk is finished first, so its continuation bytes here
  // are not taken as new leads.
  if (utf8Pending_ > 0 && facts_.utf8Valid) c.utf8Done = Utf8Run(p, 0, size);
  // A line begun in the last chunk is likewise ended and judged first, and commentDone keeps its
  // '/' bytes from being judged again.
  if (carry_.length > 0) c.commentDone = JudgeLine(p, 0, 0, size, c.line);
  c.utf8 = facts_.utf8Valid;
  return c;
}

std::uint64_t ScriptLint::NoteLineEnds(Chunk& c, const ByteClasses& m, std::size_t base, std::size_t len) {
  const std::uint64_t lastBit = std::uint64_t{1} << (len - 1);
  // m.lf >> 1 puts each LF under the byte before it, which pairs a CR there. The top bit has no
  // byte after it in this block, so it is decided below.
  std::uint64_t loneCr = m.cr & ~(m.lf >> 1);
  if (m.cr & lastBit) {
    // Whether this CR is alone is up to the next byte, perhaps in the next chunk.
    if (base + len < c.size) {
      // Inside the chunk the next byte decides. At the chunk's end the CR is left out of ends, and
      // the next chunk's first byte decides it through pendingCr_.
      if (c.p[base + len] == '\n') loneCr &= ~lastBit;
    } else {
      loneCr &= ~lastBit;
      pendingCr_ = true;
    }
  }
  // An LF is lone unless a CR stands before it: in the block, or, for bit 0, as the byte before
  // the block.
  const std::uint64_t loneLf = m.lf & ~((m.cr << 1) | std::uint64_t{c.prevCr});
  // Each LF ends a line (a CR LF at its LF), and so does each lone CR; a CR still waiting on the
  // next chunk is counted in BeginChunk or Finish.
  const std::uint64_t ends = m.lf | loneCr;
  if (loneLf && facts_.loneLfLine == 0)
    facts_.loneLfLine = c.LineAt(ends, static_cast<unsigned>(std::countr_zero(loneLf)));
  if (loneCr && facts_.loneCrLine == 0)
    facts_.loneCrLine = c.LineAt(ends, static_cast<unsigned>(std::countr_zero(loneCr)));
  return ends;
}

template <class Classes>
void ScriptLint::NoteRare(Chunk& c, std::uint64_t rare, std::size_t base, std::uint64_t ends) {
  const unsigned char* p = c.p;
  // Bits are taken lowest first, so the first NUL, control byte and non-ASCII byte are kept in
  // byte order.
  for (std::uint64_t events = rare; events;) {
    const auto i = static_cast<unsigned>(std::countr_zero(events));
    events &= events - 1;
    const std::size_t at = base + i;
    const unsigned char b = p[at];
    if (b == '/') {
      // Only a "*/" can end a comment and only a "/*" open one; a pair reaching into the
      // next chunk is judged with the line there.
      if (at < c.commentDone) continue;
      // Inside a comment only a '/' with a '*' before it matters, and outside only one with a '*'
      // after it; the at > 0 and at + 1 < size tests keep both reads inside the chunk.
      const bool pair = facts_.inComment ? at > 0 && p[at - 1] == '*' : at + 1 < c.size && p[at + 1] == '*';
      if (pair) c.commentDone = JudgeAt<Classes>(p, at, c.size, c.LineAt(ends, i));
    } else if (b >= 0x80) {
      // Once the text is known not to be UTF-8, the high bytes left in this block's mask are
      // skipped, as are those a run has already passed over.
      if (!c.utf8 || at < c.utf8Done) continue;
      if (facts_.utf8Line == 0) facts_.utf8Line = c.LineAt(ends, i);
      c.utf8Done = Utf8Run(p, at, c.size);
      c.utf8 = facts_.utf8Valid;
    } else if (b == 0) {
      // Every NUL is counted, but only the first one's line is kept.
      if (facts_.nulCount++ == 0) facts_.nulLine = c.LineAt(ends, i);
    } else if (b != '\f' && facts_.controlLine == 0) {
      // A form feed is not reported; of the other control bytes and DEL, only the first is.
      facts_.controlLine = c.LineAt(ends, i);
      facts_.control = b;
    }
  }
}

void ScriptLint::EndChunk(const Chunk& c) {
  line_ = c.line;
  // Unless the last line has been judged to the chunk's end, its bytes after the last break go
  // into carry_ for the next chunk or for Finish. A chunk that ends in a break feeds nothing.
  if (c.commentDone < c.size) {
    const std::size_t start = LineStart(c.p, c.size);
    carry_.Feed(c.p + start, c.size - start);
  }
}

template <class Classes>
void ScriptLint::Scan(const unsigned char* p, std::size_t size) {
  Chunk c = BeginChunk(p, size);
  for (std::size_t base = 0, len = 0; base < size; base += len) {
    // Most of a script is plain text in lines ending in CR LF: it is only counted, 128 bytes
    // at a time. The chunk's first block (the line end before it) and its last (the byte after
    // it) are looked at as any other block.
    if (base != 0 && (p[base] == '\n') == c.prevCr) {
      std::size_t lfs = 0;
      // Plain is tried only when the block's first byte is an LF exactly when a CR came before it,
      // because Plain does not check that pair itself. It may return base unchanged, and then the
      // block is read normally.
      const std::size_t plainEnd = Classes::Plain(p, base, size, c.utf8, lfs);
      if (plainEnd != base) {
        c.line += lfs;
        // Plain made sure that the byte at plainEnd is an LF exactly when the byte before it is a
        // CR, so this test gives prevCr for the next block.
        c.prevCr = p[plainEnd] == '\n';
        base = plainEnd;
      }
    }
    // A block is 64 bytes, or whatever is left. A shorter tail is padded in a copy, so the
    // classifiers always read 64 bytes.
    len = size - base < kBlock ? size - base : kBlock;
    ByteClasses m;
    if (len == kBlock) {
      m = Classes::Of(p + base, c.utf8);
    } else {
      unsigned char tail[kBlock];
      std::memcpy(tail, p + base, len);
      std::memset(tail + len, ' ', kBlock - len);  // spaces fall in no class
      m = Classes::Of(tail, c.utf8);
    }
    // The test below also sends a block to the slow path when its last bit is a CR, because that
    // CR's LF may lie in the next block or chunk; shifting in prevCr pairs bit 0's LF with the
    // byte before the block.
    const std::uint64_t lastBit = std::uint64_t{1} << (len - 1);
    // The common block: every CR followed by its LF, every LF after its CR, nothing rare.
    if (((((m.cr << 1) | std::uint64_t{c.prevCr}) ^ m.lf) | m.rare | (m.cr & lastBit)) == 0) {
      c.line += static_cast<std::size_t>(std::popcount(m.lf));
      c.prevCr = false;
      continue;
    }
    const std::uint64_t ends = NoteLineEnds(c, m, base, len);
    NoteRare<Classes>(c, m.rare, base, ends);
    // Counting ends rather than LFs makes a lone CR start a new line too.
    c.line += static_cast<std::size_t>(std::popcount(ends));
    c.prevCr = (m.cr & lastBit) != 0;
  }
  EndChunk(c);
}

std::vector<ScriptFinding> ScriptLint::Finish() {
  // A CR that ended the script had no LF after it, so it is a lone CR and ends the last line.
  if (pendingCr_) {
    if (facts_.loneCrLine == 0) facts_.loneCrLine = line_;
    pendingCr_ = false;
    ++line_;
  } else if (carry_.length > 0) {
    EndCommentLine(carry_, line_);
    carry_ = {};
    ++line_;
  }
  // A UTF-8 sequence still owed at the end means the text is not UTF-8.
  if (utf8Pending_ > 0) facts_.utf8Valid = false;
  facts_.lines = line_ - 1;
  return FindingsOf(facts_);
}

bool IsUtf16(const ScriptFacts& f) {
  const bool bomLe = f.bytes >= 2 && f.first[0] == 0xFF && f.first[1] == 0xFE;
  const bool bomBe = f.bytes >= 2 && f.first[0] == 0xFE && f.first[1] == 0xFF;
  // Without a BOM, a zero byte and a non-zero byte as the first two read as one UTF-16 ASCII
  // character, such as "A\0" little-endian or "\0A" big-endian.
  const bool bareUtf16 = f.bytes >= 2 && ((f.first[0] != 0 && f.first[1] == 0) || (f.first[0] == 0 && f.first[1] != 0));
  return bomLe || bomBe || bareUtf16;
}

std::vector<ScriptFinding> FindingsOf(const ScriptFacts& f) {
  std::vector<ScriptFinding> out;
  if (IsUtf16(f)) {
    // Every finding below would only follow from this one.
    out.push_back({1, "the script is UTF-16 text: the module reads scripts as Windows-1252 bytes, so every character "
                      "would carry a NUL byte, the owner check would find no CREATE line and the server would refuse "
                      "every statement (error 50508). Save it as Windows-1252."});
    return out;
  }
  // A UTF-8 BOM takes the place of the plain UTF-8 finding, so only one of the two is given.
  const bool utf8Bom = f.bytes >= 3 && f.first[0] == 0xEF && f.first[1] == 0xBB && f.first[2] == 0xBF;
  if (utf8Bom)
    out.push_back({1, "the script starts with a UTF-8 byte order mark: the module reads Windows-1252, so its first "
                      "statement would begin with the characters \"\xC3\xAF\xC2\xBB\xC2\xBF\" and fail, and every "
                      "umlaut would become two characters. Save it as Windows-1252."});
  else if (f.utf8Valid && f.utf8Line > 0)
    out.push_back({f.utf8Line, "the script is UTF-8 text (its first non-ASCII character is here): the module reads "
                               "Windows-1252, so every umlaut would become two characters (\"\xC3\xA4\" as "
                               "\"\xC3\x83\xC2\xA4\"). Save it as Windows-1252."});
  if (f.nulCount > 0)
    out.push_back({f.nulLine, fmt::format("the script holds a NUL byte ({} in all): the update server refuses a "
                                          "statement holding one (error 50508). Is it a binary file?",
                                          f.nulCount)});
  // A line of 0 means the fact was never seen, since each first line is set only while it is still
  // 0.
  if (f.controlLine > 0)
    out.push_back({f.controlLine, fmt::format("the script holds the control byte 0x{:02X}: the module would send it "
                                              "to the server inside a statement. Is it a binary file?",
                                              f.control)});
  if (f.loneLfLine > 0)
    out.push_back({f.loneLfLine, "this line ends in a lone LF, not CR LF: the module cuts lines at CR LF only, so it "
                                 "runs this line and the next together, and a GO among them ends no statement."});
  if (f.loneCrLine > 0)
    out.push_back({f.loneCrLine, "this line ends in a lone CR, not CR LF: the module cuts lines at CR LF only, so it "
                                 "runs this line and the next together, and a GO among them ends no statement."});
  if (f.inComment)
    out.push_back({f.commentLine, "a /* comment opens here and is never closed: the module drops every line from "
                                  "here to the end, so no statement there would run."});
  // Findings are put in line order; the sort is stable, so findings on the same line keep the
  // order in which they are pushed here.
  std::stable_sort(out.begin(), out.end(), [](const ScriptFinding& a, const ScriptFinding& b) { return a.line < b.line; });
  return out;
}

}  // namespace xemy::app
