/*
 * Wraps unixODBC's wide API for one connection. Open allocates the environment and connection
 * handles, connects, and, under a process-wide mutex, notes the one TCP socket that appeared
 * during the connect so Abandon can shut it down later. Execute and Query both go through Run,
 * which allocates a statement per call, publishes its handle in running_ for Cancel from another
 * thread, and walks every result of the batch. Text crosses the API as UTF-16, and each failing
 * call becomes a SqlFailure carrying the handle's diagnostic records.
 */
#include "platform/odbc/odbc_connection.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <set>
#include <vector>

#include "platform/odbc/odbc_text.h"

// ToW and FromW copy char16_t units one-for-one into and out of SQLWCHAR, which only holds if both
// are 16 bits wide.
static_assert(sizeof(SQLWCHAR) == 2, "the wide ODBC API must use 16-bit SQLWCHAR (unixODBC default)");

namespace xemy::odbc {

namespace {

using WBuffer = std::vector<SQLWCHAR>;

// The terminator is counted in size(), so Run passes size() - 1 as the length in characters.
WBuffer ToW(const std::string& s) {
  const std::u16string u = Utf8ToUtf16(s);
  WBuffer w(u.begin(), u.end());
  w.push_back(0);
  return w;
}

// Converts exactly n units; callers clamp n to the filled part of their buffer.
std::string FromW(const SQLWCHAR* w, std::size_t n) {
  std::u16string u(n, u'\0');
  std::copy(w, w + n, u.begin());
  return Utf16ToUtf8(u);
}

// Reads records numbered from 1 until SQLGetDiagRecW stops succeeding; a null handle yields none.
std::vector<SqlDiagnostic> Diagnostics(SQLSMALLINT type, SQLHANDLE h) {
  std::vector<SqlDiagnostic> out;
  if (!h) return out;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    WBuffer msg(1024);
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLGetDiagRecW(type, h, i, state, &native, msg.data(),
                                  static_cast<SQLSMALLINT>(msg.size()), &len);
    // A message longer than 1023 units comes back truncated with len giving its full length, so
    // the record is read again into len + 1 units; len 1500 grows msg to 1501.
    if (rc == SQL_SUCCESS_WITH_INFO && len >= static_cast<SQLSMALLINT>(msg.size())) {
      msg.resize(static_cast<std::size_t>(len) + 1);
      rc = SQLGetDiagRecW(type, h, i, state, &native, msg.data(), static_cast<SQLSMALLINT>(msg.size()), &len);
    }
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
    // A negative len counts as 0, and a length still beyond the buffer is capped below its
    // terminator.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(len, 0)), msg.size() - 1);
    out.push_back({FromW(state, 5), static_cast<std::int32_t>(native), FromW(msg.data(), n)});
  }
  return out;
}

[[noreturn]] void Fail(SQLSMALLINT type, SQLHANDLE h, const char* what) {
  auto records = Diagnostics(type, h);
  // Adds one HY000 record naming the call, so the exception always carries at least one record.
  if (records.empty()) records.push_back({"HY000", 0, std::string(what) + " fehlgeschlagen"});
  throw SqlFailure(std::move(records));
}

// SQL_NO_DATA counts as failure here, so callers expecting it test for it first.
bool Ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

class Statement {
 public:
  explicit Statement(SQLHDBC dbc) {
    // No statement handle exists yet, so the diagnostics come from the connection handle.
    if (!Ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h_))) Fail(SQL_HANDLE_DBC, dbc, "SQLAllocHandle(STMT)");
  }
  ~Statement() {
    if (h_) SQLFreeHandle(SQL_HANDLE_STMT, h_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  SQLHSTMT get() const { return h_; }

 private:
  SQLHSTMT h_ = SQL_NULL_HSTMT;
};

// Reads one cell as text in pieces, however long it is.
DbCell ReadCell(SQLHSTMT st, SQLUSMALLINT col) {
  std::u16string value;
  WBuffer buf(2048);
  for (;;) {
    SQLLEN ind = 0;
    // The length is in bytes; ind gives the bytes still to come from this piece. A 5000-unit value
    // gives 10000 bytes, over the 2047 units of room, so 2047 are appended, then 2047 more, then
    // the last 906 with SQL_SUCCESS.
    SQLRETURN rc = SQLGetData(st, col, SQL_C_WCHAR, buf.data(),
                              static_cast<SQLLEN>(buf.size() * sizeof(SQLWCHAR)), &ind);
    if (rc == SQL_NO_DATA) break;
    if (!Ok(rc)) Fail(SQL_HANDLE_STMT, st, "SQLGetData");
    // NULL becomes an empty optional, distinct from an empty string.
    if (ind == SQL_NULL_DATA) return std::nullopt;
    const std::size_t room = buf.size() - 1;
    std::size_t got = (ind == SQL_NO_TOTAL || static_cast<std::size_t>(ind) / sizeof(SQLWCHAR) > room)
                          ? room
                          : static_cast<std::size_t>(ind) / sizeof(SQLWCHAR);
    value.append(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(got));
    if (rc == SQL_SUCCESS) break;
    // SUCCESS_WITH_INFO: 01004 means more of the value follows; anything else ends the cell.
    if (got < room) break;
  }
  return Utf16ToUtf8(value);
}

// The process' connected TCP sockets (by descriptor). The driver does not tell which socket
// belongs to a connection; the one that appears while connecting is it.
std::set<int> ConnectedSockets() {
  std::set<int> out;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    // Skips entries that are not plain numbers, such as "." and "..".
    if (end == e->d_name || *end) continue;
    struct stat st {};
    if (::fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    sockaddr_storage peer{};
    socklen_t len = sizeof(peer);
    // Unconnected sockets fail getpeername and are left out; without /proc the set is empty and
    // Open takes no socket.
    if (::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &len) != 0) continue;
    if (peer.ss_family == AF_INET || peer.ss_family == AF_INET6) out.insert(static_cast<int>(fd));
  }
  ::closedir(d);
  return out;
}

