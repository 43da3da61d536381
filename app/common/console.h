// The program's two output streams, stdout and stderr, as people and logs see them: often both
// in one place (a terminal, a CI log, `2>&1`). Every record is written whole, ends its line and
// is flushed at once, so the records of the two streams never run into each other, whatever
// order they are written in. The only line ever left open is the progress bar on a terminal,
// and any record closes it before it is written.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace xemy::app {

class Console {
 public:
  // terminal: out is a terminal (progress bar and colours); width: its columns.
  Console(std::ostream& out, std::ostream& err, bool terminal = false, int width = 80)
      : out_(out), err_(err), terminal_(terminal), width_(width) {}
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  bool Terminal() const { return terminal_; }
  int Width() const { return width_; }

  // One record on stdout / stderr: the text as it is, one line or several, with a line end
  // added when it lacks one (an empty text is an empty line). Erases a shown bar first.
  void Out(std::string_view text) { Record(out_, text); }
  void Err(std::string_view text) { Record(err_, text); }
  // One record on stdout, written whole but left in the stream's buffer: for long runs of
  // records (check-script's statement lines). Any record on stderr flushes it first.
  void OutBuffered(std::string_view text);

  // Draws the progress bar in place of the one shown (terminal only; the line stays open).
  void Bar(std::string_view line);
  // Erases the bar shown; the next Bar draws it anew.
  void ClearBar();
  // Ends the line of the bar shown, so it stays as it stands above whatever follows.
  void KeepBar();
  bool BarShown() const { return barShown_; }

  // Flushes stdout and tells whether anything written to it was lost (a full disk, a closed
  // pipe): its reader then lacks part of the record.
  bool OutLost();

 private:
  void Record(std::ostream& stream, std::string_view text);
  void Check(std::ostream& stream);

  std::ostream& out_;
  std::ostream& err_;
  bool terminal_;
  int width_;
  bool barShown_ = false;
  bool outLost_ = false;
};

}  // namespace xemy::app
