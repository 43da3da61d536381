/*
 * Turns the CLI11 definition into roff for the manual's OPTIONS and COMMANDS sections. ManOptions
 * writes the top level's items, then, for each command whose group is not empty, a .SS heading,
 * its description and its items. Items emits one .TP entry per option that is not hidden, options
 * before arguments, with Tag as the term and RoffText escaping every piece of text.
 */
#include "app/cli/man_options.h"

#include <CLI/CLI.hpp>

namespace xemy::app {

// Only a line's first character is tested for '.' or '\''. Example: ".x-a\b" becomes "\&.x\-a\eb".
std::string RoffText(std::string_view text) {
  std::string out;
  bool lineStart = true;
  for (const char ch : text) {
    // A line starting with '.' or '\'' would be read as a request.
    if (lineStart && (ch == '.' || ch == '\'')) out += "\\&";
    lineStart = ch == '\n';
    switch (ch) {
      case '\\': out += "\\e"; break;
      case '-': out += "\\-"; break;
      default: out += ch;
    }
  }
  return out;
}

namespace {

// Hidden options are those put in the empty group, such as --man-options and --log-no-link.
bool Hidden(const CLI::Option* o) { return o->get_group().empty(); }

// "\fB\-f\fR, \fB\-\-from\fR \fIVERSION\fR" for an option, "\fIFILE...\fR" for an argument.
std::string Tag(const CLI::Option* o) {
  std::string type = o->get_type_name();
  if (o->get_positional()) return "\\fI" + RoffText(type.empty() ? o->get_name(true) : type) + "\\fR";
  std::string tag;
  for (const auto& s : o->get_snames()) tag += (tag.empty() ? "" : ", ") + ("\\fB" + RoffText("-" + s) + "\\fR");
  for (const auto& l : o->get_lnames()) tag += (tag.empty() ? "" : ", ") + ("\\fB" + RoffText("--" + l) + "\\fR");
  // The type name is added only when the option takes a value, so a flag such as --json shows its
  // names alone.
  if (o->get_type_size() != 0 && !type.empty()) tag += " \\fI" + RoffText(type) + "\\fR";
  return tag;
}

std::string Items(const CLI::App& app) {
  std::string out;
  // Options first, then the arguments, as --help shows them.
  for (const bool positional : {false, true}) {
    for (const CLI::Option* o : app.get_options()) {
      if (Hidden(o) || o->get_positional() != positional) continue;
      out += ".TP\n" + Tag(o) + "\n" + RoffText(o->get_description()) + "\n";
    }
  }
  return out;
}

}  // namespace

std::string ManOptions(const CLI::App& app) {
  std::string out = ".SH OPTIONS\n";
  out += "These stand before the command or after it.\n";
  out += Items(app);
  out += ".SH COMMANDS\n";
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App* s) { return !s->get_group().empty(); })) {
    out += ".SS \"" + RoffText(sub->get_name()) + "\"\n";
    out += RoffText(sub->get_description()) + "\n";
    out += Items(*sub);
  }
  return out;
}

}  // namespace xemy::app
