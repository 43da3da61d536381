/*
 * Scans a script's bytes one at a time for what check-script reports, keeping all state in members
 * so that a CR LF pair or a UTF-8 sequence may be split between two Add calls. Byte notes line
 * ends, NUL and control bytes, UTF-8 validity and comment marks, and EndLine applies the
 * block-comment rule to each finished line. Finish closes the last line and turns the first lines
 * it noted into findings.
 */
#include "app/script_lint.h"

#include <fmt/format.h>

#include <algorithm>

namespace xemy::app {

namespace {

bool IsLeadingSpace(unsigned char c) { return c == ' ' || c == '\t' || c == 0xA0; }  // 0xA0: no-break space

}  // namespace

void ScriptLint::Add(const char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) Byte(static_cast<unsigned char>(bytes[i]));
}

void ScriptLint::Byte(unsigned char c) {
  // Only the first three bytes are kept, which is enough for the byte order marks Finish looks
  // for; offset_ still counts every byte.
  if (offset_ < sizeof first_) first_[offset_] = c;
  ++offset_;

  // Line ends as an editor sees them; the module knows CR LF alone.
  if (c == '\n') {
    if (!pendingCr_ && loneLfLine_ == 0) loneLfLine_ = line_;
    pendingCr_ = false;
    EndLine();
    return;
  }
  // A CR followed by anything but LF was a lone CR, so its line ends here and the current byte
  // starts the next line.
  if (pendingCr_) {
    if (loneCrLine_ == 0) loneCrLine_ = line_;
    pendingCr_ = false;
    EndLine();
  }
  // A CR waits for the next byte to decide its kind, and neither CR nor LF reaches the checks
  // below or the column count.
  if (c == '\r') {
    pendingCr_ = true;
    return;
  }

  if (c == 0) {
    if (nulCount_++ == 0) nulLine_ = line_;
  } else if ((c < 0x20 && c != '\t' && c != '\f') || c == 0x7F) {
    if (controlLine_ == 0) {
      controlLine_ = line_;
      control_ = c;
    }
  }

  // A continuation byte pays off one byte that the lead byte announced, and any other byte while
  // some are still owed makes the text no UTF-8. For example, 0xE4 0x41 fails because 0xE4 wants
  // two continuation bytes, while 0xC3 0xA4 passes.
  if (utf8Pending_ > 0 && (c & 0xC0) == 0x80) {
    --utf8Pending_;
  } else {
    if (utf8Pending_ > 0) utf8Valid_ = false;
    utf8Pending_ = 0;
    if (c >= 0x80) {
      if (c >= 0xC2 && c <= 0xDF) utf8Pending_ = 1;
      else if ((c & 0xF0) == 0xE0) utf8Pending_ = 2;
      else if (c >= 0xF0 && c <= 0xF4) utf8Pending_ = 3;
      else utf8Valid_ = false;
      if (utf8Line_ == 0) utf8Line_ = line_;
    }
  }

  if (textStart_ == std::string::npos && !IsLeadingSpace(c)) textStart_ = column_;
  if (prev_ == '-' && c == '-' && dashAt_ == std::string::npos) dashAt_ = column_ - 1;
  if (prev_ == '/' && c == '*' && openAt_ == std::string::npos) openAt_ = column_ - 1;
  if (prev_ == '*' && c == '/') {
    closeSeen_ = true;
    if (openAt_ != std::string::npos && column_ - 1 > openAt_) closeAfterOpen_ = true;
  }
  prev_ = c;
  ++column_;
}

void ScriptLint::EndLine() {
  // A "--" line (its text starts with two dashes) never opens or closes a comment.
  const bool wholeLineComment = textStart_ != std::string::npos && dashAt_ == textStart_;
  if (!wholeLineComment) {
    if (inComment_) {
      if (closeSeen_) inComment_ = false;
    } else if (openAt_ != std::string::npos && (dashAt_ == std::string::npos || dashAt_ > openAt_) &&
               !closeAfterOpen_) {
      inComment_ = true;
      commentLine_ = line_;
    }
  }
  ++line_;
  column_ = 0;
  textStart_ = std::string::npos;
  dashAt_ = openAt_ = std::string::npos;
  closeAfterOpen_ = closeSeen_ = false;
  prev_ = 0;
}