// Connections of one process open one at a time, so that each finds its own socket.
std::mutex& OpenMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

namespace {
std::atomic<int> defaultLoginTimeout{15};
}  // namespace

int OdbcConnection::DefaultLoginTimeout() { return defaultLoginTimeout.load(); }
void OdbcConnection::SetDefaultLoginTimeout(int seconds) { defaultLoginTimeout.store(seconds); }

std::unique_ptr<OdbcConnection> OdbcConnection::Open(const std::string& connectionString,
                                                     int loginTimeoutSeconds) {
  // Handles stored in c are freed by its destructor on any throw; connected_ stays false until the
  // connect succeeds, so a failed connect is never disconnected.
  std::unique_ptr<OdbcConnection> c(new OdbcConnection());
  SQLHENV env = SQL_NULL_HENV;
  if (!Ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
    throw SqlFailure({{"HY001", 0, "ODBC-Umgebung konnte nicht angelegt werden"}});
  c->env_ = env;
  // ODBC 3 behaviour is declared on the environment before a connection handle is allocated from
  // it.
  if (!Ok(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)))
    Fail(SQL_HANDLE_ENV, env, "SQLSetEnvAttr");
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!Ok(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) Fail(SQL_HANDLE_ENV, env, "SQLAllocHandle(DBC)");
  c->dbc_ = dbc;
  // Zero or less keeps the driver's own timeout; the attribute's result is not checked.
  if (loginTimeoutSeconds > 0)
    SQLSetConnectAttrW(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeoutSeconds)), 0);
  WBuffer w = ToW(connectionString);
  SQLWCHAR out[1024];
  SQLSMALLINT outLen = 0;
  // Held across both snapshots and the connect, so a socket another Open creates meanwhile cannot
  // be taken for this one.
  std::unique_lock<std::mutex> opening(OpenMutex());
  const std::set<int> before = ConnectedSockets();
  SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, w.data(), SQL_NTS, out,
                                   static_cast<SQLSMALLINT>(sizeof(out) / sizeof(out[0])), &outLen,
                                   SQL_DRIVER_NOPROMPT);
  if (Ok(rc)) {
    std::vector<int> added;
    for (int fd : ConnectedSockets())
      if (!before.count(fd)) added.push_back(fd);
    // None or several new sockets leave socket_ empty, and Abandon can then only cancel.
    if (added.size() == 1) c->socket_ = TakenSocket::Take(added.front());
  }
  opening.unlock();
  // The buffer held the password; do not leave it lying around.
  std::fill(w.begin(), w.end(), SQLWCHAR{0});
  // out holds the completed connection string, which may repeat the password.
  std::fill(std::begin(out), std::end(out), SQLWCHAR{0});
  if (!Ok(rc)) Fail(SQL_HANDLE_DBC, dbc, "SQLDriverConnect");
  c->connected_ = true;
  return c;
}

// Disconnects before freeing the connection handle, and frees the environment last, since the
// connection was allocated from it.
OdbcConnection::~OdbcConnection() {
  if (dbc_) {
    if (connected_) SQLDisconnect(static_cast<SQLHDBC>(dbc_));
    SQLFreeHandle(SQL_HANDLE_DBC, static_cast<SQLHDBC>(dbc_));
  }
  if (env_) SQLFreeHandle(SQL_HANDLE_ENV, static_cast<SQLHENV>(env_));
}

