// A connection to a customer database: the update server the module works through and the
// lock that keeps a second update out.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/single/update_lock.h"
#include "host/update_server.h"

namespace xemy::app {

struct DatabaseSession {
  std::shared_ptr<IUpdateServer> server;
  // The server's own lock where it has one (then the same object as server).
  std::shared_ptr<IUpdateLock> lock;
  // The server's trial bracket, when it has one (update --trial); points into server.
  ITrialTransaction* trial = nullptr;
  // Who else is connected to the database, when the server can tell; points into server.
  ISessionList* sessions = nullptr;
  // The watch over the update's statements, when the server has one; points into server.
  IStatementWatch* watch = nullptr;
  // Whether the server found its connection broken; unset: it cannot tell.
  std::function<bool()> connectionLost;
};

// Opens a session from a connection string; throws SetupError (message without the
// password) when the database cannot be reached.
using DatabaseConnector = std::function<DatabaseSession(const std::string& connectionString)>;

// SQL Server over ODBC.
DatabaseSession ConnectOdbc(const std::string& connectionString);
// Every later ODBC login of the process waits at most this long for the server (15 s unless
// set): a run that gives a silent server up after --server-timeout must not then wait longer
// for a login, such as the fresh one that reads the version recorded.
void BoundOdbcLogins(int seconds);

}  // namespace xemy::app
