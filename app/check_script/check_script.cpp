// check-script: splits build scripts the way the module will, before they ship.
// Scripts are read and split a chunk at a time, and each statement is reported as soon as it
// is complete, so memory stays the same whatever a script's size (only a statement longer than
// a chunk makes the splitter's buffer grow). The Windows-1252 bytes are split as they are;
// statements are converted to UTF-8 only to be written out.
#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "app/check_script/check_script.h"
#include "app/common/json_text.h"
#include "app/common/text_lines.h"
#include "app/check_script/module_lines.h"
#include "app/check_script/script_lint.h"
#include "app/check_script/sqlcmd_reading.h"
#include "module/sql/script_runner.h"

namespace xemy::app {
namespace {

// Bytes read at a time: large enough that reading costs few calls, small enough that the
// chunk and the statement being built stay in the processor's cache while they are split.
constexpr std::size_t kChunkBytes = std::size_t{256} << 10;

// Text from a script (or a file name) as plain lines: its control and escape bytes never
// reach the terminal raw.
std::string Plain(const std::string& text, const std::string& indent = "") {
  std::string out;
  for (const auto& l : PlainLines(text)) out += (out.empty() ? "" : "\n") + indent + l;
  return out;
}

// One JSON line per statement, or with --list its lines as the module sends them, each written
// whole; they reach stdout in bulk (a message on stderr flushes them first). Each statement
// carries the first and last line of the script it comes from.
class StatementLines : public StatementSink {
 public:
  StatementLines(Console& console, bool json) : console_(console), json_(json) {}

  void StartFile(std::string_view file) {
    fileJson_.clear();
    AppendJsonString(fileJson_, file);
    n_ = 0;
    tracker_.Reset();
  }
  const std::string& FileJson() const { return fileJson_; }
  StatementLineTracker& Tracker() { return tracker_; }

  void Statement(std::string_view text) override {
    ++n_;
    const StatementLineTracker::Range r = tracker_.TakeRange();
    line_.clear();
    if (json_) {
      line_ += "{\"type\":\"statement\",\"file\":";
      line_ += fileJson_;
      line_ += ",\"n\":";
      line_ += std::to_string(n_);
      line_ += ",\"first_line\":";
      line_ += std::to_string(r.first);
      line_ += ",\"last_line\":";
      line_ += std::to_string(r.last);
      line_ += ",\"text\":";
      AppendJsonString(line_, text);
      line_ += "}\n";
    } else {
      line_ = fmt::format("-- statement {}, lines {}-{}:\n", n_, r.first, r.last);
      // The statement's own CR LF line ends become the terminal's.
      std::string_view rest = text;
      while (!rest.empty()) {
        const std::size_t end = rest.find("\r\n");
        const std::string_view one = rest.substr(0, end);
        line_ += Plain(std::string(one));
        line_ += "\n";
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
      }
    }
    console_.OutBuffered(line_);
  }

 private:
  Console& console_;
  bool json_;
  std::string fileJson_;
  std::string line_;  // reused for every statement
  std::size_t n_ = 0;
  StatementLineTracker tracker_;
};

// What reads a script's bytes beside the splitter: the byte checks, the comparison with
// sqlcmd's reading and, where statements are written out, their lines. Each sees a chunk before
// the splitter, which works on it in place.
struct Readers {
  ScriptLint lint;
  SqlcmdComparison sqlcmd;
  StatementLineTracker* lines = nullptr;

