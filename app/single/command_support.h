// What the single-database commands share: loading and constructing the module, describing a
// failure, and the one guard that turns what ends a command into its exit status.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <exception>
#include <string>

#include "app/common/console.h"
#include "app/common/exit_status.h"
#include "app/common/interrupts.h"
#include "app/common/mask.h"
#include "app/common/module_loader.h"
#include "app/single/run_view.h"
#include "host/dbu_error.h"
#include "host/dbupdate.h"
#include "host/host_callback.h"
#include "host/update_server.h"

namespace xemy::app {

// A host that shows nothing: for counting builds, where the module reports nothing.
class NullHost : public IMMCInterface {
 public:
  void gSetStatusbar(std::int32_t, const StatusValue&) override {}
};

// Prints a usage or setup error; exit status 2.
int Usage(Console& c, const Masker& mask, const std::string& message);

// A version option's value (--from, --to); a setup error when it is none.
std::int32_t VersionOption(const std::string& name, const std::string& text);

// Calls gConstructor now and gDestructor when it goes, as the suite's host does.
class ConstructedModule {
 public:
  ConstructedModule(IDBUpdate& entry, IMMCInterface& host, IUpdateServer& server) : entry_(entry) {
    entry_.gConstructor(host, server);
  }
  ~ConstructedModule() {
    try {
      entry_.gDestructor();
    } catch (...) {
    }
  }
  IDBUpdate* operator->() { return &entry_; }
  IDBUpdate& operator*() { return entry_; }

 private:
  IDBUpdate& entry_;
};

RenamedModule RenamedOption(bool allowed);

// The module's last version: its base version plus the builds an update of the bare
// release takes.
std::int32_t LastVersion(IDBUpdate& entry, const ModuleRelease& release);

// "error N: description" and the source chain, one "at" line a procedure.
std::string DescribeFailure(const DBUError& e);
// Any failure as the one failure type (an unexpected one as an internal error of the program).
DBUError AsDBUError(const std::exception& e);

// "Module XemyDBU1902 (/x/XemyDBU1902.so), release 19.2, last version 19.02.21 (190221)".
std::string ModuleLine(const LoadedModule& module, std::int32_t last);

// One guard for every command: a setup error is a usage exit (nothing was changed), any other
// failure the module's. setupLead leads the setup message; jsonResult ends a JSON stream with
// the result line, so that its reader learns the outcome whatever ended the run; a log, where
// there is one, records either.
template <typename Body>
int Guarded(Console& c, const Masker& mask, Body&& body, const std::string& setupLead = "",
            bool jsonResult = false, LogFileView* log = nullptr, const Interrupts* interrupts = nullptr) {
  try {
    return body();
  } catch (const SetupError& e) {
    // A signal stopped the server before the update began: whatever failed then failed for it.
    if (const int sig = interrupts ? interrupts->First() : 0) {
      const std::string message = fmt::format("interrupted by {} before the update started; nothing was changed ({}).",
                                              SignalName(sig), e.what());
      if (jsonResult) WriteSetupResult(c, mask, message, SetupKind::kInterrupted, InterruptedExit(sig));
      if (log) log->Note("update not started (exit status " + std::to_string(InterruptedExit(sig)) + "): " + message);
      c.Err("xemydbu: " + mask(message));
      return InterruptedExit(sig);
    }
    if (jsonResult) WriteSetupResult(c, mask, e.what(), e.Kind());
    if (log) log->NotStarted(setupLead + e.what());
    return Usage(c, mask, setupLead + e.what());
  } catch (const std::exception& e) {
    const int sig = interrupts ? interrupts->First() : 0;
    const std::string failure = (sig ? "interrupted by " + SignalName(sig) + ": " : "the module failed: ") +
                                DescribeFailure(AsDBUError(e));
    if (log) log->Note((sig ? "update INTERRUPTED: " : "update FAILED: ") + failure);
    c.Err("xemydbu: " + mask(failure));
    return sig ? InterruptedExit(sig) : kExitFailed;
  }
}

// After the run: a log that lost records is an incomplete record of what happened. The
// outcome stands; an update that went through says so with its own status.
int LogChecked(Console& c, const LogFileView* log, int status);

}  // namespace xemy::app
