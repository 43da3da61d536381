/*
 * Supports live tests that run the xemydbu program against real databases. ScratchDatabase creates
 * and enters a database on a shared admin session and drops it on destruction, retrying while old
 * sessions linger. LoadBaseline fills the entered database with the baseline script, split by the
 * module's own script runner. TakeFingerprint reads schema and row data from catalogue views into
 * a sorted key/value map, and Differences compares two such maps. RunningProgram spawns the
 * program with a fixed environment and two pipes, lets a test await stdout lines, signal or kill
 * it, and drains both pipes in Wait; RunProgram and Rerun build on it.
 */
#include "tests/live/support/live_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <set>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "host/dbu_error.h"
#include "module/sql/codepage.h"
#include "module/sql/script_runner.h"

namespace xemy::live {

namespace {

std::string Lower(std::string s) {
  // The cast to unsigned char keeps bytes above 127 valid input for tolower; each byte is folded
  // on its own.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A NULL cell reads as "<NULL>", so it stays distinct from an empty string in fingerprint values.
std::string Cell(const DbCell& c) { return c.value_or("<NULL>"); }

}  // namespace

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  // An unset variable and an empty one both give "".
  return v ? v : "";
}

std::string TestConnection() { return Env("XEMYDBU_TEST_CONNECTION"); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DBUError(kErrInternal, "live", "cannot read " + path);
  // Binary mode keeps the bytes as they are, since the script is converted from Windows-1252
  // afterwards.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> SplitScript(const std::string& cp1252Bytes) {
  CScriptRunner runner;
  runner.pbSaveStatementsInCollection(true);
  std::string message;
  // The bytes are converted to UTF-8 before the runner sees them. A false result throws with the
  // runner's message, and the statements come from the collection the runner filled.
  if (!runner.gbStart(Cp1252ToUtf8(cp1252Bytes), /*bNurPruefen=*/true, message))
    throw DBUError(kErrInternal, "live", "owner check: " + message);
  return runner.poStatementsCollection()->ToVector();
}

void LoadBaseline(COdbcUpdateServer& server) {
  // XEMY_SOURCE_DIR is fixed at build time. The batches run in order on the server's current
  // database, so the caller must already have entered the target database, as ScratchDatabase's
  // constructor does.
  for (const auto& batch : SplitScript(ReadFile(std::string(XEMY_SOURCE_DIR) + "/db/baseline-190200.sql")))
    server.gExecute(batch);
}

ScratchDatabase::ScratchDatabase(COdbcUpdateServer& server, const std::string& prefix) : server_(server) {
  const auto ticks = std::chrono::system_clock::now().time_since_epoch().count();
  // The pid and a tick count keep names apart between processes and runs; for example, prefix
  // "suite1", pid 4242 and ticks ending in 123456 give "suite1_4242_123456". The tick unit is
  // whatever system_clock uses.
  name_ = prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(ticks % 1000000);
  // CREATE runs from master, and the final USE leaves server_ inside the new database for the
  // statements that follow.
  server_.gExecute("USE [master]");
  server_.gExecute("CREATE DATABASE [" + name_ + "]");
  server_.gExecute("USE [" + name_ + "]");
}

ScratchDatabase::~ScratchDatabase() {
  if (!Env("XEMYDBU_TEST_KEEP_DB").empty()) {
    std::printf("keeping database %s\n", name_.c_str());
    return;
  }
  try {
    // The admin session leaves the database first so it does not hold the database it is about to
    // drop. Failures are printed, not thrown, because this is a destructor.
    server_.gExecute("USE [master]");
  } catch (const DBUError& e) {
    std::printf("could not leave %s: %s\n", name_.c_str(), e.Description().c_str());
  }
  // SQL Server: throw out sessions still in it (a killed program's session may linger);
  // engines without SINGLE_USER go straight to the drop, which is retried for a while.
  try {
    // The error is swallowed, so an engine that rejects SINGLE_USER still reaches the drop.
    server_.gExecute("IF DB_ID(N'" + name_ + "') IS NOT NULL ALTER DATABASE [" + name_ +
                     "] SET SINGLE_USER WITH ROLLBACK IMMEDIATE");
  } catch (const DBUError&) {
  }
  std::string last;
  // Twenty attempts 500 ms apart give lingering sessions about 10 s to go. The DB_ID guard makes
  // an attempt succeed once the database is gone, and the last error is printed if every attempt
  // fails.
  for (int attempt = 0; attempt < 20; ++attempt) {
    try {
      server_.gExecute("IF DB_ID(N'" + name_ + "') IS NOT NULL DROP DATABASE [" + name_ + "]");
      return;
    } catch (const DBUError& e) {
      last = e.Description();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  std::printf("could not drop %s: %s\n", name_.c_str(), last.c_str());
}

std::string ScratchDatabase::ConnectionString() const {
  std::string c = TestConnection();
  // A missing separator is added; for example, "Server=h" becomes "Server=h;Database=<name>;". An
  // empty test connection gives only the Database part.
  if (!c.empty() && c.back() != ';') c += ';';
  return c + "Database=" + name_ + ";";
}

namespace {

std::string Bracketed(const std::string& name) {
  std::string quoted = "[";
  // A ']' inside the name is doubled, so "a]b" becomes "[a]]b]".
  for (char c : name) quoted += c == ']' ? std::string("]]") : std::string(1, c);
  return quoted + "]";
}

}  // namespace

bool IsRunDependentColumn(const std::string& column) {
  static const char* const kNames[] = {"ddtrecorded", "ddtchanged", "ein_datum"};
  // The match is exact but ignores case, so "DDTRecorded" counts while "ddtRecordedBy" does not.
  const std::string c = Lower(column);
  for (const char* n : kNames)
    if (c == n) return true;
  return false;
}

std::vector<std::string> RowsOf(COdbcUpdateServer& s, const std::string& table) {
  const RowSet columns = s.gvGetRows(
      "SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = N'dbo' AND TABLE_NAME = N'" + table +
      "' ORDER BY ORDINAL_POSITION");
  // An identity number that a rolled-back unit used up is not given again: identity values
  // depend on the run; the rows that refer to them are compared by those references.
  const RowSet identities =
      s.gvGetRows("SELECT name FROM sys.identity_columns WHERE object_id = OBJECT_ID(N'dbo." + table + "')");
  // Identity column names are lowered here and compared lowered below, so a difference in case
  // between the two catalogue views does not matter.
  std::set<std::string> identity;
  for (const auto& c : identities.Rows()) identity.insert(Lower(Cell(c.at(0))));
  std::vector<std::string> names;
  for (const auto& c : columns.Rows())
    if (!IsRunDependentColumn(Cell(c.at(0))) && !identity.count(Lower(Cell(c.at(0))))) names.push_back(Cell(c.at(0)));
  // A table whose every column is excluded yields no rows at all, so its digest covers nothing.
  if (names.empty()) return {};
  std::string list;
  for (const auto& n : names) list += (list.empty() ? "" : ", ") + Bracketed(n);
  std::vector<std::string> out;
  // The values come back in the order of names, and the loop below pairs r[i] with names[i] on
  // that basis.
  const RowSet rows = s.gvGetRows("SELECT " + list + " FROM [dbo]." + Bracketed(table));
  for (const auto& r : rows.Rows()) {
    std::string row;
    for (std::size_t i = 0; i < r.size(); ++i)
      row += (i ? " | " : "") + Lower(names[i]) + "=" + (r[i] ? *r[i] : std::string("NULL"));
    out.push_back(std::move(row));
  }
  // Sorting makes the result independent of the order in which the server returns rows.
  std::sort(out.begin(), out.end());
  return out;
}

Fingerprint TakeFingerprint(COdbcUpdateServer& s, RowDetail detail) {
  Fingerprint fp;
  auto add = [&](const std::string& sql) {
    const RowSet rows = s.gvGetRows(sql);
    // Column 0 becomes the lowered key and column 1 the value; a later row with the same key
    // overwrites an earlier one.
    for (const auto& r : rows.Rows()) fp[Lower(Cell(r.at(0)))] = Cell(r.at(1));
  };
  add("SELECT N'col ' + t.name + N'.' + c.name, ty.name + N'(' + CAST(c.max_length AS nvarchar(10)) + N',' + "
      "CAST(c.precision AS nvarchar(10)) + N',' + CAST(c.scale AS nvarchar(10)) + N') ' + "
      "CASE WHEN c.is_nullable = 1 THEN N'NULL' ELSE N'NOT NULL' END + "
      "CASE WHEN c.is_identity = 1 THEN N' IDENTITY' ELSE N'' END "
      "FROM sys.tables t JOIN sys.columns c ON c.object_id = t.object_id "
      "JOIN sys.types ty ON ty.user_type_id = c.user_type_id");
  add("SELECT N'default ' + t.name + N'.' + c.name, d.definition FROM sys.default_constraints d "
      "JOIN sys.tables t ON t.object_id = d.parent_object_id "
      "JOIN sys.columns c ON c.object_id = d.parent_object_id AND c.column_id = d.parent_column_id");
  add("SELECT N'desc ' + OBJECT_NAME(p.major_id) + ISNULL(N'.' + c.name, N''), CAST(p.value AS nvarchar(4000)) "
      "FROM sys.extended_properties p LEFT JOIN sys.columns c ON c.object_id = p.major_id AND "
      "c.column_id = p.minor_id WHERE p.class = 1 AND p.name = N'MS_Description'");
  add("SELECT N'routine ' + o.name, o.type FROM sys.objects o WHERE o.type IN ('P', 'FN', 'IF', 'TF', 'V', 'TR')");
  add("SELECT N'rel ' + OBJECT_NAME(fk.parent_object_id) + N'.' + cc.name + N' -> ' + "
      "OBJECT_NAME(fk.referenced_object_id) + N'.' + pc.name, fk.delete_referential_action_desc + N' ' + "
      "fk.update_referential_action_desc FROM sys.foreign_keys fk "
      "JOIN sys.foreign_key_columns fc ON fc.constraint_object_id = fk.object_id "
      "JOIN sys.columns cc ON cc.object_id = fc.parent_object_id AND cc.column_id = fc.parent_column_id "
      "JOIN sys.columns pc ON pc.object_id = fc.referenced_object_id AND pc.column_id = fc.referenced_column_id");

  // Indexes by their key columns: names are not portable between engines.
  const RowSet keys = s.gvGetRows(
      "SELECT t.name, i.index_id, CAST(i.type AS nvarchar(5)) + N' ' + CAST(i.is_unique AS nvarchar(5)) + N' ' + "
      "CAST(i.is_primary_key AS nvarchar(5)), c.name, ic.is_descending_key FROM sys.tables t "
      "JOIN sys.indexes i ON i.object_id = t.object_id "
      "JOIN sys.index_columns ic ON ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0 "
      "JOIN sys.columns c ON c.object_id = ic.object_id AND c.column_id = ic.column_id "
      "ORDER BY t.name, i.index_id, ic.key_ordinal");
  std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> indexes;
  for (const auto& r : keys.Rows()) {
    // Rows arrive ordered by key_ordinal, so each (table, index_id) builds its column list in key
    // order, such as "a,b DESC". kind is the type, unique and primary-key flags.
    auto& [columns, kind] = indexes[{Lower(Cell(r.at(0))), Cell(r.at(1))}];
    if (!columns.empty()) columns += ",";
    columns += Lower(Cell(r.at(3))) + (Cell(r.at(4)) == "1" ? " DESC" : "");
    kind = Cell(r.at(2));
  }
  std::map<std::string, int> seen;
  for (const auto& [key, value] : indexes) {
    const std::string k = "index " + key.first + "(" + value.first + ")";
    // Index names and ids are left out of the key, so two indexes on the same columns are numbered
    // instead; for example, two on t(a) become "index t(a)#1" and "index t(a)#2".
    fp[k + "#" + std::to_string(++seen[k])] = value.second;
  }

  // Every row of every table: the count (by COUNT(*): catalogue counts are estimates on some
  // engines) and a digest of the rows' contents in a fixed order, so that one changed value
  // shows as well as one missing row. RowsOf lists them when a difference needs explaining.
  const RowSet tables = s.gvGetRows("SELECT name FROM sys.tables ORDER BY name");
  for (const auto& r : tables.Rows()) {
    const std::string t = Cell(r.at(0));
    // COUNT(*) is taken for every table, whichever detail was asked for.
    const std::string count = s.gvGetValue("SELECT COUNT(*) FROM [dbo]." + Bracketed(t));
    if (detail == RowDetail::kCounts) {
      fp["rows " + Lower(t)] = count;
      continue;
    }
    const std::vector<std::string> rows = RowsOf(s, t);
    std::uint64_t digest = 1469598103934665603ull;  // FNV-1a over the sorted rows
    for (const auto& row : rows)
      for (unsigned char c : row + '\n') digest = (digest ^ c) * 1099511628211ull;
    fp["rows " + Lower(t)] = count + " rows, contents " + std::to_string(digest);
  }
  return fp;
}

std::vector<std::string> Differences(const Fingerprint& before, const Fingerprint& after,
                                     const std::function<bool(const std::string&)>& ignore) {
  std::vector<std::string> out;
  // Added and changed keys come from after and removed keys from before, each in the map's key
  // order. An empty ignore function skips nothing.
  for (const auto& [key, value] : after) {
    if (ignore && ignore(key)) continue;
    const auto it = before.find(key);
    if (it == before.end()) out.push_back("added " + key + " = " + value);
    else if (it->second != value) out.push_back("changed " + key + ": " + it->second + " -> " + value);
  }
  for (const auto& [key, value] : before) {
    if (ignore && ignore(key)) continue;
    if (!after.count(key)) out.push_back("removed " + key + " = " + value);
  }
  return out;
}

namespace {

int Reap(int pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ProgramRun Rerun(const std::vector<std::string>& args, const std::string& connection) {
  ProgramRun run;
  // Up to 40 attempts 500 ms apart give about 20 s. Only exit code 2 with that stderr text is
  // retried, and any other result, or the last attempt, is returned.
  for (int attempt = 0; attempt < 40; ++attempt) {
    run = RunProgram(args, connection);
    if (!(run.exitCode == 2 && run.err.find("another update is running") != std::string::npos)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return run;
}

RunningProgram::RunningProgram(const std::vector<std::string>& args, const std::string& connection,
                               const std::vector<std::string>& launcher) {
  int out[2], err[2];
  // These pipes are not close-on-exec, so the child's copies of the read ends are closed by the
  // file actions below.
  if (pipe(out) != 0 || pipe(err) != 0) throw DBUError(kErrInternal, "live", "pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  std::vector<std::string> argv = launcher;
  // A bench may time another build of the program beside this one (XEMYDBU_LIVE_PROGRAM).
  const std::string other = Env("XEMYDBU_LIVE_PROGRAM");
  argv.push_back(other.empty() ? std::string(XEMY_BIN_DIR) + "/xemydbu" : other);
  // When a launcher is given, its first element is what gets spawned, with the xemydbu path and
  // args after it; the path is used as given, without a PATH search.
  const std::string program = argv.front();
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  // The child gets only these three variables, none of this process's own environment.
  std::vector<std::string> env{"XEMYDBU_CONNECTION=" + connection, "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
  std::vector<char*> cenv;
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  // Closing the parent's write ends lets the reads see end of file once the child exits.
  close(out[1]);
  close(err[1]);
  out_ = out[0];
  err_ = err[0];
  if (rc != 0) throw DBUError(kErrInternal, "live", "cannot start " + program);
  pid_ = pid;
}

RunningProgram::~RunningProgram() {
  // A program neither waited for nor killed is killed and reaped here.
  if (pid_ > 0) Kill();
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
}

bool RunningProgram::WaitForLine(const std::string& text, int timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    // pending_ holds bytes not yet split into lines. Every complete line is consumed, so a later
    // call sees only the lines after the match, while outText_ keeps everything for Wait.
    for (std::size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
      const std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      if (line.find(text) != std::string::npos) return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{out_, POLLIN, 0};
    // A poll timeout or error gives false, as do end of file and a read error below. Only stdout
    // is watched here.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) return false;
    outText_.append(buf, static_cast<std::size_t>(n));
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

void RunningProgram::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  Reap(pid_);
  // pid_ becomes -1, so a later Wait or the destructor does not reap again.
  pid_ = -1;
}

void RunningProgram::Signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

ProgramRun RunningProgram::Wait() {
  ProgramRun r;
  // Both pipes are read as they fill, to their end, so a full pipe cannot stall the program.
  r.out = outText_;
  pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  std::string* into[2] = {&r.out, &r.err};
  int open = 2;
  while (open > 0) {
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      const ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        // poll ignores a negative descriptor, so a finished pipe drops out while the other is
        // still drained.
        p[i].fd = -1;
        --open;
      }
    }
  }
  // After Kill, pid_ is -1 and the exit code is -1. Clearing pid_ stops the destructor from
  // killing a process that has already been reaped.
  r.exitCode = pid_ > 0 ? Reap(pid_) : -1;
  pid_ = -1;
  return r;
}

ProgramRun RunProgram(const std::vector<std::string>& args, const std::string& connection) {
  RunningProgram p(args, connection);
  return p.Wait();
}


Target TargetOf(const std::string& connection) {
  std::smatch m;
  Target t;
  // The host runs up to ';' or ',', after an optional "tcp:", and an optional ",port" follows. For
  // example, "Server=tcp:h1,1433;" gives host h1 and port 1433; with no Server key the host stays
  // empty and the port 0.
  if (std::regex_search(connection, m, std::regex(R"((?:^|;)\s*Server\s*=\s*(?:tcp:)?([^;,]+)(?:,(\d+))?)", std::regex::icase))) {
    t.host = m[1];
    if (m[2].matched) t.port = std::stoi(m[2]);
  }
  // An explicit Port key overrides a port given after the comma.
  if (std::regex_search(connection, m, std::regex(R"((?:^|;)\s*Port\s*=\s*(\d+))", std::regex::icase)))
    t.port = std::stoi(m[1]);
  if (t.host == "localhost") t.host = "127.0.0.1";
  return t;
}

std::string Through(const std::string& connection, int port) {
  std::string out;
  std::size_t start = 0;
  while (start < connection.size()) {
    std::size_t end = connection.find(';', start);
    if (end == std::string::npos) end = connection.size();
    const std::string part = connection.substr(start, end - start);
    if (!std::regex_search(part, std::regex(R"(^\s*(Server|Port)\s*=)", std::regex::icase)) && !part.empty())
      out += part + ";";
    start = end + 1;
  }
  return out + "Server=127.0.0.1;Port=" + std::to_string(port) + ";";
}

std::string TableHeldByWaiterOn(odbc::ISqlSession& looker, const std::string& blocker, double seconds) {
  const auto first = [&](const std::string& sql) {
    const auto rows = looker.Query(sql, 1);
    // Gives the first cell of the first row, or "" when there is no row or the cell is NULL.
    return rows.empty() || rows.front().empty() || !rows.front().front() ? std::string() : *rows.front().front();
  };
  const auto start = std::chrono::steady_clock::now();
  // The engine's views are polled every 20 ms until seconds have passed.
  while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
    for (const auto& row : looker.Query(
             "SELECT a.pid, CAST(pg_catalog.array_to_string(pg_catalog.pg_blocking_pids(a.pid), ',') AS "
             "nvarchar(4000)) FROM pg_catalog.pg_stat_activity AS a WHERE a.pid <> @@SPID",
             1000)) {
      // Wrapping both sides in commas matches whole ids only; for example, blockers "12,345" do
      // not match blocker "34". The looker's own session is left out by the query.
      if (!row[0] || !row[1] || ("," + *row[1] + ",").find("," + blocker + ",") == std::string::npos) continue;
      const std::string table =
          first("SELECT TOP 1 CAST(c.relname AS nvarchar(200)) FROM pg_catalog.pg_locks AS l JOIN "
                "pg_catalog.pg_class AS c ON c.oid = l.relation WHERE l.pid = " +
                *row[0] + " AND l.granted = 'true' AND l.mode = 'AccessExclusiveLock' AND c.relkind = 'r'");
      if (!table.empty()) return table;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

}  // namespace xemy::live