  void Add(const char* bytes, std::size_t size) {
    lint.Add(bytes, size);
    sqlcmd.Add(bytes, size);
    if (lines) lines->Add(bytes, size);
  }
};

// Reads the file chunk by chunk straight into the splitter, each chunk seen by the readers
// first. Where the owner check stops the script the splitter stops; the readers read on to the
// end. False when the file could not be read to its end.
bool SplitFile(std::istream& in, ScriptStreamSplitter& splitter, Readers& readers) {
  for (;;) {
    char* room = splitter.Room(kChunkBytes);
    in.read(room, static_cast<std::streamsize>(kChunkBytes));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (in.bad()) return false;
    readers.Add(room, got);
    if (got < kChunkBytes && readers.lines) readers.lines->Finish();  // its last statement ends here
    if (!splitter.Added(got)) {
      std::string rest(kChunkBytes, '\0');
      while (got == kChunkBytes && in) {
        in.read(rest.data(), static_cast<std::streamsize>(rest.size()));
        if (in.bad()) return false;
        readers.Add(rest.data(), static_cast<std::size_t>(in.gcount()));
      }
      return true;
    }
    if (got < kChunkBytes) break;
  }
  splitter.Finish();
  return true;
}

// The script's line: its statement count and the owner check's outcome, with the message
// where the check stopped the script, and what the lint found in its bytes.
void ReportScript(Console& c, const ScriptStreamSplitter& splitter, const StatementLines& lines,
                  const std::string& file, const std::vector<ScriptFinding>& findings, bool json) {
  const std::size_t count = splitter.Statements();
  const std::string& message = splitter.Message();
  if (json) {
    std::string line = "{\"type\":\"script\",\"file\":" + lines.FileJson() +
                       ",\"statements\":" + std::to_string(count) + ",\"message\":";
    if (!splitter.Stopped())
      line += "null";
    else
      AppendJsonString(line, message);
    if (!findings.empty()) {
      line += ",\"findings\":[";
      for (std::size_t i = 0; i < findings.size(); ++i) {
        line += (i ? ",{\"line\":" : "{\"line\":") + std::to_string(findings[i].line) + ",\"message\":";
        AppendJsonString(line, findings[i].message);
        line += "}";
      }
      line += "]";
    }
    line += "}";
    c.Out(line);
    return;
  }
  std::string report = fmt::format("{}: {} statement{}", Plain(file), count, count == 1 ? "" : "s");
  if (!splitter.Stopped()) {
    report += findings.empty() ? ", owner check passed" : ", owner check passed on what the module would see";
  } else {
    report += ", owner check FAILED (the script stops there):\n";
    report += Plain(message, "  ");
  }
  if (!findings.empty()) {
    report += fmt::format("\n{} finding{} (the module would run this script otherwise than it reads):",
                          findings.size(), findings.size() == 1 ? "" : "s");
    for (const auto& f : findings) report += fmt::format("\n  line {}: {}", f.line, f.message);
  }
  c.Out(report);
}

}  // namespace

int RunCheckScript(const CheckScriptOptions& o, Console& c) {
  if (o.files.empty()) {
    c.Err("xemydbu: check-script needs at least one script file.");
    return kExitUsage;
  }
  if (o.json && o.list) {
    c.Err("xemydbu: check-script takes --json or --list, not both.");
    return kExitUsage;
  }
  if (std::count(o.files.begin(), o.files.end(), "-") > 1) {
    c.Err("xemydbu: check-script reads standard input (-) once only.");
    return kExitUsage;
  }
  const bool statements = o.json || o.list;
  StatementLines lines(c, o.json);
  // Plain output only counts the statements.
  ScriptStreamSplitter splitter(ScriptEncoding::kCp1252, statements ? &lines : nullptr);
  bool ownerFailed = false;
  bool unreadable = false;
  for (const auto& file : o.files) {
    const bool stdinFile = file == "-";
    std::ifstream fileIn;
    if (!stdinFile) {
      fileIn.open(file, std::ios::binary);
      if (!fileIn) {
        c.Err(fmt::format("xemydbu: {}: cannot be read (does it exist?)", Plain(file)));
        unreadable = true;
        continue;
      }
    }
    std::istream& in = stdinFile ? std::cin : fileIn;
    splitter.Reset();
    lines.StartFile(file);
    bool readToEnd = false;
    Readers readers;
    if (statements) readers.lines = &lines.Tracker();
    try {
      readToEnd = SplitFile(in, splitter, readers);
    } catch (const std::exception& e) {
      c.Err(fmt::format("xemydbu: {}: the runner failed: {}", Plain(file), Plain(e.what())));
      unreadable = true;
      continue;
    }
    if (!readToEnd) {
      c.Err(fmt::format("xemydbu: {}: cannot be read to its end (a folder, or a read error after {} statements); "
                        "the rest was not checked",
                        Plain(file), splitter.Statements()));
      unreadable = true;
      continue;
    }
    std::vector<ScriptFinding> findings = readers.lint.Finish();
    // Where the bytes themselves are the trouble (another encoding, a binary file) every line
    // reads otherwise; comparing with sqlcmd then only repeats that.
    std::vector<ScriptFinding> sqlcmd = readers.sqlcmd.Finish();
    if (!IsUtf16(readers.lint.Facts())) {
      findings.insert(findings.end(), std::make_move_iterator(sqlcmd.begin()), std::make_move_iterator(sqlcmd.end()));
      std::stable_sort(findings.begin(), findings.end(),
                       [](const ScriptFinding& a, const ScriptFinding& b) { return a.line < b.line; });
    }
    if (splitter.Stopped() || !findings.empty()) ownerFailed = true;
    ReportScript(c, splitter, lines, file, findings, o.json);
  }
  if (unreadable) return kExitUsage;
  return ownerFailed ? kExitFailed : kExitOk;
}

}  // namespace xemy::app