std::string OdbcConnection::DbmsName() const {
  SQLWCHAR buf[256] = {};
  SQLSMALLINT len = 0;
  // SQLGetInfoW counts in bytes, so the byte length is halved and capped at 255 units; a failure
  // yields an empty name.
  if (!Ok(SQLGetInfoW(static_cast<SQLHDBC>(dbc_), SQL_DBMS_NAME, buf, sizeof(buf), &len))) return {};
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(len, 0)) / sizeof(SQLWCHAR),
                                              sizeof(buf) / sizeof(buf[0]) - 1);
  return FromW(buf, n);
}

void OdbcConnection::Execute(const std::string& sql) { Run(sql, false, 0); }

bool OdbcConnection::ConnectionDead() {
  SQLUINTEGER dead = SQL_CD_FALSE;
  // A driver that rejects the attribute is taken to have a live connection.
  if (!Ok(SQLGetConnectAttrW(static_cast<SQLHDBC>(dbc_), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr))) return false;
  return dead == SQL_CD_TRUE;
}

Rows OdbcConnection::Query(const std::string& sql, std::size_t maxRows) { return Run(sql, true, maxRows); }

bool OdbcConnection::Cancel() {
  // The lock keeps Run from freeing the handle between the check and SQLCancel.
  std::lock_guard<std::mutex> lock(running_mutex_);
  if (!running_) return false;
  return Ok(SQLCancel(static_cast<SQLHSTMT>(running_)));
}

void OdbcConnection::Abandon() {
  // The descriptor stays the driver's (it closes it); only the traffic ends, and only while
  // the number still names the socket taken when connecting.
  if (socket_ && socket_->ShutDown()) return;
  Cancel();
}

Rows OdbcConnection::Run(const std::string& sql, bool wantRows, std::size_t maxRows) {
  // Cleared first, so after a failure it holds only records gathered before the failing result.
  info_.clear();
  RequireNoNul(sql);
  Statement st(static_cast<SQLHDBC>(dbc_));
  const SQLHSTMT h = st.get();
  {
    std::lock_guard<std::mutex> lock(running_mutex_);
    running_ = h;
  }
  // Declared after st, so it is destroyed first: running_ is cleared under the lock before the
  // handle is freed.
  struct NotRunning {
    OdbcConnection& c;
    ~NotRunning() {
      std::lock_guard<std::mutex> lock(c.running_mutex_);
      c.running_ = nullptr;
    }
  } notRunning{*this};
  WBuffer w = ToW(sql);
  // The length in characters, as the wide function takes it; the check above keeps a driver
  // that stops at a NUL from seeing less than this.
  SQLRETURN rc = SQLExecDirectW(h, w.data(), static_cast<SQLINTEGER>(w.size() - 1));
  Rows rows;
  bool haveRows = false;
  for (;;) {
    if (rc == SQL_ERROR || rc == SQL_INVALID_HANDLE) Fail(SQL_HANDLE_STMT, h, "SQLExecDirect");
    if (rc == SQL_SUCCESS_WITH_INFO) {
      auto more = Diagnostics(SQL_HANDLE_STMT, h);
      info_.insert(info_.end(), more.begin(), more.end());
    }
    // SQL_NO_DATA from the execute is a statement that touched no rows; no columns are asked then.
    if (rc != SQL_NO_DATA) {
      SQLSMALLINT cols = 0;
      if (!Ok(SQLNumResultCols(h, &cols))) Fail(SQL_HANDLE_STMT, h, "SQLNumResultCols");
      if (cols > 0) {
        // Only the first result set with columns is read; SQLMoreResults discards the rest of
        // it and any later set unread.
        if (wantRows && !haveRows) {
          haveRows = true;
          // Rows past maxRows stay unread; Query with maxRows 1 fetches a single row.
          while (rows.size() < maxRows) {
            SQLRETURN f = SQLFetch(h);
            if (f == SQL_NO_DATA) break;
            if (!Ok(f)) Fail(SQL_HANDLE_STMT, h, "SQLFetch");
            std::vector<DbCell> row;
            row.reserve(static_cast<std::size_t>(cols));
            for (SQLSMALLINT c = 1; c <= cols; ++c) row.push_back(ReadCell(h, static_cast<SQLUSMALLINT>(c)));
            rows.push_back(std::move(row));
          }
        }
      }
    }
    // Each further result goes back through the checks at the loop's head, so an error in any
    // statement of the batch fails the call.
    rc = SQLMoreResults(h);
    if (rc == SQL_NO_DATA) break;
  }
  return rows;
}

}  // namespace xemy::odbc
