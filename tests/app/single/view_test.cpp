// The terminal view and the plain-line rules, in process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "app/single/run_view.h"

namespace xemy::app {
namespace {

using ::testing::HasSubstr;

// CRLF, a lone CR and LF each end a line, and a trailing line end adds no empty line. Tab, ESC and
// the two-byte C1 character U+0085 each become one space, while other UTF-8 letters stay intact.
TEST(PlainLines, CutAtLineEndsAndBlankOtherControls) {
  EXPECT_EQ(PlainLines("a\r\nb\rc\nd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(PlainLines("x\ty\x1b[2Kz"), (std::vector<std::string>{"x y [2Kz"}));
  EXPECT_EQ(PlainLines("K\xC3\xA4se \xC2\x85!"), (std::vector<std::string>{"K\xC3\xA4se  !"}));
  EXPECT_EQ(PlainLines("last\r\n"), (std::vector<std::string>{"last"}));
  EXPECT_EQ(SourceLines("srvDBU\r\nXemyDBU1902.CDBUpdate.gDBU"),
            (std::vector<std::string>{"srvDBU", "XemyDBU1902.CDBUpdate.gDBU"}));
}

// True makes the console a terminal 80 columns wide. Initialize 4 followed by two updates gives
// 2/4, so the 24-cell bar is half filled.
TEST(TerminalView, BarFollowsInitializeAndUpdateWithTheDetailLine) {
  std::ostringstream out, err;
  Masker mask;
  Console console(out, err, true, 80);
  TextView view(console, mask);
  view.Status(eStatusInformation, "Aktualisierung auf Build '19.02.4'");
  view.Status(eStatusInitialize, 4);
  view.Status(eStatusDetailInformation, "SQL-Update 190204 (Statement 1 von 3)");
  view.Status(eStatusUpdate, StatusValue());
  view.Status(eStatusUpdate, "");
  const std::string shown = out.str();
  EXPECT_THAT(shown, HasSubstr("\x1b[1mAktualisierung auf Build '19.02.4'\x1b[0m\n"));
  EXPECT_THAT(shown, HasSubstr("[" + std::string(12, '#') + std::string(12, '.') + "] 2/4  SQL-Update 190204"));
  // A log record is printed above the bar, which is drawn again.
  view.Status(eStatusLogEntry, LogRecord{"Datenbankupdate", "Datenbankupdate '19.02.4' abgeschlossen - 4 Aufgaben", "--> OK"});
  // Only the output written since the first checks.
  const std::string after = out.str().substr(shown.size());
  EXPECT_THAT(after, ::testing::StartsWith("\r\x1b[2K  \x1b[32mDatenbankupdate: Datenbankupdate '19.02.4'"));
  EXPECT_THAT(after, ::testing::EndsWith("] 2/4  SQL-Update 190204 (Statement 1 von 3)"));
  // The detail line is cut to the terminal's width.
  view.Status(eStatusDetailInformation, std::string(200, 'x'));
  const std::string last = out.str().substr(out.str().rfind('\r'));
  // The text after the last CR starts with "\r\x1b[2K" (5 bytes), and the detail is then cut to 79
  // columns.
  EXPECT_EQ(last.size(), 5u + 79u) << "one column short of the width: " << last;
  RunResult r;
  r.buildsDone = 1;
  r.stepsDone = 4;
  view.Result(r);
  // One build takes the singular "build".
  EXPECT_THAT(out.str(), ::testing::EndsWith("\r\x1b[2KUpdate finished: 1 build, 4 steps, 0.00 s.\n"));
}

// False makes the console plain. There is no bar, initialize, update and an empty detail print
// nothing, and an unknown event prints with its number.
TEST(TerminalView, PlainModeWritesNoBar) {
  std::ostringstream out, err;
  Masker mask;
  Console console(out, err, false, 80);
  TextView view(console, mask);
  view.Status(eStatusInitialize, 2);
  view.Status(eStatusUpdate, "");
  view.Status(eStatusDetailInformation, "Erstelle Tabellen - tOnlineKonto");
  view.Status(eStatusDetailInformation, "");
  view.Status(2, "Aktualisierung auf Build '19.02.1'");
  view.Status(4, "unbekannt");
  EXPECT_EQ(out.str(),
            "  Erstelle Tabellen - tOnlineKonto\nAktualisierung auf Build '19.02.1'\n  event 4: unbekannt\n");
}

}  // namespace
}  // namespace xemy::app
