// xemydbu --version: the program's version, then the module it finds and the release it serves.
#include <fmt/format.h>

#include "app/single/command_support.h"
#include "app/single/commands.h"
#include "platform/memory/memory_server.h"

namespace xemy::app {

const char* ProgramVersion() { return XEMYDBU_VERSION; }

int RunVersion(const VersionOptions& o, Console& c) {
  Masker mask;
  c.Out(fmt::format("xemydbu {}", ProgramVersion()));
  return Guarded(
      c, mask,
      [&] {
        // --version names whatever module it finds, renamed or not.
        LoadedModule module(o.modulePath, RenamedModule::kAllow);
        NullHost host;
        CMemoryUpdateServer server;  // not called: counting needs no database
        ConstructedModule entry(module.Entry(), host, server);
        c.Out(ModuleLine(module, LastVersion(module.Entry(), module.Release())));
        return kExitOk;
      },
      "no update module: ");
}

std::int32_t ModuleLastVersion(const std::string& modulePath, bool allowRenamedModule) {
  LoadedModule module(modulePath, RenamedOption(allowRenamedModule));
  NullHost host;
  CMemoryUpdateServer server;  // not called: counting needs no database
  ConstructedModule entry(module.Entry(), host, server);
  return LastVersion(module.Entry(), module.Release());
}

}  // namespace xemy::app
