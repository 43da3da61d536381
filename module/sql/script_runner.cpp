#include "module/sql/script_runner.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "module/sql/codepage.h"

#include "host/dbu_error.h"
#include "host/error_chain.h"

namespace xemy {
namespace {

constexpr std::string_view kClass = "CScriptRunner";
// Text of a runtime error the runner raises itself.
constexpr std::string_view kSubscriptText = "Index außerhalb des gültigen Bereichs";

// The no-break space: byte 160 in Windows-1252, the pair C2 A0 in UTF-8.
constexpr char kNbspCp1252 = '\xA0';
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

// Tab and no-break space become one space each, in place; returns the text's new length (the
// no-break space is two bytes in UTF-8). Neither reaches over a line end, and what comes of
// them is neither, so normalising a text normalises every line of it: scripts are normalised
// before they are cut, not line by line.
std::size_t Normalise(char* text, std::size_t size, ScriptEncoding encoding) {
  if (size == 0) return 0;  // text may then be null
  // Both loops are written so that compilers turn them into vector instructions.
  if (encoding == ScriptEncoding::kCp1252) {
    for (std::size_t i = 0; i < size; ++i) text[i] = text[i] == '\t' || text[i] == kNbspCp1252 ? ' ' : text[i];
    return size;
  }
  for (std::size_t i = 0; i < size; ++i) text[i] = text[i] == '\t' ? ' ' : text[i];

  // No-break spaces: each becomes one space and the text after it moves up a byte.
  char* const end = text + size;
  const char* in = static_cast<const char*>(std::memchr(text, kNbsp0, size));
  if (!in) return size;
  char* out = text + (in - text);
  while (in != end) {  // in is at a C2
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

// Where a line's text begins: after its spaces, tabs and no-break spaces, which Normalise
// makes spaces, so that a line is read alike before and after it. Every rule that looks at a
// line's start looks for one of '-', 'C' or 'G' there.
std::size_t SkipBlanks(std::string_view line, ScriptEncoding encoding) {
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || (c == kNbspCp1252 && encoding == ScriptEncoding::kCp1252)) {
      ++i;
    } else if (c == kNbsp0 && encoding == ScriptEncoding::kUtf8 && i + 1 < line.size() && line[i + 1] == kNbsp1) {
      i += 2;
    } else {
      break;
    }
  }
  return i;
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

// GO at `at`, where the line's text begins, in any case: alone (with any spaces after it) or
// followed by anything but a letter or underscore. Normalising changes no byte that is a
// letter, so the raw byte says the same. Every byte of a non-ASCII character is >= 0x80 (in
// UTF-8 and in Windows-1252 alike), so testing the byte after "GO" is testing the third
// character.
bool IsGoAt(std::string_view line, std::size_t at) {
  if (line.size() - at < 2 || AsciiUpper(line[at]) != 'G' || AsciiUpper(line[at + 1]) != 'O') return false;
  return line.size() - at == 2 || !IsAsciiLetterOrUnderscore(line[at + 2]);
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

std::string TrimSpaces(std::string_view s) { return std::string(Trim(s)); }

// What a split keeps of the statements.
enum class Keep {
  kNothing,  // the owner check only
  kCount,    // only whether the statement being built has a line, to count it
  kText,     // the statements' text
};

// A line as Normalise makes it, for the rules that read more than its first bytes. Text that is
// normalised already is read in place; otherwise the line is normalised into `scratch`.
std::string_view NormalisedLine(std::string_view line, bool normalised, ScriptEncoding encoding, std::string& scratch) {
  if (normalised) return line;
  scratch.assign(line);
  scratch.resize(Normalise(scratch.data(), scratch.size(), encoding));
  return scratch;
}

// The one place scripts are cut into statements, for the whole text and for pieces alike.
// Splits the lines of base[c.pos, size) that end in CR LF and, when atEnd, the line after
// them as the script's last line; without atEnd that line waits for the rest of the text.
// With Keep::kText, the lines kept are compacted in place into the statement [c.start, c.out)
// and every statement complete is passed to emit; with kCount a statement that has a line is
// passed as an empty view; with kNothing lines are only checked. Returns false when the owner
// check stops the script, its message then in msg.
// The text may be normalised (Normalise) or, when only counting, not: tabs and no-break spaces
// are then skipped as spaces, and the lines the owner check or the GO test read whole are
// normalised one by one into `scratch`. Most lines are settled by their first byte of text and
// whether they hold a '/'.
template <class Emit>
bool SplitLines(char* base, std::size_t size, bool atEnd, Keep keep, bool normalised, ScriptEncoding encoding,
                detail::SplitCursor& c, std::string& msg, std::string& scratch, Emit&& emit) {
  // Statements are compacted in place: the statement under construction is [start, out),
  // and out never passes the start of the line being read, because a kept line takes the
  // place of its own CR LF, and dropped lines leave gaps.
  const std::string_view script(base, size);
  std::size_t start = c.start;
  std::size_t out = c.out;
  std::size_t pos = c.pos;
  bool inComment = c.inComment;
  bool pending = c.pending;
  NextSlash slash(script);
  auto keepLine = [&](std::string_view line, bool crLf) {
    if (keep == Keep::kCount) {
      pending = true;
      return;
    }
    if (keep != Keep::kText) return;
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
  auto endStatement = [&] {
    if (keep == Keep::kText) {
      if (out != start) emit(std::string_view(base + start, out - start));
      start = out;
    } else if (keep == Keep::kCount) {
      if (pending) emit(std::string_view());
      pending = false;
    }
  };
  auto save = [&] {
    c.start = start;
    c.out = out;
    c.pos = pos;
    c.inComment = inComment;
    c.pending = pending;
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
    const std::string_view line(base + pos, lineEnd - pos);
    if (start == out) start = out = pos;  // nothing kept yet: the statement starts here

    // Zero-length lines are left out, and so are whole-line comments and every line a block
    // comment touches.
    bool kept = !line.empty();
    bool separator = false;
    const std::size_t lead = SkipBlanks(line, encoding);
    const char first = lead < line.size() ? AsciiUpper(line[lead]) : '\0';
    if (first == '-' && lead + 1 < line.size() && line[lead + 1] == '-') {
      // A "--" line hides a "/*", a "*/" or a GO in it, inside a block comment too.
      kept = false;
    } else if (inComment) {
      if (kept && slash.In(pos, lineEnd) && ClosesComment(line)) inComment = false;
      kept = false;
    } else if (kept) {
      if (first == 'C' && StartsWithUpper(line.substr(lead), "CREATE") &&
          !CheckCreateStatement(NormalisedLine(line, normalised, encoding, scratch), msg)) {
        save();
        return false;
      }
      if (slash.In(pos, lineEnd) && OpensComment(line)) {
        kept = false;
        inComment = true;
      } else {
        separator = first == 'G' && IsGoAt(line, lead);
      }
    }

    if (!separator && !last) {
      // The held line would be appended first thing on the next pass, whatever that line
      // is, so it can go in right away.
      if (kept) keepLine(line, true);
    } else {
      // The script's last line has no line end.
      if (!separator && kept) keepLine(line, false);
      endStatement();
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

}  // namespace

bool CScriptRunner::gbStart(std::string sContent, bool bNurPruefen, std::string& sOutErrMsg) {
  try {
    if (save_ && !collection_) collection_.emplace();
    if (sContent.empty()) return true;  // no lines at all

    // In collect mode the collection takes the text over at once, so that the statements
    // found before a stop or a raise stay valid; it lets go of it again if none came of it.
    struct ReleaseUnused {
      StatementCollection* collection;
      std::size_t countBefore;
      ~ReleaseUnused() {
        if (collection && collection->size() == countBefore) collection->buffers_.pop_back();
      }
    };
    if (save_) collection_->buffers_.push_back(std::move(sContent));
    std::string& text = save_ ? collection_->buffers_.back() : sContent;
    const ReleaseUnused release{save_ ? &*collection_ : nullptr, save_ ? collection_->size() : 0};

    text.resize(Normalise(text.data(), text.size(), ScriptEncoding::kUtf8));
    detail::SplitCursor cursor;
    std::string checkMsg;
    const Keep keep = save_ || !bNurPruefen ? Keep::kText : Keep::kNothing;
    std::string scratch;  // unused: the text is normalised
    const bool whole = SplitLines(text.data(), text.size(), true, keep, true, ScriptEncoding::kUtf8, cursor, checkMsg,
                                  scratch, [&](std::string_view statement) {
      if (!bNurPruefen) {
        if (!dbu_) throw ObjectMissingError(ModuleName());
        dbu_->gExecute(std::string(statement));
      }
      if (save_) collection_->Add(statement);
    });
    if (!whole) sOutErrMsg = checkMsg;
    return whole;
  } catch (...) {
    BS_gRaiseError("gbStart", kClass, "");
  }
}

// ---- ScriptStreamSplitter ------------------------------------------------------------------

char* ScriptStreamSplitter::MakeRoom(std::size_t more) {
  // Still needed: the statement being built and the line not yet split. The gap between
  // them (lines left out) and the lines split before the statement are let go.
  detail::SplitCursor& c = cursor_;
  char* const base = buffer_.get();
  const std::size_t statement = c.out - c.start;
  const std::size_t tail = filled_ - c.pos;
  const std::size_t tailNormalised = normalised_ - c.pos;
  const std::size_t need = statement + tail + more;
  if (need > capacity_) {
    // Fresh memory costs a page fault per page on first touch: grow rarely and by doubling.
    // The first size leaves room for statements carried over from one piece to the next.
    const std::size_t grown = capacity_ == 0 ? need + need / 4 : std::max(need, capacity_ * 2);
    auto bigger = std::make_unique_for_overwrite<char[]>(grown);
    if (statement) std::memcpy(bigger.get(), base + c.start, statement);
    if (tail) std::memcpy(bigger.get() + statement, base + c.pos, tail);
    buffer_ = std::move(bigger);
    capacity_ = grown;
  } else {
    if (statement && c.start != 0) std::memmove(base, base + c.start, statement);
    if (tail && c.pos != statement) std::memmove(base + statement, base + c.pos, tail);
  }
  c.start = 0;
  c.out = statement;
  c.pos = statement;
  filled_ = statement + tail;
  normalised_ = statement + tailNormalised;
  return buffer_.get() + filled_;
}

void ScriptStreamSplitter::NormaliseAdded(bool atEnd) {
  if (!sink_) {
    // Only counting: the split reads the raw bytes (SplitLines).
    normalised_ = filled_;
    return;
  }
  char* const base = buffer_.get();
  std::size_t upTo = filled_;
  // A no-break space in UTF-8 is two bytes: the second may come with the next piece.
  if (encoding_ == ScriptEncoding::kUtf8 && !atEnd && upTo > normalised_ && base[upTo - 1] == kNbsp0) --upTo;
  const std::size_t held = filled_ - upTo;
  const std::size_t length = Normalise(base + normalised_, upTo - normalised_, encoding_);
  if (held && length != upTo - normalised_) std::memmove(base + normalised_ + length, base + upTo, held);
  normalised_ += length;
  filled_ = normalised_ + held;
}

void ScriptStreamSplitter::Hand(std::string_view statement) {
  ++statements_;
  if (!sink_) return;
  if (encoding_ == ScriptEncoding::kUtf8) {
    sink_->Statement(statement);
    return;
  }
  const std::size_t room = statement.size() * kUtf8BytesPerCp1252Byte;
  if (room > textCapacity_) {
    textCapacity_ = std::max(room, textCapacity_ * 2);
    text_ = std::make_unique_for_overwrite<char[]>(textCapacity_);
  }
  sink_->Statement(std::string_view(text_.get(), Cp1252ToUtf8(statement, text_.get())));
}

bool ScriptStreamSplitter::Split(bool atEnd) {
  // Without a sink nothing of a statement is needed but whether it has a line, so its text is
  // neither normalised nor compacted.
  const bool text = sink_ != nullptr;
  const bool going = SplitLines(buffer_.get(), filled_, atEnd, text ? Keep::kText : Keep::kCount, text, encoding_,
                                cursor_, check_, line_, [&](std::string_view statement) { Hand(statement); });
  if (!going) {
    stopped_ = true;
    // The message's own words are ASCII: converting it converts the line it quotes.
    message_ = encoding_ == ScriptEncoding::kCp1252 ? Cp1252ToUtf8(check_) : check_;
  }
  return going;
}

bool ScriptStreamSplitter::Add(std::string_view piece) {
  if (stopped_) return false;
  if (piece.empty()) return true;
  std::memcpy(Room(piece.size()), piece.data(), piece.size());
  return Added(piece.size());
}

char* ScriptStreamSplitter::Room(std::size_t size) {
  room_ = size;
  return MakeRoom(size);
}

bool ScriptStreamSplitter::Added(std::size_t size) {
  if (size > room_) throw std::length_error("ScriptStreamSplitter: more bytes added than there was room for");
  room_ = 0;
  if (stopped_) return false;
  if (size == 0) return true;
  filled_ += size;
  NormaliseAdded(false);
  return Split(false);
}

bool ScriptStreamSplitter::Finish() {
  if (stopped_) return false;
  NormaliseAdded(true);
  return Split(true);
}

void ScriptStreamSplitter::Reset() {
  cursor_ = {};
  filled_ = 0;
  normalised_ = 0;
  statements_ = 0;
  stopped_ = false;
  message_.clear();
}

bool CScriptRunner::gbStartSingleScriptFromCollection(std::int32_t lStatementNumber, std::string& sOutErrMsg) {
  sOutErrMsg.clear();
  lastFailureNumber_.reset();
  if (!collection_) return false;
  if (lStatementNumber > 0 && static_cast<std::size_t>(lStatementNumber) > collection_->size()) return false;

  std::string_view statement;
  bool updateStatistics = false;
  try {
    if (lStatementNumber < 1)
      throw DBUError(kErrSubscriptOutOfRange, ModuleName(), std::string(kSubscriptText));
    statement = (*collection_)[static_cast<std::size_t>(lStatementNumber) - 1];
    updateStatistics = ContainsUpper(statement, "UPDATE STATISTICS");
    if (!dbu_) throw ObjectMissingError(ModuleName());
    dbu_->gExecute(std::string(statement));
    return true;
  } catch (...) {
    const DBUError e = CurrentError();
    // A statement without command text (only comments or blanks) is not a failure.
    if (e.Number() == kErrEmptyCommand) return true;
    sOutErrMsg = "Fehler: " + e.Description() + "; Fehlernummer: " + std::to_string(e.Number());
    lastFailureNumber_ = e.Number();
    if (updateStatistics) {
      // Statistics are an optimisation; the update goes on with a warning.
      sOutErrMsg += "; Statement: " + TrimSpaces(statement);
      return true;
    }
    return false;
  }
}

}  // namespace xemy
