// The update blocked on each table it changes. A clean update through a loopback proxy shows
// which baseline tables its statements write or alter (with those whose schema or rows it
// changed); for each, a user session holds the table, either with an open transaction that
// read it or with one that rewrote its rows to the same values, while `xemydbu update` or
// `xemydbu update --trial` runs with a short --lock-wait on a fresh baseline. A run that waits
// for that session ends within the limit plus a margin, with exit 1 and 50510 naming it; a
// blocked trial leaves schema, module texts and every row as they were; after the session has
// ended, a blocked update's rerun ends exactly like a clean update. A run that never waits for
// it passes and leaves what a clean update (a trial: the baseline) leaves. By default 12 tables
// spread over the update take the four pairs of blocker and run in turn;
// XEMYDBU_BLOCK_SWEEP=full tries every table with both blockers and both runs,
// XEMYDBU_BLOCK_SWEEP=N spreads N tables, XEMYDBU_BLOCK_SWEEP=t1,t2 takes those tables fully.
// Also: a trial chosen as a deadlock victim fails, keeps nothing and runs no task again, and a
// reader of the tax table stops a trial and an update in build 6 with 50510, the trial keeping
// nothing. Needs XEMYDBU_TEST_CONNECTION (skipped without it).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/odbc/odbc_connection.h"
#include "platform/odbc/odbc_server.h"
#include "tests/live/support/live_support.h"
#include "tests/support/tcp_proxy.h"

namespace xemy {
namespace {

using test::TcpProxy;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", s);
  return text;
}

std::string FirstCell(odbc::OdbcConnection& c, const std::string& sql) {
  const auto rows = c.Query(sql, 1);
  return rows.empty() || rows.front().empty() || !rows.front().front() ? std::string() : *rows.front().front();
}

std::vector<Json> JsonLines(const std::string& out) {
  std::vector<Json> lines;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    if (!line.empty() && line.front() == '{') lines.push_back(Json::parse(line));
    start = end + 1;
  }
  return lines;
}

// The server's number heads the report, or a build script's statement reports the script's
// 50001 carrying it.
bool SaysNumber(const std::string& err, int number) {
  const std::string n = std::to_string(number);
  return Has(err, "Error " + n + ":") || (Has(err, "Error 50001:") && Has(err, "Fehlernummer: " + n));
}

std::string Bracketed(const std::string& name) {
  std::string quoted = "[";
  for (char c : name) quoted += c == ']' ? std::string("]]") : std::string(1, c);
  return quoted + "]";
}

// Columns that refer to another table's identity column through a declared relation
// (tSysQuorColumns.flTable -> tSysQuorTables): table -> column -> (referenced table, column).
using IdentityReferences = std::map<std::string, std::map<std::string, std::pair<std::string, std::string>>>;

IdentityReferences FindIdentityReferences(COdbcUpdateServer& server) {
  IdentityReferences refs;
  const RowSet rows = server.gvGetRows(
      "SELECT OBJECT_NAME(fc.parent_object_id), pc.name, OBJECT_NAME(fc.referenced_object_id), rc.name "
      "FROM sys.foreign_key_columns fc "
      "JOIN sys.columns pc ON pc.object_id = fc.parent_object_id AND pc.column_id = fc.parent_column_id "
      "JOIN sys.columns rc ON rc.object_id = fc.referenced_object_id AND rc.column_id = fc.referenced_column_id "
      "WHERE rc.is_identity = 1");
  for (const auto& r : rows.Rows())
    refs[Lower(r.at(0).value_or(""))][Lower(r.at(1).value_or(""))] = {r.at(2).value_or(""), r.at(3).value_or("")};
  return refs;
}

// The columns live::RowsOf compares: all but the run's times and identity columns.
std::vector<std::string> ComparedColumns(COdbcUpdateServer& server, const std::string& table) {
  const RowSet rows = server.gvGetRows(
      "SELECT c.name FROM sys.columns c WHERE c.object_id = OBJECT_ID(N'dbo." + table +
      "') AND c.is_identity = 0 ORDER BY c.column_id");
  std::vector<std::string> names;
  for (const auto& r : rows.Rows())
    if (!live::IsRunDependentColumn(r.at(0).value_or(""))) names.push_back(r.at(0).value_or(""));
  return names;
}

