/*
 * Helpers that the single-database commands share: the usage exit, version options, the module's
 * last version, failure texts, and the log check that can change an exit status.
 */
#include "app/single/command_support.h"

#include "app/common/version_arg.h"

namespace xemy::app {

int Usage(Console& c, const Masker& mask, const std::string& message) {
  c.Err("xemydbu: " + mask(message));
  return kExitUsage;
}

// An option such as --from abc fails as "--from abc: not a version...", a SetupError that the
// command guard reports as a usage exit.
std::int32_t VersionOption(const std::string& name, const std::string& text) {
  const auto v = ParseVersion(text);
  if (!v)
    throw SetupError(fmt::format("{} {}: not a version. Write it as a number (190203) or as a text (19.02.3).", name, text));
  return *v;
}

RenamedModule RenamedOption(bool allowed) { return allowed ? RenamedModule::kAllow : RenamedModule::kRefuse; }

std::int32_t LastVersion(IDBUpdate& entry, const ModuleRelease& release) {
  // For example, a base version of 190200 and 21 builds give 190221.
  return release.BaseVersion() + entry.plTasks(release.BaseVersion());
}

std::string DescribeFailure(const DBUError& e) {
  std::string out = fmt::format("error {}: {}", e.Number(), e.Description());
  for (const auto& line : SourceLines(e.Source())) out += "\n  at " + line;
  return out;
}

DBUError AsDBUError(const std::exception& e) {
  // A DBUError keeps its number and source; any other exception becomes an internal error from
  // "xemydbu" that carries its message.
  if (const auto* d = dynamic_cast<const DBUError*>(&e)) return *d;
  return DBUError(kErrInternal, "xemydbu", e.what());
}

std::string ModuleLine(const LoadedModule& module, std::int32_t last) {
  return fmt::format("Module {} ({}), release {}.{}, last version {} ({})", module.Name(), module.Path(),
                     module.Release().major, module.Release().minor, FormatVersion(last), last);
}

int LogChecked(Console& c, const LogFileView* log, int status) {
  // A lost record turns a successful exit into kExitRecordLost, while a failing status stays as it
  // is.
  if (!log || log->LostRecords() == 0) return status;
  c.Err(fmt::format("xemydbu: WARNING: {} record{} {} {} ({}): the log is no complete record of this run. The "
                    "outcome shown here stands.",
                    log->LostRecords(), log->LostRecords() == 1 ? "" : "s", kLogLostWords, log->Path(),
                    log->LostReason()));
  return status == kExitOk ? kExitRecordLost : status;
}

}  // namespace xemy::app
