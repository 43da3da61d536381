// The options part of the manual page, written from the command line's own definition so
// that the page and --help cannot drift apart.
#pragma once

#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace xemy::app {

// Text as roff: backslashes and hyphens escaped, a control character at a line's start
// neutralised, every line break kept.
std::string RoffText(std::string_view text);

// The OPTIONS section (the program's own options) and the COMMANDS section (one subsection per
// command with its options and arguments), in roff; hidden options are left out.
std::string ManOptions(const CLI::App& app);

}  // namespace xemy::app
