// How the module's runner reads one line of a script, told again here so that check-script can
// say where each statement comes from and compare the module's reading with sqlcmd's. The
// runner (module/sql/script_runner.cpp) stays the one that cuts the statements; a test holds
// this reading to the runner's statements line for line.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace xemy::app {

enum class ModuleLineKind {
  kKept,       // sent as part of the statement being built
  kDropped,    // left out: empty, a "--" line, or touched by a /* comment
  kSeparator,  // a GO line: the statement being built ends here, the line is left out
};

struct ModuleLine {
  ModuleLineKind kind = ModuleLineKind::kKept;
  bool inCommentAfter = false;  // the runner's block-comment state after the line
  bool opensComment = false;    // the line opened a block comment that the runner reads as open
};

// `line` without its CR LF, in the script's bytes (Windows-1252); `inComment` the runner's
// block-comment state before it.
ModuleLine ReadModuleLine(std::string_view line, bool inComment);

// Where the blanks before a line's text end, blanks as the runner counts them: space, tab and
// the no-break space (0xA0).
std::size_t ModuleBlanks(std::string_view line);

// The first and last line (1-based, lines as an editor counts them) of each statement the
// runner cuts, fed the script's bytes a chunk at a time. The ranges come out in the runner's
// order, so a sink of the runner's statements takes one range a statement.
class StatementLineTracker {
 public:
  struct Range {
    std::size_t first = 0, last = 0;
  };

  void Add(const char* bytes, std::size_t size);
  void Finish();
  bool HasRange() const { return !ranges_.empty(); }
  Range TakeRange();
  void Reset();

 private:
  void Line(std::string_view line, std::size_t editorLines);

  std::string carry_;  // the line the last chunk ended in, so far
  bool inComment_ = false;
  std::size_t line_ = 1;  // the editor line the next runner line starts on
  Range open_;
  bool hasOpen_ = false;
  std::deque<Range> ranges_;
};

}  // namespace xemy::app
