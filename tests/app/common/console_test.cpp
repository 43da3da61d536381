// The output layer: stdout and stderr read together, the way a log or `2>&1` shows them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "app/common/console.h"

namespace xemy::app {
namespace {

// One place both streams end up in, like a file behind `>log 2>&1`.
struct Merged {
  // Both buffers append here in the order they hand text on, so this string is what a reader of
  // the merged file would see.
  std::string text;
};

// stdout into a file: a small buffer (so records are handed on in parts) that is handed on
// when full or flushed, not before.
class BufferedInto : public std::streambuf {
 public:
  // The whole 7-char array becomes the put area, so nothing reaches the sink until overflow or
  // sync hands it on.
  explicit BufferedInto(Merged& sink) : sink_(sink) { setp(buffer_, buffer_ + sizeof buffer_); }

 protected:
  // Called when all 7 chars are used. It hands them on, then stores c as the first char of the
  // fresh buffer. For example, writing 8 chars sends 7 out on the 8th char, and that char waits.
  int overflow(int c) override {
    HandOn();
    if (c != traits_type::eof()) {
      *pptr() = static_cast<char>(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  // A flush on the ostream calls this. It hands on whatever is pending, and returning 0 reports
  // success.
  int sync() override {
    HandOn();
    return 0;
  }

 private:
  // Appends the pending range [pbase, pptr) and resets the put area, so the next write starts at
  // the array's beginning again.
  void HandOn() {
    sink_.text.append(pbase(), pptr());
    setp(buffer_, buffer_ + sizeof buffer_);
  }
  Merged& sink_;
  // The buffer is shorter than most records here, so an unflushed record can reach the sink only
  // in part.
  char buffer_[7];
};

// stderr: every character handed on at once.
class UnbufferedInto : public std::streambuf {
 public:
  explicit UnbufferedInto(Merged& sink) : sink_(sink) {}

 protected:
  // No put area is ever set, so every character comes through here and goes into the sink at once.
  int overflow(int c) override {
    if (c != traits_type::eof()) sink_.text += static_cast<char>(c);
    return traits_type::not_eof(c);
  }

 private:
  Merged& sink_;
};

// When toErr is true the case loop calls Console::Err, otherwise Console::Out.
struct Write {
  bool toErr;
  std::string text;
};

struct MergeCase {
  const char* name;
  std::vector<Write> writes;
  std::string merged;
};

// check-script's statement lines stay in stdout's buffer; a message on stderr comes after them,
// never inside one.
TEST(Console, BufferedRecordsGoOutWholeBeforeTheNextMessageOnStderr) {
  Merged merged;
  BufferedInto outBuf(merged);
  UnbufferedInto errBuf(merged);
  std::ostream out(&outBuf), err(&errBuf);
  // With false as the third argument no bar is drawn, as NoBarWithoutATerminal shows.
  Console console(out, err, false, 80);
  console.OutBuffered("{\"n\":1}\n");
  console.OutBuffered("{\"n\":2}");
  console.Err("xemydbu: b.sql: cannot be read");
  console.OutBuffered("{\"n\":3}");
  console.Out("{\"type\":\"script\"}");
  // Before Err writes its message, "{\"n\":2}" has already gone out with a newline added. So
  // stdout's pending record is put out and its line ended first.
  EXPECT_EQ(merged.text, "{\"n\":1}\n{\"n\":2}\nxemydbu: b.sql: cannot be read\n{\"n\":3}\n{\"type\":\"script\"}\n");
}

TEST(Console, EveryRecordEndsItsLineWhateverTheOrderOfTheStreams) {
  const std::vector<MergeCase> cases = {
      {"the last detail line, then the failure",
       {{false, "  SQL-Update 190201 (Statement 14 von 30)"}, {true, "Update FAILED after 0 builds, 38 steps."}},
       "  SQL-Update 190201 (Statement 14 von 30)\nUpdate FAILED after 0 builds, 38 steps.\n"},
      {"stderr first, then stdout, then stderr",
       {{true, "e1\n"}, {false, "o1"}, {true, "e2"}},
       "e1\no1\ne2\n"},
      {"several lines in one record, then an empty record",
       {{false, "Error 50999:\n  Platte voll"}, {true, ""}, {false, "x"}},
       "Error 50999:\n  Platte voll\n\nx\n"},
      {"a record far longer than the buffer",
       {{false, std::string(40, 'o')}, {true, "e"}, {false, "o\n"}},
       std::string(40, 'o') + "\ne\no\n"},
  };
  for (const auto& c : cases) {
    Merged merged;
    BufferedInto outBuf(merged);
    UnbufferedInto errBuf(merged);
    std::ostream out(&outBuf), err(&errBuf);
    Console console(out, err, false, 80);
    for (const auto& w : c.writes) {
      if (w.toErr)
        console.Err(w.text);
      else
        console.Out(w.text);
    }
    // The case name tells which of the cases failed.
    EXPECT_EQ(merged.text, c.merged) << c.name;
  }
}

TEST(Console, ARecordOnEitherStreamErasesTheBarFirstAndKeepBarEndsItsLine) {
  Merged merged;
  BufferedInto outBuf(merged);
  UnbufferedInto errBuf(merged);
  std::ostream out(&outBuf), err(&errBuf);
  Console console(out, err, true, 80);
  console.Bar("[#...] 1/4");
  EXPECT_TRUE(console.BarShown());
  // "\r\x1b[2K" returns to the line start and erases it. The bar has no newline, yet it already
  // reaches the sink.
  EXPECT_EQ(merged.text, "\r\x1b[2K[#...] 1/4") << "the bar is on screen at once";
  console.Err("Warnung");
  // The message starts with the same erase sequence, so it overwrites the bar rather than
  // following it on the same line.
  EXPECT_EQ(merged.text, "\r\x1b[2K[#...] 1/4\r\x1b[2KWarnung\n");
  EXPECT_FALSE(console.BarShown());
  console.Bar("[##..] 2/4");
  // After KeepBar the bar stays as it stood and its line is ended with "\n" before the next
  // message, instead of being erased.
  console.KeepBar();
  console.Err("Update FAILED");
  EXPECT_THAT(merged.text, ::testing::EndsWith("\r\x1b[2K[##..] 2/4\nUpdate FAILED\n"));
  EXPECT_FALSE(console.BarShown());
}

TEST(Console, NoBarWithoutATerminal) {
  Merged merged;
  BufferedInto outBuf(merged);
  UnbufferedInto errBuf(merged);
  std::ostream out(&outBuf), err(&errBuf);
  Console console(out, err, false, 80);
  console.Bar("[#...] 1/4");
  console.KeepBar();
  console.Out("done");
  // Without a terminal, Bar and KeepBar add nothing to the output.
  EXPECT_EQ(merged.text, "done\n");
}

}  // namespace
}  // namespace xemy::app
