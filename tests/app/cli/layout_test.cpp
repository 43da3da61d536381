// Where the program looks for the module (the installed layout, then beside itself), and the
// manual page's options part written from the command line definition.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/cli/man_options.h"
#include "app/common/module_loader.h"
#include "tests/app/program.h"

namespace xemy::apptest {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// LookupCase: which files exist under a fresh root holding bin and lib/xemydbu, and which path
// DefaultModulePath must return for it.
struct LookupCase {
  const char* name;
  bool inLibFolder;     // bin/../lib/xemydbu/XemyDBU1902.so exists
  bool libIsFolder;     // ... but is a folder
  bool besideProgram;   // bin/XemyDBU1902.so exists
  const char* expected; // relative to the root
};

// A file in lib/xemydbu wins. Failing that, the path beside the program is returned even when
// nothing is there, so the error can name it. A folder with the module's name is passed over.
TEST(ModuleLookup, InstalledFolderFirstThenBesideTheProgram) {
  const LookupCase cases[] = {
      {"both", true, false, true, "lib/xemydbu/XemyDBU1902.so"},
      {"installed only", true, false, false, "lib/xemydbu/XemyDBU1902.so"},
      {"beside only (build tree)", false, false, true, "bin/XemyDBU1902.so"},
      {"neither: the error names the place beside", false, false, false, "bin/XemyDBU1902.so"},
      {"a folder of the module's name is no module", false, true, true, "bin/XemyDBU1902.so"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::create_directories(dir.Path() / "bin");
    fs::create_directories(dir.Path() / "lib/xemydbu");
    // Content "x" is enough: only the path's choice is checked, and nothing is loaded.
    if (c.inLibFolder) dir.Write("lib/xemydbu/XemyDBU1902.so", "x");
    if (c.libIsFolder) fs::create_directories(dir.Path() / "lib/xemydbu/XemyDBU1902.so");
    if (c.besideProgram) dir.Write("bin/XemyDBU1902.so", "x");
    EXPECT_EQ(app::DefaultModulePath(dir.Path() / "bin"), (dir.Path() / c.expected).string()) << c.name;
  }
}

// The program copied into a tree of its own, as a package lays it out: --version names the
// file it loaded, and --module still wins.
TEST(ModuleLookup, ACopiedProgramLoadsTheModuleOfItsTree) {
  struct Case {
    const char* name;
    const char* moduleAt;  // where the module copy lies, relative to the root
    bool withModuleOption;
  };
  const Case cases[] = {
      {"lib/xemydbu beside bin", "lib/xemydbu/XemyDBU1902.so", false},
      {"beside the program", "bin/XemyDBU1902.so", false},
      {"--module wins", "lib/xemydbu/XemyDBU1902.so", true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::create_directories(dir.Path() / "bin");
    fs::create_directories((dir.Path() / c.moduleAt).parent_path());
    // The built program and module are copied into a fresh tree, so the program must find the
    // module from its own location.
    fs::copy_file(XEMYDBU_EXE, dir.Path() / "bin/xemydbu");
    fs::copy_file(kModule, dir.Path() / c.moduleAt);
    const std::string module = c.withModuleOption ? kModule : (dir.Path() / c.moduleAt).string();
    std::string command = (dir.Path() / "bin/xemydbu").string();
    // With --module the original kModule is named, and it must be the file reported although a
    // copy lies in the tree.
    if (c.withModuleOption) command += " --module '" + kModule + "'";
    // stdout and stderr both go to the file out, which is read after the run.
    command += " --version >'" + (dir.Path() / "out").string() + "' 2>&1";
    // std::system returns the shell's wait status; 0 means the program exited with 0.
    const int status = std::system(command.c_str());
    const std::string out = ReadAll(dir.Path() / "out");
    EXPECT_EQ(status, 0) << c.name << "\n" << out;
    EXPECT_THAT(out, HasSubstr("Module XemyDBU1902 (" + module + "), release 19.2")) << c.name;
  }
}

struct RoffCase {
  const char* text;
  const char* roff;
};

// Hyphens become \-, and a backslash becomes \e. A line starting with . or ' gets \& so roff reads
// it as text, not a request. Dots and quotes elsewhere stay as they are, and empty stays empty.
TEST(ManOptions, RoffTextEscapesHyphensBackslashesAndRequestsAtALineStart) {
  const RoffCase cases[] = {
      {"--dry-run", "\\-\\-dry\\-run"},
      {"a.b 'c'", "a.b 'c'"},
      {".SH not a heading", "\\&.SH not a heading"},
      {"'quote at the start", "\\&'quote at the start"},
      {"one\n.two\n'three", "one\n\\&.two\n\\&'three"},
      {"C:\\path", "C:\\epath"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(app::RoffText(c.text), c.roff) << c.text;
}

// In CLI11 an empty group hides a flag or subcommand. ManOptions must leave out both hidden items,
// put top-level options under .SH OPTIONS, and put each visible subcommand under .SH COMMANDS as
// .SS.
TEST(ManOptions, EveryVisibleOptionAndCommandInItsSectionHiddenOnesLeftOut) {
  CLI::App cli{"tool"};
  std::string file;
  bool flag = false, hidden = false;
  std::vector<std::string> files;
  cli.add_option("--module", file, "the module")->type_name("FILE");
  cli.add_flag("--version", flag, "the version");
  cli.add_flag("--secret", hidden, "not shown")->group("");
  auto* run = cli.add_subcommand("run-it", "runs .it");
  run->add_flag("-q,--quiet", flag, "says less");
  run->add_option("files", files, "script files")->type_name("FILE...");
  auto* quiet = cli.add_subcommand("hidden-command", "not shown");
  quiet->group("");

  const std::string page = app::ManOptions(cli);
  // Splitting at .SH COMMANDS separates the two sections, so the subcommand's --quiet must not
  // appear among the top-level options.
  const std::string options = page.substr(0, page.find(".SH COMMANDS\n"));
  const std::string commands = page.substr(page.find(".SH COMMANDS\n"));
  EXPECT_THAT(options, testing::StartsWith(".SH OPTIONS\n"));
  EXPECT_THAT(options, HasSubstr(".TP\n\\fB\\-\\-module\\fR \\fIFILE\\fR\nthe module\n"));
  EXPECT_THAT(options, HasSubstr(".TP\n\\fB\\-\\-version\\fR\nthe version\n"));
  // CLI11 adds -h,--help by default, and it must be listed like any other option.
  EXPECT_THAT(options, HasSubstr(".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\n"));
  EXPECT_THAT(commands, HasSubstr(".SS \"run\\-it\"\nruns .it\n"));
  EXPECT_THAT(commands, HasSubstr(".TP\n\\fB\\-q\\fR, \\fB\\-\\-quiet\\fR\nsays less\n"));
  // A positional shows only its type name, in italics, with no option name.
  EXPECT_THAT(commands, HasSubstr(".TP\n\\fIFILE...\\fR\nscript files\n"));
  EXPECT_THAT(options, Not(HasSubstr("quiet")));
  EXPECT_THAT(page, Not(HasSubstr("secret")));
  EXPECT_THAT(page, Not(HasSubstr("hidden")));
}

}  // namespace
}  // namespace xemy::apptest
