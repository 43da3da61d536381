// A connection through unixODBC's driver manager, wide (UTF-16) functions only.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/odbc/sql_session.h"
#include "platform/odbc/taken_socket.h"

namespace xemy::odbc {

class OdbcConnection final : public ISqlSession {
 public:
  // Connects with SQLDriverConnectW, never prompting. Throws SqlFailure with the records of
  // the connection handle; the caller masks the connection string before echoing it.
  static std::unique_ptr<OdbcConnection> Open(const std::string& connectionString,
                                              int loginTimeoutSeconds = DefaultLoginTimeout());
  // How long a login may take where Open is not told (15 s unless set): a host that gives a
  // silent server up after a while bounds its logins by the same while.
  static int DefaultLoginTimeout();
  static void SetDefaultLoginTimeout(int seconds);
  ~OdbcConnection() override;
  OdbcConnection(const OdbcConnection&) = delete;
  OdbcConnection& operator=(const OdbcConnection&) = delete;

  void Execute(const std::string& sql) override;
  Rows Query(const std::string& sql, std::size_t maxRows) override;
  using ISqlSession::Query;
  // SQL_ATTR_CONNECTION_DEAD, asked of the driver.
  bool ConnectionDead() override;
  // SQLCancel on the statement in hand (thread-safe).
  bool Cancel() override;
  // Shuts the connection's socket down: a call blocked on a server that stopped answering
  // returns with a lost connection at once. Without a known socket, or when its descriptor
  // names another file by now, it cancels only.
  void Abandon() override;

  // SQLGetInfo(SQL_DBMS_NAME): "Microsoft SQL Server", "SQLite", ...
  std::string DbmsName() const;

  // Informational records (PRINT, warnings) of the last statement that succeeded.
  const std::vector<SqlDiagnostic>& LastInfo() const noexcept { return info_; }

 private:
  OdbcConnection() = default;
  Rows Run(const std::string& sql, bool wantRows, std::size_t maxRows);

  void* env_ = nullptr;  // SQLHENV
  void* dbc_ = nullptr;  // SQLHDBC
  bool connected_ = false;
  // The TCP socket the driver opened for this connection, none when it could not be told.
  std::optional<TakenSocket> socket_;
  // The statement running now, for Cancel from another thread.
  std::mutex running_mutex_;
  void* running_ = nullptr;  // SQLHSTMT
  std::vector<SqlDiagnostic> info_;
};

}  // namespace xemy::odbc
