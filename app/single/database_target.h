// The database a command works on: connecting, the update lock, the version it records, and
// who else is connected.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/single/database.h"
#include "host/server_capabilities.h"
#include "host/update_server.h"

namespace xemy::app {

// A session from the connector; a setup error (unreachable, password masked) when there is none.
DatabaseSession Connect(const DatabaseConnector& connect, const std::string& connection);

// Holds the update lock; lets it go when it goes.
class LockGuard {
 public:
  LockGuard(IUpdateLock* lock, std::string resource) : lock_(lock), resource_(std::move(resource)) {}
  ~LockGuard() {
    if (!lock_) return;
    try {
      lock_->Release(resource_);
    } catch (...) {
      // The server drops a session lock when the session ends; nothing is lost.
    }
  }

 private:
  IUpdateLock* lock_;
  std::string resource_;
};

// Takes the update lock where the server has one; released when the guard goes. A setup
// error (locked, unreachable, or no lock to take) when it cannot be had.
// command: the command that takes it, as its messages name it.
std::unique_ptr<LockGuard> TakeUpdateLock(const DatabaseSession& db, const std::string& command = "update");

// The version the database records; a setup error when it cannot be read or is no version.
std::int32_t ReadSourceVersion(IUpdateServer& server);

// Who else is connected, where the server can tell. Not being able to list them is no reason
// to stop: it is said in place of the list.
std::optional<OtherSessions> ReadOtherSessions(const DatabaseSession& db);

}  // namespace xemy::app
