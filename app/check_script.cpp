// check-script: splits build scripts the way the module will, before they ship.
// Scripts are read and split a chunk at a time, and each statement is reported as soon as it
// is complete, so memory stays the same whatever a script's size (only a statement longer than
// a chunk makes the splitter's buffer grow). The Windows-1252 bytes are split as they are;
// statements are converted to UTF-8 only to be written out.
#include <fmt/format.h>

#include <fstream>
#include <string>
#include <string_view>

#include "app/commands.h"
#include "app/json_text.h"
#include "sql/script_runner.h"

namespace xemy::app {
namespace {

// Bytes read at a time: large enough that reading costs few calls, small enough that the
// chunk and the statement being built stay in the processor's cache while they are split.
constexpr std::size_t kChunkBytes = std::size_t{256} << 10;

// One JSON line per statement, each written whole; they reach stdout in bulk (a message on
// stderr flushes them first).
class StatementLines : public StatementSink {
 public:
  explicit StatementLines(Console& console) : console_(console) {}

  void StartFile(std::string_view file) {
    fileJson_.clear();
    AppendJsonString(fileJson_, file);
    n_ = 0;
  }
  const std::string& FileJson() const { return fileJson_; }

  void Statement(std::string_view text) override {
    ++n_;
    line_.clear();
    line_ += "{\"type\":\"statement\",\"file\":";
    line_ += fileJson_;
    line_ += ",\"n\":";
    line_ += std::to_string(n_);
    line_ += ",\"text\":";
    AppendJsonString(line_, text);
    line_ += "}\n";
    console_.OutBuffered(line_);
  }

 private:
  Console& console_;
  std::string fileJson_;
  std::string line_;  // reused for every statement
  std::size_t n_ = 0;
};

// Reads the file chunk by chunk straight into the splitter, and stops reading where the owner
// check stops the script. False when the file could not be read to its end.
bool SplitFile(std::ifstream& in, ScriptStreamSplitter& splitter) {
  for (;;) {
    in.read(splitter.Room(kChunkBytes), static_cast<std::streamsize>(kChunkBytes));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (in.bad()) return false;
    if (!splitter.Added(got)) return true;
    if (got < kChunkBytes) break;
  }
  splitter.Finish();
  return true;
}

// The script's line: its statement count and the owner check's outcome, with the message
// where the check stopped the script.
void ReportScript(Console& c, const ScriptStreamSplitter& splitter, const StatementLines& lines,
                  const std::string& file, bool json) {
  const std::size_t count = splitter.Statements();
  const std::string& message = splitter.Message();
  if (json) {
    std::string line = "{\"type\":\"script\",\"file\":" + lines.FileJson() +
                       ",\"statements\":" + std::to_string(count) + ",\"message\":";
    if (!splitter.Stopped())
      line += "null";
    else
      AppendJsonString(line, message);
    line += "}";
    c.Out(line);
    return;
  }
  std::string report = fmt::format("{}: {} statement{}", file, count, count == 1 ? "" : "s");
  if (!splitter.Stopped()) {
    report += ", owner check passed";
  } else {
    report += ", owner check FAILED (the script stops there):";
    std::size_t start = 0;
    while (start < message.size()) {
      std::size_t end = message.find("\r\n", start);
      if (end == std::string::npos) end = message.size();
      report += "\n  " + message.substr(start, end - start);
      start = end + 2;
    }
  }
  c.Out(report);
}

}  // namespace

int RunCheckScript(const CheckScriptOptions& o, Console& c) {
  if (o.files.empty()) {
    c.Err("xemydbu: check-script needs at least one script file.");
    return kExitUsage;
  }
  StatementLines lines(c);
  // Plain output only counts the statements.
  ScriptStreamSplitter splitter(ScriptEncoding::kCp1252, o.json ? &lines : nullptr);
  bool ownerFailed = false;
  bool unreadable = false;
  for (const auto& file : o.files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      c.Err(fmt::format("xemydbu: {}: cannot be read (does it exist?)", file));
      unreadable = true;
      continue;
    }
    splitter.Reset();
    lines.StartFile(file);
    bool readToEnd = false;
    try {
      readToEnd = SplitFile(in, splitter);
    } catch (const std::exception& e) {
      c.Err(fmt::format("xemydbu: {}: the runner failed: {}", file, e.what()));
      unreadable = true;
      continue;
    }
    if (!readToEnd) {
      c.Err(fmt::format("xemydbu: {}: cannot be read to its end (a folder, or a read error after {} statements); "
                        "the rest was not checked",
                        file, splitter.Statements()));
      unreadable = true;
      continue;
    }
    if (splitter.Stopped()) ownerFailed = true;
    ReportScript(c, splitter, lines, file, o.json);
  }
  if (unreadable) return kExitUsage;
  return ownerFailed ? kExitFailed : kExitOk;
}

}  // namespace xemy::app
