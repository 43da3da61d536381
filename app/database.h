// A connection to a customer database: the update server the module works through and the
// lock that keeps a second update out.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/update_lock.h"
#include "host/update_server.h"
#include "platform/trial_transaction.h"

namespace xemy::app {

struct DatabaseSession {
  std::unique_ptr<IUpdateServer> server;
  std::unique_ptr<IUpdateLock> lock;
  // The server's trial bracket, when it has one (update --trial); points into server.
  ITrialTransaction* trial = nullptr;
};

// Opens a session from a connection string; throws SetupError (message without the
// password) when the database cannot be reached.
using DatabaseConnector = std::function<DatabaseSession(const std::string& connectionString)>;

// SQL Server over ODBC.
DatabaseSession ConnectOdbc(const std::string& connectionString);

}  // namespace xemy::app
