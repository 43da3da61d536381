#include "app/single/database_target.h"

#include <fmt/format.h>

#include "app/common/module_loader.h"
#include "app/common/version_arg.h"
#include "app/single/command_support.h"
#include "app/single/lost_connection.h"
#include "app/common/mask.h"

namespace xemy::app {

DatabaseSession Connect(const DatabaseConnector& connect, const std::string& connection) {
  try {
    DatabaseSession db = connect(connection);
    if (!db.server) throw SetupError("cannot connect to the database.", SetupKind::kUnreachable);
    return db;
  } catch (const SetupError&) {
    throw;
  } catch (const std::exception& e) {
    throw SetupError(fmt::format("cannot connect with {}: {}. Check the connection string and that the server is "
                                 "reachable.",
                                 MaskConnectionString(connection), e.what()),
                     SetupKind::kUnreachable);
  }
}

namespace {

// Whether the database holds the suite's version table; true when that cannot be told (a
// lost connection is no proof of a foreign database).
bool HasVersionTable(IUpdateServer& server) {
  try {
    return server.gvGetValue("SELECT CASE WHEN OBJECT_ID(N'dbo.tSysDBVersion', N'U') IS NULL THEN 0 ELSE 1 END") != "0";
  } catch (const std::exception&) {
    return true;
  }
}

}  // namespace

// The version the database records; a setup error when it cannot be read or is no version.
std::int32_t ReadSourceVersion(IUpdateServer& server) {
  std::string text;
  try {
    text = server.gsGetDBVersion(kVersionKind);
  } catch (const std::exception& e) {
    throw SetupError("cannot read the database version: " + DescribeFailure(AsDBUError(e)),
                     HasVersionTable(server) ? SetupKind::kOther : SetupKind::kNotSuite);
  }
  const auto current = ParseVersion(text);
  if (!current)
    throw SetupError(fmt::format("the database reports the version '{}', which this program cannot read. "
                                 "Is it a database of the suite?",
                                 text),
                     SetupKind::kNotSuite);
  return *current;
}

// Takes the update lock where the server has one; released when the guard goes.
std::unique_ptr<LockGuard> TakeUpdateLock(const DatabaseSession& db, const std::string& command) {
  if (!db.lock) return nullptr;
  LockAttempt attempt;
  try {
    attempt = db.lock->TryAcquire(kUpdateLockResource);
  } catch (const std::exception& e) {
    if (ConnectionLost(db))
      throw SetupError("the connection to the database was lost while taking the update lock; nothing was "
                       "changed. Run the " + command + " again. " +
                           DescribeFailure(AsDBUError(e)),
                       SetupKind::kUnreachable);
    throw SetupError("cannot take the update lock on the database: " + DescribeFailure(AsDBUError(e)) +
                     "\nThe " + command + " needs a SQL Server database and a login that may call sp_getapplock.");
  }
  if (!attempt.acquired) {
    const std::string who = attempt.holder.empty() ? std::string("another session") : attempt.holder;
    // The update, verify and repair share the lock: each is told about the others as its own.
    const std::string running = command == "update" ? "another update is running on this database"
                                                    : "an update, verify or repair is running on this database";
    throw SetupError(fmt::format("{} (held by {}). Nothing was changed; wait until it has finished and run the {} "
                                 "again.",
                                 running, who, command),
                     SetupKind::kLocked);
  }
  return std::make_unique<LockGuard>(db.lock.get(), kUpdateLockResource);
}

// Who else is connected, where the server can tell. Not being able to list them is no reason
// to stop: it is said in place of the list.
std::optional<OtherSessions> ReadOtherSessions(const DatabaseSession& db) {
  if (!db.sessions) return std::nullopt;
  try {
    return db.sessions->ListOtherSessions();
  } catch (const std::exception& e) {
    OtherSessions unknown;
    unknown.visible = false;
    unknown.why = "listing them failed: " + DescribeFailure(AsDBUError(e));
    return unknown;
  }
}

}  // namespace xemy::app
