// What check-script finds in a script's bytes that the module would run otherwise than its
// author sees it in an editor: another encoding, NUL or control bytes, line ends other than
// CR LF, a block comment never closed. Fed the bytes a chunk at a time, as they are read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace xemy::app {

struct ScriptFinding {
  std::size_t line = 0;  // 1-based, lines as an editor counts them (CR LF, LF or CR)
  std::string message;   // what the module would do with it
};

class ScriptLint {
 public:
  void Add(const char* bytes, std::size_t size);
  // After the last chunk; the findings in the order of their lines.
  std::vector<ScriptFinding> Finish();

 private:
  void Byte(unsigned char c);
  void EndLine();

  std::size_t line_ = 1;
  std::size_t offset_ = 0;  // bytes seen so far
  unsigned char first_[3] = {0, 0, 0};
  bool pendingCr_ = false;

  std::size_t nulLine_ = 0, nulCount_ = 0;
  std::size_t controlLine_ = 0;
  unsigned char control_ = 0;
  std::size_t loneLfLine_ = 0, loneCrLine_ = 0;

  // UTF-8: whether every byte >= 0x80 forms a valid sequence, and where the first one is.
  int utf8Pending_ = 0;
  bool utf8Valid_ = true;
  std::size_t utf8Line_ = 0;

  // The module's block-comment rule, per line: a line that is not a "--" line opens a comment
  // with a "/*" that no "--" precedes and no "*/" follows; inside one, a line with "*/" ends it.
  bool inComment_ = false;
  std::size_t commentLine_ = 0;
  std::size_t column_ = 0;  // bytes of the current line so far
  std::size_t textStart_ = std::string::npos;  // the first byte that is no space
  std::size_t dashAt_ = std::string::npos, openAt_ = std::string::npos;
  bool closeAfterOpen_ = false, closeSeen_ = false;
  unsigned char prev_ = 0;
};

}  // namespace xemy::app
