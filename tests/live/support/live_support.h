// What the live tests share: the connection they were given, scratch databases that are
// dropped whatever happens, the baseline loaded with the module's own codepage conversion and
// runner, and a fingerprint of schema and rows that two states of a database compare by.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/odbc/odbc_server.h"

namespace xemy::live {

std::string Env(const char* name);

// XEMYDBU_TEST_CONNECTION; empty when the live tests are to be skipped.
std::string TestConnection();
// Statements of a Windows-1252 script, cut at GO lines by the module's own runner.
std::vector<std::string> SplitScript(const std::string& cp1252Bytes);
std::string ReadFile(const std::string& path);
void LoadBaseline(COdbcUpdateServer& server);

// A database of its own for one scenario; created and entered on construction, dropped on
// destruction (also after failures) unless XEMYDBU_TEST_KEEP_DB is set.
class ScratchDatabase {
 public:
  ScratchDatabase(COdbcUpdateServer& server, const std::string& prefix);
  ~ScratchDatabase();
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;
  const std::string& Name() const { return name_; }
  // The connection string of the test, with this database as the initial catalogue.
  std::string ConnectionString() const;

 private:
  COdbcUpdateServer& server_;
  std::string name_;
};

// Schema (tables, columns with type, size and nullability, identity, defaults by column,
// indexes by key columns, relations with their rule, descriptions, routines) and every row of
// every table (key "rows <table>": the count, with kEveryRow a digest of the contents too).
// Columns whose values depend on the run (IsRunDependentColumn, and identity columns: a
// rolled-back insert uses up its number) are left out of the rows.
// Names are folded to lower case: some engines hand catalogue names back that way.
using Fingerprint = std::map<std::string, std::string>;
// kCounts: each table's row count only (a rerun from 19.02.0 rewrites values in a few tables:
// build scripts that change without testing first; odbc_live_update pins which); kEveryRow:
// count and contents.
enum class RowDetail { kCounts, kEveryRow };
Fingerprint TakeFingerprint(COdbcUpdateServer& server, RowDetail rows = RowDetail::kCounts);
// The times a run writes: ddtRecorded, ddtChanged, Ein_Datum.
bool IsRunDependentColumn(const std::string& column);
// The rows of a table as "column=value | ..." lines, sorted, run-dependent columns left out.
std::vector<std::string> RowsOf(COdbcUpdateServer& server, const std::string& table);
// One line per difference; keys for which ignore returns true are left out.
std::vector<std::string> Differences(const Fingerprint& before, const Fingerprint& after,
                                     const std::function<bool(const std::string&)>& ignore = {});

// A run of the program xemydbu (from the build's bin/) with the connection in
// XEMYDBU_CONNECTION; stdout and stderr captured.
struct ProgramRun {
  int exitCode = -1;  // -1 when killed by a signal
  std::string out;
  std::string err;
};
ProgramRun RunProgram(const std::vector<std::string>& args, const std::string& connection);

// The same, run again while it is refused with exit 2 because an ended session's update lock
// is still held (the server takes a moment to notice a cut or killed session), up to 20 s.
ProgramRun Rerun(const std::vector<std::string>& args, const std::string& connection);

// The same, running in the background: lines of its stdout can be awaited, and it can be
// killed.
class RunningProgram {
 public:
  // launcher: a program that runs xemydbu (such as unshare with its options), empty: none.
  RunningProgram(const std::vector<std::string>& args, const std::string& connection,
                 const std::vector<std::string>& launcher = {});
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  // Reads stdout until a line holds text; false at its end or after the timeout.
  bool WaitForLine(const std::string& text, int timeoutSeconds);
  void Kill();  // SIGKILL, then reaps it
  void Signal(int sig);  // sends sig, leaves the process to end on its own
  int Pid() const { return pid_; }
  ProgramRun Wait();  // until it ends

 private:
  int pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string outText_;
  std::string pending_;
};

// Server and port of a connection string (Server=host;Port=n, or Server=host,n).
struct Target {
  std::string host;
  int port = 0;
};
Target TargetOf(const std::string& connection);
// The same connection through a loopback proxy on port.
std::string Through(const std::string& connection, int port);

// Babelfish only: a table that a session waiting for blocker (its session id) holds
// exclusively, as looker sees it in the engine's lock views; empty when none shows within
// seconds. A deadlock is provoked by then reading that table from blocker.
std::string TableHeldByWaiterOn(odbc::ISqlSession& looker, const std::string& blocker, double seconds = 120);

}  // namespace xemy::live