std::vector<ScriptFinding> ScriptLint::Finish() {
  // A CR as the last byte counts as a lone CR, and a last line with no line end still goes through
  // the comment rule.
  if (pendingCr_) {
    if (loneCrLine_ == 0) loneCrLine_ = line_;
    pendingCr_ = false;
    EndLine();
  } else if (column_ > 0) {
    EndLine();
  }
  if (utf8Pending_ > 0) utf8Valid_ = false;

  std::vector<ScriptFinding> out;
  const bool bomLe = offset_ >= 2 && first_[0] == 0xFF && first_[1] == 0xFE;
  const bool bomBe = offset_ >= 2 && first_[0] == 0xFE && first_[1] == 0xFF;
  // When there is no byte order mark, exactly one zero among the first two bytes, as ASCII text in
  // UTF-16 has, counts as UTF-16.
  const bool bareUtf16 = offset_ >= 2 && ((first_[0] != 0 && first_[1] == 0) || (first_[0] == 0 && first_[1] != 0));
  if (bomLe || bomBe || bareUtf16) {
    // Every finding below would only follow from this one.
    out.push_back({1, "the script is UTF-16 text: the module reads scripts as Windows-1252 bytes, so every character "
                      "would carry a NUL byte, the owner check would find no CREATE line and the server would refuse "
                      "every statement (error 50508). Save it as Windows-1252."});
    return out;
  }
  const bool utf8Bom = offset_ >= 3 && first_[0] == 0xEF && first_[1] == 0xBB && first_[2] == 0xBF;
  // The UTF-8 finding needs valid UTF-8 that holds at least one non-ASCII byte and no byte order
  // mark, so pure ASCII gives no finding.
  if (utf8Bom)
    out.push_back({1, "the script starts with a UTF-8 byte order mark: the module reads Windows-1252, so its first "
                      "statement would begin with the characters \"\xC3\xAF\xC2\xBB\xC2\xBF\" and fail, and every "
                      "umlaut would become two characters. Save it as Windows-1252."});
  else if (utf8Valid_ && utf8Line_ > 0)
    out.push_back({utf8Line_, "the script is UTF-8 text (its first non-ASCII character is here): the module reads "
                              "Windows-1252, so every umlaut would become two characters (\"\xC3\xA4\" as "
                              "\"\xC3\x83\xC2\xA4\"). Save it as Windows-1252."});
  if (nulCount_ > 0)
    out.push_back({nulLine_, fmt::format("the script holds a NUL byte ({} in all): the update server refuses a "
                                         "statement holding one (error 50508). Is it a binary file?",
                                         nulCount_)});
  if (controlLine_ > 0)
    out.push_back({controlLine_, fmt::format("the script holds the control byte 0x{:02X}: the module would send it to "
                                             "the server inside a statement. Is it a binary file?",
                                             control_)});
  if (loneLfLine_ > 0)
    out.push_back({loneLfLine_, "this line ends in a lone LF, not CR LF: the module cuts lines at CR LF only, so it "
                                "runs this line and the next together, and a GO among them ends no statement."});
  if (loneCrLine_ > 0)
    out.push_back({loneCrLine_, "this line ends in a lone CR, not CR LF: the module cuts lines at CR LF only, so it "
                                "runs this line and the next together, and a GO among them ends no statement."});
  if (inComment_)
    out.push_back({commentLine_, "a /* comment opens here and is never closed: the module drops every line from "
                                 "here to the end, so no statement there would run."});
  std::stable_sort(out.begin(), out.end(), [](const ScriptFinding& a, const ScriptFinding& b) { return a.line < b.line; });
  return out;
}

}  // namespace xemy::app