// The rows of a table as live::RowsOf lists them, except that a column referring to an identity
// column shows the row it refers to instead of its number. A unit rolled back after an insert
// has used up an identity number that the server does not give again, so the rerun's rows
// carry other numbers than a clean update's; the rows they point to must be the same.
std::vector<std::string> TableRows(COdbcUpdateServer& server, const IdentityReferences& refs,
                                   const std::string& table) {
  const auto it = refs.find(Lower(table));
  if (it == refs.end()) return live::RowsOf(server, table);
  const std::vector<std::string> names = ComparedColumns(server, table);
  if (names.empty()) return {};
  std::string list;
  for (const auto& n : names) {
    if (!list.empty()) list += ", ";
    const auto ref = it->second.find(Lower(n));
    if (ref == it->second.end()) {
      list += "t." + Bracketed(n);
      continue;
    }
    std::string content = "N''";
    for (const auto& c : ComparedColumns(server, ref->second.first))
      content += " + N'/' + ISNULL(CAST(r." + Bracketed(c) + " AS nvarchar(4000)), N'NULL')";
    list += "(SELECT " + content + " FROM [dbo]." + Bracketed(ref->second.first) + " r WHERE r." +
            Bracketed(ref->second.second) + " = t." + Bracketed(n) + ")";
  }
  const RowSet rows = server.gvGetRows("SELECT " + list + " FROM [dbo]." + Bracketed(table) + " t");
  std::vector<std::string> out;
  for (const auto& r : rows.Rows()) {
    std::string row;
    for (std::size_t i = 0; i < r.size(); ++i) {
      const bool referring = it->second.count(Lower(names[i])) != 0;
      row += (i ? " | " : "") + Lower(names[i]) + (referring ? "->" : "=") + (r[i] ? *r[i] : std::string("NULL"));
    }
    out.push_back(std::move(row));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Schema and every row (live::TakeFingerprint; rows that refer to identity numbers by the rows
// they refer to) and the text of every procedure, view and function: a blocked trial must
// leave the modules' bodies as they were too.
live::Fingerprint Snapshot(COdbcUpdateServer& server) {
  live::Fingerprint fp = live::TakeFingerprint(server, live::RowDetail::kEveryRow);
  const IdentityReferences refs = FindIdentityReferences(server);
  for (const auto& [table, columns] : refs) {
    const std::vector<std::string> rows = TableRows(server, refs, table);
    std::uint64_t digest = 1469598103934665603ull;  // FNV-1a over the sorted rows
    for (const auto& row : rows)
      for (unsigned char c : row + '\n') digest = (digest ^ c) * 1099511628211ull;
    fp["rows " + table] = std::to_string(rows.size()) + " rows, contents " + std::to_string(digest);
  }
  const RowSet modules = server.gvGetRows(
      "SELECT o.name, m.definition FROM sys.sql_modules m JOIN sys.objects o ON o.object_id = m.object_id");
  for (const auto& r : modules.Rows())
    fp["module " + Lower(r.at(0).value_or("?"))] = r.at(1).value_or("<NULL>");
  return fp;
}

// How the database differs from a state it should be in.
std::vector<std::string> DiffersFrom(COdbcUpdateServer& server, const live::Fingerprint& expected) {
  return live::Differences(expected, Snapshot(server));
}

std::string Listed(const std::vector<std::string>& diffs) {
  std::string text;
  for (const auto& d : diffs) text += "  " + (d.size() > 300 ? d.substr(0, 300) + "..." : d) + "\n";
  return text;
}

// The SQL a client sent, from the proxy's log of its packets: TDS carries it as UTF-16LE, so
// runs of characters below U+0100 are read at both byte offsets. Each run comes with where it
// began, so that runs keep the order in which the update sent them.
std::vector<std::pair<std::size_t, std::string>> SentTexts(const std::vector<std::string>& log) {
  std::string bytes;
  for (const auto& p : log) bytes += p;
  std::vector<std::pair<std::size_t, std::string>> runs;
  for (std::size_t offset = 0; offset < 2; ++offset) {
    std::string run;
    std::size_t began = 0;
    const auto flush = [&] {
      if (run.size() >= 8) runs.emplace_back(began, run);
      run.clear();
    };
    for (std::size_t i = offset; i + 1 < bytes.size(); i += 2) {
      const auto lo = static_cast<unsigned char>(bytes[i]);
      const auto hi = static_cast<unsigned char>(bytes[i + 1]);
      if (hi == 0 && (lo >= 0x20 || lo == '\t' || lo == '\r' || lo == '\n')) {
        if (run.empty()) began = i;
        run += lo < 0x80 ? static_cast<char>(lo) : '?';
      } else {
        flush();
      }
    }
    flush();
  }
  std::sort(runs.begin(), runs.end());
  return runs;
}

struct ChangedTable {
  std::string name;  // as the baseline spells it
  std::string why;   // the first statement that writes it, or the first difference it shows
};

// Baseline tables a clean update writes or alters, in the order its statements first name
// them: the target of a write or DDL statement, or a table a new relation references (its
// lock conflicts with writers), then those whose schema or rows differ afterwards. The bodies
// of procedures, views and functions the update creates are definitions, not writes.
std::vector<ChangedTable> TablesTheUpdateChanges(const std::vector<std::string>& packetLog,
                                                 const std::vector<std::string>& baselineTables,
                                                 const std::vector<std::string>& differences) {
  std::map<std::string, std::string> known;  // lower case -> spelling
  for (const auto& t : baselineTables) known[Lower(t)] = t;
  std::vector<ChangedTable> out;
  std::set<std::string> seen;
  const auto add = [&](const std::string& name, const std::string& why) {
    const auto it = known.find(Lower(name));
    if (it == known.end() || !seen.insert(it->first).second) return;
    out.push_back({it->second, why});
  };
  static const std::regex definition(R"(\b(CREATE|ALTER)\s+(PROC|PROCEDURE|VIEW|FUNCTION|TRIGGER)\b)",
                                     std::regex::icase);
  static const std::regex target(
      R"(\b(?:ALTER\s+TABLE|INSERT\s+INTO|INSERT|UPDATE|DELETE\s+FROM|DELETE|TRUNCATE\s+TABLE|DROP\s+TABLE|REFERENCES|INDEX\s+\[?\w+\]?\s+ON|CHECKIDENT\s*\(\s*N?'?|sp_rename\s+N?'?)\s*(?:\[?dbo\]?\s*\.\s*)?\[?(\w+))",
      std::regex::icase);
  for (const auto& [at, text] : SentTexts(packetLog)) {
    if (std::regex_search(text, definition)) continue;
    for (auto m = std::sregex_iterator(text.begin(), text.end(), target); m != std::sregex_iterator(); ++m) {
      std::string statement = text.substr(static_cast<std::size_t>(m->position(0)), 90);
      std::replace_if(statement.begin(), statement.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
      add((*m)[1].str(), "statement: " + statement);
    }
  }
  // Keys of the fingerprint: "col t.c", "default t.c", "desc t.c", "index t(c)#1", "rows t",
  // "rel t.c -> r.c".
  for (const auto& d : differences) {
    const std::size_t key = d.find(' ') + 1;
    const std::size_t name = d.find(' ', key) + 1;
    if (key == 0 || name == 0) continue;
    const std::size_t end = d.find_first_of(".( :", name);
    add(d.substr(name, end - name), "difference: " + d.substr(0, 90));
    if (const std::size_t arrow = d.find("-> "); arrow != std::string::npos) {
      const std::size_t r = arrow + 3;
      add(d.substr(r, d.find_first_of(".( :", r) - r), "difference: " + d.substr(0, 90));
    }
  }
  return out;
}

// Every table's rows as live::RowsOf lists them, by lower-case name.
using RowsByTable = std::map<std::string, std::vector<std::string>>;

RowsByTable AllRows(COdbcUpdateServer& server, const std::vector<std::string>& tables) {
  const IdentityReferences refs = FindIdentityReferences(server);
  RowsByTable rows;
  for (const auto& t : tables) rows[Lower(t)] = TableRows(server, refs, t);
  return rows;
}

// The differences, and for each table whose rows differ the rows only one side has (a few).
std::string Explain(COdbcUpdateServer& server, const std::vector<std::string>& diffs, const RowsByTable& expected) {
  std::string text = Listed(diffs);
  const IdentityReferences refs = FindIdentityReferences(server);
  for (const auto& d : diffs) {
    const std::size_t at = d.find("rows ");
    if (at == std::string::npos || at > 8) continue;
    const std::string table = d.substr(at + 5, d.find_first_of(": ", at + 5) - at - 5);
    const auto it = expected.find(table);
    if (it == expected.end()) continue;
    const std::vector<std::string> now = TableRows(server, refs, table);
    std::vector<std::string> missing, extra;
    std::set_difference(it->second.begin(), it->second.end(), now.begin(), now.end(), std::back_inserter(missing));
    std::set_difference(now.begin(), now.end(), it->second.begin(), it->second.end(), std::back_inserter(extra));
    text += "  " + table + ": " + std::to_string(missing.size()) + " rows expected are missing, " +
            std::to_string(extra.size()) + " are there instead, e.g.\n";
    for (std::size_t i = 0; i < 3 && i < missing.size(); ++i) text += "    expected: " + missing[i].substr(0, 240) + "\n";
    for (std::size_t i = 0; i < 3 && i < extra.size(); ++i) text += "    found:    " + extra[i].substr(0, 240) + "\n";
  }
  return text;
}

struct Reference {
  live::Fingerprint baseline;
  live::Fingerprint updated;
  RowsByTable baselineRows;
  RowsByTable updatedRows;
  std::vector<ChangedTable> tables;
};

enum class Blocker { kRead, kRowsChanged };
enum class Mode { kUpdate, kTrial };

const char* Name(Blocker b) { return b == Blocker::kRead ? "open transaction that read it" : "open transaction that rewrote its rows"; }
const char* Name(Mode m) { return m == Mode::kTrial ? "trial" : "update"; }

constexpr const char* kBlockerProgram = "Kanzlei-Blockade";

// A user's session holding a table: an office client with a dialog open.
class HoldingSession {
 public:
  HoldingSession(const std::string& connection, const std::string& table, Blocker kind)
      : connection_(odbc::OdbcConnection::Open(WithApplicationName(connection, kBlockerProgram))) {
    id_ = FirstCell(*connection_, "SELECT @@SPID;");
    if (kind == Blocker::kRead) {
      connection_->Execute("BEGIN TRANSACTION; SELECT COUNT(*) FROM [dbo].[" + table + "];");
      return;
    }
    // The first column that an UPDATE may set (the baseline has no computed or rowversion
    // columns; identity columns cannot be set).
    std::string column;
    for (int attempt = 0; column.empty(); ++attempt) {
      // Babelfish may trip over a database that another session dropped meanwhile while it
      // resolves catalogue views: asked again, it answers.
      try {
        column = FirstCell(*connection_, "SELECT TOP 1 c.name FROM sys.columns c WHERE c.object_id = OBJECT_ID(N'dbo." +
                                             table + "') AND c.is_identity = 0 ORDER BY c.column_id");
        break;
      } catch (const odbc::SqlFailure&) {
        if (attempt == 4) throw;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
      }
    }
    if (column.empty()) throw std::runtime_error("no column of " + table + " to set");
    connection_->Execute("BEGIN TRANSACTION; UPDATE [dbo].[" + table + "] SET [" + column + "] = [" + column + "];");
  }
  ~HoldingSession() {
    try {
      End();
    } catch (const std::exception&) {
      // Its connection closes with it, and the server rolls the transaction back.
    }
  }
  HoldingSession(const HoldingSession&) = delete;
  HoldingSession& operator=(const HoldingSession&) = delete;

  const std::string& Id() const { return id_; }
  // Rolled back, so the rewrite leaves the rows as the baseline has them.
  void End() {
    if (ended_) return;
    ended_ = true;
    connection_->Execute("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;");
  }

 private:
  std::unique_ptr<odbc::OdbcConnection> connection_;
  std::string id_;
  bool ended_ = false;
};

// A run of the program, and when (if at all) a session of the database began to wait for the
// holding session.
struct BlockedRun {
  live::ProgramRun run;
  bool blocked = false;
  double blockedAfter = -1;  // from the start
  double endedAfterBlock = -1;
  double seconds = 0;
};

BlockedRun RunWatchingFor(const std::vector<std::string>& args, const std::string& connection,
                          odbc::OdbcConnection& looker, bool babelfish, const std::string& blockerId) {
  const std::string waitsForIt =
      babelfish ? "SELECT COUNT(*) FROM pg_catalog.pg_stat_activity AS a WHERE (',' + "
                  "CAST(pg_catalog.array_to_string(pg_catalog.pg_blocking_pids(a.pid), ',') AS nvarchar(4000)) + "
                  "',') LIKE '%," + blockerId + ",%'"
                : "SELECT COUNT(*) FROM sys.dm_exec_requests WHERE blocking_session_id = " + blockerId;
  BlockedRun r;
  std::atomic<bool> done{false};
  Clock::time_point ended;
  const auto start = Clock::now();
  std::thread program([&] {
    r.run = live::RunProgram(args, connection);
    ended = Clock::now();
    done = true;
  });
  Clock::time_point blockBegan;
  while (!done) {
    if (!r.blocked && FirstCell(looker, waitsForIt) != "0") {
      r.blocked = true;
      blockBegan = Clock::now();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  program.join();
  r.seconds = std::chrono::duration<double>(ended - start).count();
  if (r.blocked) {
    r.blockedAfter = std::chrono::duration<double>(blockBegan - start).count();
    r.endedAfterBlock = std::chrono::duration<double>(ended - blockBegan).count();
  }
  return r;
}

class LiveBlocks : public ::testing::Test {
 protected:
  void SetUp() override {
    connection_ = live::TestConnection();
    if (connection_.empty()) GTEST_SKIP() << "XEMYDBU_TEST_CONNECTION is not set";
    target_ = live::TargetOf(connection_);
    ASSERT_FALSE(target_.host.empty()) << "no Server= in the test connection";
    if (target_.port == 0) target_.port = 1433;
    if (!reference_) {
      const auto admin = COdbcUpdateServer::Open(connection_);
      live::ScratchDatabase db(*admin, "xblkref");
      live::LoadBaseline(*admin);
      auto r = std::make_unique<Reference>();
      r->baseline = Snapshot(*admin);
      std::vector<std::string> tables;
      const RowSet names = admin->gvGetRows("SELECT name FROM sys.tables ORDER BY name");
      for (const auto& row : names.Rows())
        tables.push_back(row.at(0).value_or(""));
      const RowsByTable baselineRows = AllRows(*admin, tables);
      TcpProxy proxy(target_.host, target_.port);
      const auto run = live::Rerun({"update"}, live::Through(db.ConnectionString(), proxy.Port()));
      ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
      r->updated = Snapshot(*admin);
      r->baselineRows = baselineRows;
      r->updatedRows = AllRows(*admin, tables);
      r->tables = TablesTheUpdateChanges(proxy.ClientPacketLog(), tables, live::Differences(r->baseline, r->updated));
      std::printf("the clean update changes %zu of the baseline's %zu tables:\n", r->tables.size(), tables.size());
      for (const auto& t : r->tables) std::printf("  %s (%s)\n", t.name.c_str(), t.why.c_str());
      reference_ = std::move(r);
    }
  }

  std::string connection_;
  live::Target target_;
  static std::unique_ptr<Reference> reference_;
};

std::unique_ptr<Reference> LiveBlocks::reference_;

// --lock-wait of the sweep (XEMYDBU_BLOCK_LOCK_WAIT to change it). The watch reads the server's
// views once a call has run for a second, then every second: 3 s gives it two readings to
// name the blocker by.
int LockWait() {
  const std::string n = live::Env("XEMYDBU_BLOCK_LOCK_WAIT");
  return n.empty() ? 3 : std::stoi(n);
}
// From the engine's lock timeout to the program's end: the unit's rollback, the trial's check
// and rollback, the version read over a fresh connection.
constexpr double kMargin = 15;

struct RunOutcome {
  std::string line;  // what was tried and how it ended, for the sweep's list
  bool blocked = false;
};

// One run of the update or the trial with holder's session holding table, and the checks for
// its end. A blocked update is left for the caller's rerun; a trial must have kept nothing.
RunOutcome RunOne(COdbcUpdateServer& admin, const live::ScratchDatabase& db, odbc::OdbcConnection& looker,
                  HoldingSession& holder, const Reference& ref, const std::string& table, Blocker kind, Mode mode,
                  int lockWait) {
  std::vector<std::string> args = {"update", "--lock-wait", std::to_string(lockWait)};
  if (mode == Mode::kTrial) args.push_back("--trial");
  const BlockedRun b = RunWatchingFor(args, db.ConnectionString(), looker, admin.IsBabelfish(), holder.Id());
  const live::ProgramRun& run = b.run;
  RunOutcome outcome;
  outcome.blocked = b.blocked;
  std::string verdict;
  if (!b.blocked) {
    // It never waited for that session: it went through.
    EXPECT_EQ(run.exitCode, 0) << "failed without waiting for the holding session\n" << run.out << run.err;
  } else {
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_LE(b.endedAfterBlock, lockWait + kMargin) << "ended " << b.endedAfterBlock << " s after the block began";
    EXPECT_TRUE(SaysNumber(run.err, 50510)) << run.err;
    EXPECT_TRUE(Has(run.err, "Sitzung " + holder.Id()) || Has(run.err, kBlockerProgram))
        << "the holding session (" << holder.Id() << ", " << kBlockerProgram << ") is not named:\n" << run.err;
    EXPECT_TRUE(Has(run.err, mode == Mode::kTrial ? "Trial FAILED" : "Update FAILED")) << run.err;
  }
  if (mode == Mode::kTrial) {
    const auto diffs = DiffersFrom(admin, ref.baseline);
    EXPECT_TRUE(diffs.empty()) << "the trial kept something:\n" << Explain(admin, diffs, ref.baselineRows);
    if (!diffs.empty()) {
      EXPECT_FALSE(Has(run.err, "Nothing was kept")) << "says nothing was kept, but it was:\n" << run.err;
    }
    verdict = diffs.empty() ? "kept nothing" : "KEPT " + std::to_string(diffs.size()) + " differences";
  } else if (!b.blocked) {
    const auto diffs = DiffersFrom(admin, ref.updated);
    EXPECT_TRUE(diffs.empty()) << "not like a clean update:\n" << Explain(admin, diffs, ref.updatedRows);
    verdict = diffs.empty() ? "like a clean update" : "DIFFERS from a clean update";
  }
  std::string number = "-";
  if (SaysNumber(run.err, 50510)) {
    number = "50510";
  } else if (const auto at = run.err.find("Error "); at != std::string::npos) {
    number = run.err.substr(at + 6, run.err.find(':', at) - at - 6);
  }
  std::string line = table + ", " + Name(kind) + ", " + Name(mode) + ": ";
  line += b.blocked ? "blocked " + Seconds(b.blockedAfter) + " in, " : std::string("not blocked, ");
  line += "exit " + std::to_string(run.exitCode) + " (" + number + ") after " + Seconds(b.seconds);
  if (b.blocked) line += ", " + Seconds(b.endedAfterBlock) + " after the block";
  if (!verdict.empty()) line += "; " + verdict;
  outcome.line = std::move(line);
  return outcome;
}

struct SweepCase {
  std::string table;
  Blocker kind;
  Mode mode;
};

// A run on a fresh baseline with a session holding the table; after a blocked update the
// holder ends and the rerun must end exactly like a clean update. A blocked trial's check is
// that it kept nothing: an update after it would not compare with a clean one, since the
// trial's inserts drew identity numbers that the server does not give back.
RunOutcome RunCase(const std::string& connection, const Reference& ref, const SweepCase& c, int lockWait) {
  const auto started = Clock::now();
  const auto admin = COdbcUpdateServer::Open(connection);
  live::ScratchDatabase db(*admin, "xblk");
  live::LoadBaseline(*admin);
  auto looker = odbc::OdbcConnection::Open(db.ConnectionString());
  HoldingSession holder(db.ConnectionString(), c.table, c.kind);
  RunOutcome o = RunOne(*admin, db, *looker, holder, ref, c.table, c.kind, c.mode, lockWait);
  if (o.blocked && c.mode == Mode::kUpdate) {
    holder.End();
    const auto rerun = live::Rerun({"update"}, db.ConnectionString());
    EXPECT_EQ(rerun.exitCode, 0) << rerun.out << rerun.err;
    const auto diffs = DiffersFrom(*admin, ref.updated);
    EXPECT_TRUE(diffs.empty()) << "the rerun is not like a clean update:\n" << Explain(*admin, diffs, ref.updatedRows);
    o.line += "; rerun exit " + std::to_string(rerun.exitCode) + ", " +
              (diffs.empty() ? "like a clean update" : "DIFFERS from a clean update");
  }
  o.line += " [" + Seconds(Since(started)) + "]";
  return o;
}

// By default 12 tables spread over the update's order (its first and its last among them),
// the four pairs of blocker and run taking turns; XEMYDBU_BLOCK_SWEEP=N spreads N tables,
// =full runs every table with both blockers and both runs, =t1,t2,... those tables so.
std::vector<SweepCase> SweepCases(const std::vector<ChangedTable>& tables) {
  const std::string sweep = live::Env("XEMYDBU_BLOCK_SWEEP");
  std::vector<SweepCase> cases;
  const bool count = !sweep.empty() && std::all_of(sweep.begin(), sweep.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
  if (sweep.empty() || count) {
    const std::size_t n = std::min<std::size_t>(count ? std::stoul(sweep) : 12, tables.size());
    std::set<std::size_t> picked;
    for (std::size_t i = 0; i < n; ++i) picked.insert(n == 1 ? 0 : i * (tables.size() - 1) / (n - 1));
    for (const std::size_t at : picked) {
      const std::size_t turn = cases.size();
      cases.push_back({tables[at].name, turn % 2 ? Blocker::kRowsChanged : Blocker::kRead,
                       (turn / 2) % 2 ? Mode::kTrial : Mode::kUpdate});
    }
    return cases;
  }
  std::set<std::string> only;
  if (sweep != "full")
    for (std::size_t start = 0; start <= sweep.size();) {
      std::size_t end = sweep.find(',', start);
      if (end == std::string::npos) end = sweep.size();
      if (end > start) only.insert(Lower(sweep.substr(start, end - start)));
      start = end + 1;
    }
  for (const auto& t : tables) {
    if (!only.empty() && !only.count(Lower(t.name))) continue;
    for (const Blocker kind : {Blocker::kRead, Blocker::kRowsChanged})
      for (const Mode mode : {Mode::kUpdate, Mode::kTrial}) cases.push_back({t.name, kind, mode});
  }
  return cases;
}

TEST_F(LiveBlocks, EachTableTheUpdateChangesHeldByAnotherSession) {
  const Reference& ref = *reference_;
  ASSERT_GE(ref.tables.size(), 10u) << "the clean update's statements name too few tables to sweep";
  const auto cases = SweepCases(ref.tables);
  ASSERT_FALSE(cases.empty()) << "XEMYDBU_BLOCK_SWEEP names no table the update changes";
  const auto start = Clock::now();
  int blocked = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table + " held by an " + Name(c.kind) + ", " + Name(c.mode));
    try {
      const RunOutcome o = RunCase(connection_, ref, c, LockWait());
      std::printf("%s\n", o.line.c_str());
      blocked += o.blocked ? 1 : 0;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "stopped: " << e.what();
      std::printf("%s, %s, %s: stopped: %s\n", c.table.c_str(), Name(c.kind), Name(c.mode), e.what());
    }
    std::fflush(stdout);
  }
  std::printf("block sweep: %zu cases over %zu tables the update changes, --lock-wait %d, %d blocked, %.0f s\n",
              cases.size(), ref.tables.size(), LockWait(), blocked, Since(start));
  // The sweep would prove nothing if the holders never stood in the update's way.
  EXPECT_GT(blocked, 0);
}

// A reader of the tax table (dbo.tSZFibuSteuern) with its transaction open: build 6 alters it.
// The trial that waits for it fails with 50510 and keeps nothing; the update fails the same
// way, naming the session, and its rerun ends like a clean update.
TEST_F(LiveBlocks, AReaderOfTheTaxTableStopsTheTrialAndTheUpdateInBuild6) {
  for (const Mode mode : {Mode::kTrial, Mode::kUpdate}) {
    SCOPED_TRACE(Name(mode));
    const RunOutcome o = RunCase(connection_, *reference_, {"tSZFibuSteuern", Blocker::kRead, mode}, 3);
    std::printf("%s\n", o.line.c_str());
    EXPECT_TRUE(o.blocked) << "never waited for the reader of tSZFibuSteuern: " << o.line;
  }
}

// A deadlock inside a trial: a session holds the column catalogue's rows and, once the trial
// waits for one of them, asks for a table the trial holds; the engine rolls the trial's
// transaction back. The trial fails naming the deadlock, keeps nothing, and runs the task
// again nowhere (a retry could only run outside the trial).
TEST_F(LiveBlocks, ATrialChosenAsDeadlockVictimFailsAndKeepsNothing) {
  const Reference& ref = *reference_;
  const auto admin = COdbcUpdateServer::Open(connection_);
  live::ScratchDatabase db(*admin, "xblkdead");
  live::LoadBaseline(*admin);
  if (!admin->IsBabelfish()) GTEST_SKIP() << "the deadlock is provoked through PostgreSQL's lock views";
  auto other = odbc::OdbcConnection::Open(WithApplicationName(db.ConnectionString(), kBlockerProgram));
  auto looker = odbc::OdbcConnection::Open(db.ConnectionString());
  const std::string otherId = FirstCell(*other, "SELECT @@SPID;");
  other->Execute("BEGIN TRANSACTION; UPDATE tSysQuorColumns SET dlDataSize = dlDataSize;");

  live::RunningProgram trial({"update", "--trial", "--json"}, db.ConnectionString());
  const std::string table = live::TableHeldByWaiterOn(*looker, otherId);
  ASSERT_FALSE(table.empty()) << "the trial never waited for the catalogue while holding a table";
  other->Execute("SELECT COUNT(*) FROM [" + table + "];");
  other->Execute("COMMIT TRANSACTION;");
  const auto run = trial.Wait();
  std::printf("trial deadlocked on %s: exit %d\n", table.c_str(), run.exitCode);
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  std::optional<Json> result;
  for (const auto& j : JsonLines(run.out)) {
    EXPECT_FALSE(j["type"] == "waiting" && j["reason"] == "deadlock") << "a task ran again: " << j.dump();
    if (j["type"] == "result") result = j;
  }
  ASSERT_TRUE(result) << run.out << run.err;
  EXPECT_FALSE(result->value("ok", true)) << result->dump();
  EXPECT_TRUE(result->value("trial", false)) << result->dump();
  const std::string description = result->value("description", std::string());
  std::printf("error %d: %s\n", result->value("number", 0), description.c_str());
  EXPECT_TRUE(Has(Lower(description), "deadlock")) << result->dump();
  const auto diffs = DiffersFrom(*admin, ref.baseline);
  EXPECT_TRUE(diffs.empty()) << "the deadlocked trial kept something:\n" << Explain(*admin, diffs, ref.baselineRows);
}

}  // namespace
}  // namespace xemy
