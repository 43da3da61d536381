/*
 * Follows the module's runner line by line so that each statement gets the editor lines it came
 * from. Add cuts the bytes at CR LF and keeps a line that runs past a chunk in carry_ until its
 * end arrives. Line reads each cut line with ReadModuleLine, under the block-comment state the
 * lines before it left; a kept line opens or widens a range and a GO queues it. Finish flushes the
 * last line and range, TakeRange hands the ranges out in order, and Reset readies the tracker for
 * the next file.
 */
#include "app/check_script/module_lines.h"

#include <cstring>

namespace xemy::app {
namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool LetterOrUnderscore(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

// Lone CRs and LFs inside a runner's line: an editor starts a line at each.
std::size_t InnerBreaks(std::string_view line) {
  // Each lone CR or LF counts once, so "a\rb\nc" gives 2 and an editor shows that runner line as 3
  // lines.
  std::size_t n = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\n')
      ++n;
    else if (line[i] == '\r') {
      ++n;
      // A CR LF inside cannot be: the runner's line ends there.
    }
  }
  return n;
}

}  // namespace

std::size_t ModuleBlanks(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\xA0')) ++i;
  return i;
}

ModuleLine ReadModuleLine(std::string_view line, bool inComment) {
  ModuleLine r;
  r.inCommentAfter = inComment;
  // An empty line is dropped without touching the comment state, so an open comment stays open
  // across it.
  if (line.empty()) {
    r.kind = ModuleLineKind::kDropped;
    return r;
  }
  const std::size_t lead = ModuleBlanks(line);
  if (line.size() - lead >= 2 && line[lead] == '-' && line[lead + 1] == '-') {
    r.kind = ModuleLineKind::kDropped;
    return r;
  }
  if (inComment) {
    if (line.find("*/") != std::string_view::npos) r.inCommentAfter = false;
    r.kind = ModuleLineKind::kDropped;
    return r;
  }
  const std::size_t open = line.find("/*");
  if (open != std::string_view::npos) {
    const std::size_t dashes = line.find("--");
    if ((dashes == std::string_view::npos || dashes > open) && line.find("*/", open) == std::string_view::npos) {
      r.kind = ModuleLineKind::kDropped;
      r.inCommentAfter = true;
      r.opensComment = true;
      return r;
    }
  }
  // GO is matched in any case after the blanks and must not run into a letter or underscore: "go",
  // "GO 2" and "GO;" end a statement, while "GOTO" and "GO_X" are kept.
  if (line.size() - lead >= 2 && Upper(line[lead]) == 'G' && Upper(line[lead + 1]) == 'O' &&
      (line.size() - lead == 2 || !LetterOrUnderscore(line[lead + 2]))) {
    r.kind = ModuleLineKind::kSeparator;
    return r;
  }
  r.kind = ModuleLineKind::kKept;
  return r;
}

void StatementLineTracker::Line(std::string_view line, std::size_t editorLines) {
  const ModuleLine m = ReadModuleLine(line, inComment_);
  inComment_ = m.inCommentAfter;
  const std::size_t last = line_ + editorLines - 1;
  if (m.kind == ModuleLineKind::kKept) {
    if (!hasOpen_) open_.first = line_;
    open_.last = last;
    hasOpen_ = true;
  } else if (m.kind == ModuleLineKind::kSeparator && hasOpen_) {
    // Only a GO after at least one kept line queues a range; dropped lines neither open a range
    // nor end one.
    ranges_.push_back(open_);
    hasOpen_ = false;
  }
  line_ = last + 1;
}

void StatementLineTracker::Add(const char* bytes, std::size_t size) {
  std::size_t at = 0;
  if (!carry_.empty()) {
    // The carried line ends at the first CR LF, which may straddle the chunks.
    std::size_t end = std::string_view::npos;
    // A CR as the carried line's last byte, with an LF first in this chunk, is a CR LF split
    // between chunks. The CR is dropped, and reading goes on after the LF.
    if (carry_.back() == '\r' && size > 0 && bytes[0] == '\n') {
      carry_.pop_back();
      Line(carry_, 1 + InnerBreaks(carry_));
      carry_.clear();
      at = 1;
    } else {
      // The search stops one byte short of the end because a CR there has no byte after it in this
      // chunk; that CR stays in carry_ for the next Add.
      for (std::size_t i = 0; i + 1 < size; ++i) {
        const void* cr = std::memchr(bytes + i, '\r', size - 1 - i);
        if (!cr) break;
        i = static_cast<std::size_t>(static_cast<const char*>(cr) - bytes);
        if (bytes[i + 1] == '\n') {
          end = i;
          break;
        }
      }
      if (end == std::string_view::npos) {
        // With no CR LF in the whole chunk, the chunk joins the carried line; this is how a line
        // longer than a chunk is built.
        carry_.append(bytes, size);
        return;
      }
      carry_.append(bytes, end);
      Line(carry_, 1 + InnerBreaks(carry_));
      carry_.clear();
      at = end + 2;
    }
  }
  while (at < size) {
    std::size_t end = std::string_view::npos;
    for (std::size_t i = at; i + 1 < size;) {
      const void* cr = std::memchr(bytes + i, '\r', size - 1 - i);
      if (!cr) break;
      i = static_cast<std::size_t>(static_cast<const char*>(cr) - bytes);
      if (bytes[i + 1] == '\n') {
        end = i;
        break;
      }
      ++i;
    }
    if (end == std::string_view::npos) {
      // The bytes after the last CR LF, possibly ending in a CR, wait for the next chunk or for
      // Finish.
      carry_.assign(bytes + at, size - at);
      return;
    }
    const std::string_view line(bytes + at, end - at);
    Line(line, 1 + InnerBreaks(line));
    at = end + 2;
  }
}

void StatementLineTracker::Finish() {
  // A last line without CR LF still counts, and a range still open at the end is queued as the
  // last statement.
  if (!carry_.empty()) {
    Line(carry_, 1 + InnerBreaks(carry_));
    carry_.clear();
  }
  if (hasOpen_) {
    ranges_.push_back(open_);
    hasOpen_ = false;
  }
}

StatementLineTracker::Range StatementLineTracker::TakeRange() {
  // With no range queued this returns {0, 0}.
  if (ranges_.empty()) return {};
  const Range r = ranges_.front();
  ranges_.pop_front();
  return r;
}

void StatementLineTracker::Reset() { *this = StatementLineTracker(); }

}  // namespace xemy::app
