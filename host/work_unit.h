// Each unit of the module's work (a task, a script statement, a version record) runs whole or
// not at all when the server offers a unit bracket: a rerun after a cut then finds a task's
// change either complete or absent, and its test-first check holds.
#pragma once

#include "host/dbu_error.h"
#include "host/server_capabilities.h"
#include "host/update_server.h"

namespace xemy {

// Opens a unit on construction when the server offers one; Commit keeps it, leaving scope
// without Commit rolls it back. Without the capability it does nothing.
class WorkUnit {
 public:
  explicit WorkUnit(IUpdateServer* server) : unit_(dynamic_cast<IUnitOfWork*>(server)) {
    if (unit_) unit_->BeginUnit();
  }
  ~WorkUnit() {
    if (!unit_) return;
    try {
      unit_->RollBackUnit();
    } catch (...) {
      // The failure in flight is the one to report; a session that ends rolls back anyway.
    }
  }
  WorkUnit(const WorkUnit&) = delete;
  WorkUnit& operator=(const WorkUnit&) = delete;

  void Commit() {
    IUnitOfWork* unit = unit_;
    unit_ = nullptr;  // a failed commit has rolled the unit back already
    if (unit) unit->CommitUnit();
  }

 private:
  IUnitOfWork* unit_;
};

// Runs f as one unit of the server's work. A unit the server rolled back whole for a reason
// that passes (a deadlock victim) runs again while the server says so: f tests first, so a
// second run does what the first would have done.
template <class F>
void AsWorkUnit(IUpdateServer* server, F&& f) {
  auto* retries = dynamic_cast<IUnitOfWork*>(server);
  for (int attempt = 1;; ++attempt) {
    try {
      WorkUnit unit(server);
      f();
      unit.Commit();
      return;
    } catch (const DBUError& e) {
      if (!retries || !retries->RetryUnit(e, attempt)) throw;
    }
  }
}

}  // namespace xemy
