#include <fmt/format.h>

#include "app/single/database.h"
#include "app/common/module_loader.h"
#include "host/dbu_error.h"
#include "platform/odbc/odbc_connection.h"
#include "platform/odbc/odbc_server.h"

namespace xemy::app {

void BoundOdbcLogins(int seconds) { odbc::OdbcConnection::SetDefaultLoginTimeout(seconds); }

DatabaseSession ConnectOdbc(const std::string& connectionString) {
  // The program name is what a second update sees as the holder of the lock.
  const std::string connection = WithApplicationName(connectionString, "xemydbu");
  try {
    std::shared_ptr<COdbcUpdateServer> server = COdbcUpdateServer::Open(connection);
    DatabaseSession db;
    db.lock = server;
    db.trial = server.get();
    db.sessions = server.get();
    db.watch = server.get();
    db.connectionLost = [s = server.get()] { return s->ConnectionLost(); };
    db.server = std::move(server);
    return db;
  } catch (const DBUError& e) {
    // The server's description names the (masked) connection string and the driver's records.
    std::string why = e.Description();
    while (!why.empty() && (why.back() == ' ' || why.back() == '.' || why.back() == '\n' || why.back() == '\r'))
      why.pop_back();
    throw SetupError(fmt::format("cannot connect to the database: {}. Check the connection string, the ODBC driver "
                                 "and that the server is reachable.",
                                 why),
                     SetupKind::kUnreachable);
  }
}

}  // namespace xemy::app
