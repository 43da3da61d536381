// What the update server needs from a database connection: run a batch, read a result.
// The ODBC connection implements it; tests put a scripted fake in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/update_server.h"

namespace xemy::odbc {

// One diagnostic record of the driver (SQLGetDiagRec): SQLSTATE, the server's own error
// number (0 when the driver manager or the driver itself reports) and the message.
struct SqlDiagnostic {
  std::string sqlState;
  std::int32_t native = 0;
  std::string message;
};

// A statement or connection that failed, with all records the driver gave for it.
class SqlFailure : public std::runtime_error {
 public:
  explicit SqlFailure(std::vector<SqlDiagnostic> records)
      : std::runtime_error(records.empty() ? std::string("ODBC call failed") : records.front().message),
        records_(std::move(records)) {}
  const std::vector<SqlDiagnostic>& Records() const noexcept { return records_; }

 private:
  std::vector<SqlDiagnostic> records_;
};

using Rows = std::vector<std::vector<DbCell>>;

// Throws DBUError 50508 (no source) when sql holds a NUL character, naming where: a driver
// reading it up to the NUL would run a shorter statement than the one given (a DELETE
// without its WHERE).
void RequireNoNul(const std::string& sql);

// A record that says the connection broke: SQLSTATE class 08 (08S01 link failure, 08003 not
// open, 08007 lost during a commit), or FreeTDS' own numbers for a failed read or write and
// the stream's end, which it may report as HY000 (error_map.cpp holds the signs).
bool SaysConnectionLost(const std::vector<SqlDiagnostic>& records);

class ISqlSession {
 public:
  virtual ~ISqlSession() = default;
  // Runs one batch and consumes every result it produces, so that an error raised by a later
  // statement of the batch is not lost. Throws SqlFailure.
  virtual void Execute(const std::string& sql) = 0;
  // Rows of the first result set that has columns (at most maxRows), every cell as text.
  // The rest of the batch is consumed as in Execute. Throws SqlFailure.
  virtual Rows Query(const std::string& sql,
                     std::size_t maxRows = std::numeric_limits<std::size_t>::max()) = 0;
  // After a failure: whether the driver holds the connection for dead (the server then has
  // rolled back what the session had open).
  virtual bool ConnectionDead() { return false; }
  // From another thread: asks the server to stop the statement running now (a batch that
  // waits for a lock); the running Execute or Query then fails. False when nothing runs.
  virtual bool Cancel() { return false; }
  // From another thread: gives the connection up without waiting for the server (one that
  // stopped answering); the running call and every later one fail as a lost connection.
  virtual void Abandon() {}
};

}  // namespace xemy::odbc
