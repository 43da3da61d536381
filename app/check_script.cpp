// check-script: splits build scripts the way the module will, before they ship.
#include <fmt/format.h>

#include <fstream>
#include <algorithm>
#include <utility>

#include "app/commands.h"
#include "app/json_text.h"
#include "sql/codepage.h"
#include "sql/script_runner.h"

namespace xemy::app {

int RunCheckScript(const CheckScriptOptions& o, Console& c) {
  if (o.files.empty()) {
    c.Err("xemydbu: check-script needs at least one script file.");
    return kExitUsage;
  }
  CScriptRunner runner;
  runner.pbSaveStatementsInCollection(true);
  bool ownerFailed = false;
  bool unreadable = false;
  std::string line;
  for (const auto& file : o.files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      c.Err(fmt::format("xemydbu: {}: cannot be read (does it exist?)", file));
      unreadable = true;
      continue;
    }
    std::string bytes;
    in.seekg(0, std::ios::end);
    bytes.resize(static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())));
    in.seekg(0, std::ios::beg);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    std::string text = Cp1252ToUtf8(bytes);
    runner.gResetStatementsCollection();
    std::string message;
    try {
      runner.gbStart(std::move(text), true, message);
    } catch (const std::exception& e) {
      c.Err(fmt::format("xemydbu: {}: the runner failed: {}", file, e.what()));
      unreadable = true;
      continue;
    }
    const auto* statements = runner.poStatementsCollection();
    const std::size_t count = statements ? statements->size() : 0;
    if (!message.empty()) ownerFailed = true;
    if (o.json) {
      std::string fileJson;
      AppendJsonString(fileJson, file);
      for (std::size_t i = 0; i < count; ++i) {
        line.clear();
        line += "{\"type\":\"statement\",\"file\":";
        line += fileJson;
        line += ",\"n\":";
        line += std::to_string(i + 1);
        line += ",\"text\":";
        AppendJsonString(line, (*statements)[i]);
        line += '}';
        c.Out(line);
      }
      line = "{\"type\":\"script\",\"file\":" + fileJson + ",\"statements\":" + std::to_string(count) + ",\"message\":";
      if (message.empty())
        line += "null";
      else
        AppendJsonString(line, message);
      line += '}';
      c.Out(line);
    } else {
      line = fmt::format("{}: {} statement{}", file, count, count == 1 ? "" : "s");
      if (message.empty()) {
        line += ", owner check passed";
      } else {
        line += ", owner check FAILED (the script stops there):";
        std::size_t start = 0;
        while (start < message.size()) {
          std::size_t end = message.find("\r\n", start);
          if (end == std::string::npos) end = message.size();
          line += "\n  " + message.substr(start, end - start);
          start = end + 2;
        }
      }
      c.Out(line);
    }
  }
  if (unreadable) return kExitUsage;
  return ownerFailed ? kExitFailed : kExitOk;
}

}  // namespace xemy::app
