// xemydbu plan: the builds an update from a version would run; no database needed.
#include <fmt/format.h>

#include <algorithm>

#include "app/common/version_arg.h"
#include "app/single/command_support.h"
#include "app/single/commands.h"
#include "platform/memory/memory_server.h"

namespace xemy::app {

int RunPlan(const PlanOptions& o, Console& c) {
  Masker mask;
  return Guarded(c, mask, [&] {
    LoadedModule module(o.modulePath, RenamedOption(o.allowRenamedModule));
    const ModuleRelease release = module.Release();
    const std::int32_t from = o.from ? VersionOption("--from", *o.from) : release.BaseVersion();
    NullHost host;
    CMemoryUpdateServer server;  // not called: counting needs no database
    ConstructedModule entry(module.Entry(), host, server);
    const std::int32_t last = LastVersion(module.Entry(), release);
    const std::int32_t steps = entry->plTasks(from);
    std::string text = ModuleLine(module, last) + "\n";
    text += fmt::format("Update from {} ({}): {} build step{}\n", FormatVersion(from), from, steps,
                        steps == 1 ? "" : "s");
    // The module steps through every version above both the source and its base.
    const std::int32_t first = std::max(from, release.BaseVersion()) + 1;
    for (std::int32_t v = first; v < first + steps; ++v) text += "  " + FormatVersion(v) + "\n";
    c.Out(text);
    return kExitOk;
  });
}

}  // namespace xemy::app
