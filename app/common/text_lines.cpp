#include "app/common/text_lines.h"

namespace xemy::app {

std::vector<std::string> PlainLines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else if (c < 0x20 || c == 0x7F) {
      lines.back() += ' ';
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      lines.back() += ' ';  // a C1 control character
      ++i;
    } else {
      lines.back() += static_cast<char>(c);
    }
  }
  while (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

std::vector<std::string> SourceLines(const std::string& source) {
  std::vector<std::string> out;
  for (auto& line : PlainLines(source))
    if (!line.empty()) out.push_back(std::move(line));
  return out;
}

}  // namespace xemy::app
