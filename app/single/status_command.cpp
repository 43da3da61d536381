// xemydbu status: the database's version, what an update would run, and who else is connected.
#include <fmt/format.h>

#include <algorithm>

#include "app/common/connection.h"
#include "app/common/version_arg.h"
#include "app/single/command_support.h"
#include "app/single/commands.h"
#include "app/single/database_target.h"

namespace xemy::app {

// Prints the database version, the module's last version, the pending build steps and the other
// sessions; with --json it writes only the status result line.
int RunStatus(const StatusOptions& o, Console& c, const DatabaseConnector& connect) {
  Masker mask;
  const auto connection = ConnectionFrom(o.connection);
  if (!connection) {
    const std::string message = "status needs a database: give --connection STR or set XEMYDBU_CONNECTION.";
    // In JSON mode the setup result line goes out before the usage message, so a reader of the
    // JSON lines still gets a result object.
    if (o.json) WriteSetupResult(c, mask, message);
    return Usage(c, mask, message);
  }
  // Registered before Guarded runs, so a failure that quotes the connection is masked.
  mask.AddSecretsOf(*connection);
  return Guarded(c, mask, [&] {
    LoadedModule module(o.modulePath, RenamedOption(o.allowRenamedModule));
    DatabaseSession db = Connect(connect, *connection);
    const std::int32_t current = ReadSourceVersion(*db.server);
    NullHost host;
    ConstructedModule entry(module.Entry(), host, *db.server);
    const std::int32_t last = LastVersion(module.Entry(), module.Release());
    const std::int32_t steps = entry->plTasks(current);
    std::string report = fmt::format("Database version: {} ({})\n", FormatVersion(current), current);
    report += fmt::format("Module {}: last version {} ({})\n", module.Name(), FormatVersion(last), last);
    report += fmt::format("Pending: {} build step{}{}\n", steps, steps == 1 ? "" : "s",
                          steps == 0 ? " (nothing to do)" : "");
    if (steps > 0) {
      // The first build is one past the later of the database version and the release's base
      // version: with current 10, base 4 and 3 steps, the builds run from 11 to 13.
      const std::int32_t first = std::max(current, module.Release().BaseVersion()) + 1;
      report += fmt::format("Builds to run: {} to {}\n", FormatVersion(first), FormatVersion(first + steps - 1));
    }
    // JSON returns before the other sessions are read; the text report built above is dropped.
    if (o.json) {
      WriteStatusResult(c, FormatVersion(current), FormatVersion(last), steps);
      return kExitOk;
    }
    const auto others = ReadOtherSessions(db);
    // "none" is written only when the server could see the sessions and found none; an unreadable
    // list is left to OtherSessionsLines.
    if (others && others->visible && others->sessions.empty()) report += "Other sessions on this database: none\n";
    for (const auto& line : OtherSessionsLines(others)) report += line + "\n";
    c.Out(report);
    return kExitOk;
  }, "", o.json);
}

}  // namespace xemy::app
