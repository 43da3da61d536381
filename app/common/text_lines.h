// Texts as printed on a terminal or in a plain line.
#pragma once

#include <string>
#include <vector>

namespace xemy::app {

// The lines of a text as printed plainly: cut at line ends, other control characters
// replaced by spaces.
std::vector<std::string> PlainLines(const std::string& text);

// The error source chain, one procedure per line.
std::vector<std::string> SourceLines(const std::string& source);

}  // namespace xemy::app
