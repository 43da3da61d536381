#include <fmt/format.h>

#include "app/database.h"
#include "app/module_loader.h"
#include "errors/dbu_error.h"
#include "platform/odbc/odbc_server.h"

namespace xemy::app {

namespace {

class OdbcLock : public IUpdateLock {
 public:
  explicit OdbcLock(IAppLock& lock) : lock_(lock) {}
  LockAttempt TryAcquire(const std::string& resource) override {
    LockAttempt a;
    a.acquired = lock_.TryAcquire(resource, a.holder);
    return a;
  }
  void Release(const std::string& resource) override { lock_.Release(resource); }

 private:
  IAppLock& lock_;
};

}  // namespace

DatabaseSession ConnectOdbc(const std::string& connectionString) {
  // The program name is what a second update sees as the holder of the lock.
  const std::string connection = WithApplicationName(connectionString, "xemydbu");
  try {
    auto server = COdbcUpdateServer::Open(connection);
    DatabaseSession db;
    db.lock = std::make_unique<OdbcLock>(*server);
    db.trial = server.get();
    db.server = std::move(server);
    return db;
  } catch (const DBUError& e) {
    // The server's description names the (masked) connection string and the driver's records.
    std::string why = e.Description();
    while (!why.empty() && (why.back() == ' ' || why.back() == '.' || why.back() == '\n' || why.back() == '\r'))
      why.pop_back();
    throw SetupError(fmt::format("cannot connect to the database: {}. Check the connection string, the ODBC driver "
                                 "and that the server is reachable.",
                                 why));
  }
}

}  // namespace xemy::app
