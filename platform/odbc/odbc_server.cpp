#include "platform/odbc/odbc_server.h"

#include <fmt/format.h>

#include <cctype>
#include <cstdlib>
#include <limits>
#include <random>
#include <thread>

#include "host/dbu_error.h"
#include "platform/odbc/error_map.h"
#include "platform/odbc/odbc_connection.h"
#include "platform/odbc/statement_watch.h"
#include "platform/odbc/tsql_builder.h"

namespace xemy {

namespace {

using odbc::ServerOp;


constexpr int kTrialDepth = 2;
// A unit inside the trial is a savepoint of this name; units never nest in each other.
constexpr const char* kUnitSavepoint = "xemy_einheit";
// A lock owned by the trial's transaction, named after the session: held exactly as long as
// that transaction, released by its commit as by its rollback, so a script that ended it and
// began new ones cannot pass for it.
constexpr const char* kTrialMarker = "N'xemy_probelauf:' + CAST(@@SPID AS nvarchar(10))";

// The caller's SQL: a command text must be there, and whole. Without text it fails as an OLE DB
// provider does (callers test for that number).
void RequireCommandText(const std::string& sSQL) {
  odbc::RequireNoNul(sSQL);
  for (unsigned char c : sSQL)
    if (!std::isspace(c)) return;
  throw DBUError(kErrEmptyCommand, "", "Befehlstext wurde für das Befehlsobjekt nicht festgelegt.");
}

// The first line of a statement, shortened, for a report.
std::string Shortened(std::string_view text) {
  std::string out(text.substr(0, text.find_first_of("\r\n")));
  if (out.size() > 120) out = out.substr(0, 117) + "...";
  if (out.size() < text.size()) out += " ...";
  return out;
}

std::string DescribeBlocker(const std::optional<ServerSession>& b) {
  if (!b) return "einer anderen Sitzung";
  const auto shown = [](const std::string& t) { return t.empty() ? std::string("?") : t; };
  return fmt::format("Sitzung {} (Rechner {}, Programm {}, Anmeldung {})", b->id, shown(b->host), shown(b->program),
                     shown(b->login));
}

// Tells the watch when a statement of the session runs.
class Watched {
 public:
  Watched(odbc::StatementWatch* watch, const char* name, std::string_view object) : watch_(watch) {
    if (watch_) watch_->Started(object.empty() ? std::string(name) : std::string(name) + " " + Shortened(object));
  }
  ~Watched() {
    if (watch_) watch_->Ended();
  }
  Watched(const Watched&) = delete;
  Watched& operator=(const Watched&) = delete;

 private:
  odbc::StatementWatch* watch_;
};

// A caller's query that surely writes nothing: it starts with SELECT and names no word that
// writes, runs or ends anything. Anything else counts as a write (a spare BEGIN costs only a
// round trip).
bool ReadsOnly(std::string_view sql) {
  static constexpr std::string_view kWriting[] = {"INSERT", "UPDATE",   "DELETE", "MERGE", "INTO",   "EXEC",
                                                  "EXECUTE", "CREATE", "ALTER",  "DROP",  "TRUNCATE", "GRANT",
                                                  "DENY",   "REVOKE",  "DBCC",   "BEGIN", "COMMIT", "ROLLBACK",
                                                  "SAVE",   "SET",     "DECLARE", "WAITFOR", "BULK", "OPENROWSET"};
  std::vector<std::string> words;
  std::string word;
  for (const char ch : sql) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '_') {
      word += static_cast<char>(std::toupper(c));
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  if (words.empty() || words.front() != "SELECT") return false;
  for (const auto& w : words)
    for (const auto k : kWriting)
      if (w == k) return false;
  return true;
}

// Whether sql opens with a statement that must begin its batch (CREATE or ALTER of a
// procedure, function, view, trigger, schema, rule or default), after comments and blanks.
bool MustStartItsBatch(std::string_view sql) {
  std::size_t i = 0;
  const auto word = [&]() {
    for (;;) {
      while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
      if (sql.substr(i, 2) == "--") {
        i = sql.find('\n', i);
        if (i == std::string_view::npos) i = sql.size();
      } else if (sql.substr(i, 2) == "/*") {
        const std::size_t end = sql.find("*/", i + 2);
        i = end == std::string_view::npos ? sql.size() : end + 2;
      } else {
        break;
      }
    }
    std::string w;
    while (i < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_'))
      w += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++])));
    return w;
  };
  const std::string first = word();
  if (first != "CREATE" && first != "ALTER") return false;
  std::string what = word();
  if (what == "OR") {
    word();  // ALTER
    what = word();
  }
  for (const char* k : {"PROC", "PROCEDURE", "FUNCTION", "VIEW", "TRIGGER", "SCHEMA", "RULE", "DEFAULT"})
    if (what == k) return true;
  return false;
}

// The operations that run the caller's own SQL, which may end a transaction by itself.
bool CallerSql(std::string_view op) {
  return op == "gExecute" || op == "gbRecordExists" || op == "gvGetValue" || op == "gvGetRows";
}

std::string FirstCell(const odbc::Rows& rows) {
  if (rows.empty() || rows.front().empty() || !rows.front().front()) return {};
  return *rows.front().front();
}

}  // namespace

template <class F>
auto COdbcUpdateServer::Guard(ServerOp op, const char* name, F&& f, std::string_view object, WorkGuard::Call kind)
    -> decltype(f()) {
  try {
    work_.Admit(kind);
    return Mapped(op, name, std::forward<F>(f), object);
  } catch (DBUError& e) {
    if (e.Source().empty()) e.SetSource(std::string("srvDBU.") + name);
    work_.Failed(e);
    throw;
  }
}

template <class F>
auto COdbcUpdateServer::Mapped(ServerOp op, const char* name, F&& f, std::string_view object) -> decltype(f()) {
  const std::string source = std::string("srvDBU.") + name;
  if (lost_) throw LostConnection(source, name, "");
  begunInBatch_ = false;
  try {
    const Watched watched(watch_.get(), name, object);
    return f();
  } catch (const odbc::SqlFailure& e) {
    if (watch_)
      if (const auto silent = watch_->GaveUp())
        throw LostConnection(source, name, odbc::DescribeRecords(e.Records()), *silent);
    if (odbc::SaysConnectionLost(e.Records()) || session_->ConnectionDead())
      throw LostConnection(source, name, odbc::DescribeRecords(e.Records()));
    if (work_.Interrupted()) {
      // Whatever the statement's own words, the cancel was ours; in a trial the doom keeps
      // everything after it off the server until the rollback.
      if (TrialLive()) {
        try {
          CheckTrialTransaction(name);
        } catch (const DBUError&) {
        }
      }
      throw work_.InterruptFailure(source);
    }
    // The server's own lock timeout, or the watch's cancel of a wait that outlived it.
    if (odbc::Shows(e.Records(), odbc::Sign::kLockTimeout) ||
        (watch_ && watch_->LastWait() && odbc::Shows(e.Records(), odbc::Sign::kCancelled))) {
      const std::optional<WaitReport> wait = watch_ ? watch_->LastWait() : std::nullopt;
      DBUError cancelled(
          kErrLockWaitExceeded, source,
          fmt::format("Die Anweisung hat {:.0f} s auf eine Sperre gewartet, die {} hält, und ist nach der erlaubten "
                      "Wartezeit abgebrochen worden. Anweisung: {}. Was die Arbeitseinheit geändert hatte, wird "
                      "zurückgerollt; nach dem Ende jener Sitzung (oder ihrer Transaktion) lässt sich die "
                      "Aktualisierung erneut starten. ({})",
                      std::max(wait ? wait->seconds : 0.0, lockWaitMs_ / 1000.0), DescribeBlocker(wait ? wait->blocker : std::nullopt),
                      wait ? wait->statement : std::string(name), odbc::DescribeRecords(e.Records())));
      // A wait ended by the limit before its first report is reported now: the administrator
      // hears who blocked the update in the same words as any other wait.
      if (listener_ && wait && wait->seconds * 1000 < static_cast<double>(firstReport_.count()))
        listener_->Waiting(*wait);
      if (TrialLive()) {
        try {
          CheckTrialTransaction(name);
        } catch (const DBUError& t) {
          // Babelfish ends the transaction with the wait: the wait stays the cause to name.
          if (t.Number() != kErrTrialTransactionLost) throw;
          cancelled.SetDescription(cancelled.Description() +
                                   " Der Server hat dabei die Transaktion des Probelaufs zurückgerollt; nichts ist "
                                   "geblieben.");
        }
      }
      throw cancelled;
    }
    if (TrialLive() && odbc::Shows(e.Records(), odbc::Sign::kDeadlockVictim))
      CheckTrialTransaction(name, "Die Anweisung wurde als Opfer einer Verklemmung (Deadlock, 1205) gewählt; der "
                                  "Server hat dabei die Transaktion des Probelaufs zurückgerollt. Der Probelauf gilt "
                                  "darum als gescheitert. " +
                                      odbc::DescribeRecords(e.Records()));
    // A batch the server refused whole never ran the BEGIN it carried: the unit is still
    // pending, or its commit would take the missing transaction for a broken unit.
    CheckBegun();
    DBUError mapped = odbc::ToDBUError(op, source, e);
    if (TrialLive() && odbc::Shows(e.Records(), odbc::Sign::kRefusedInTransaction))
      mapped = DBUError(mapped.Number(), mapped.Source(),
                        "Probelauf: diese Anweisung kann nicht innerhalb einer Transaktion laufen und lässt sich darum "
                        "nicht zur Probe ausführen. " +
                            mapped.Description());
    if (TrialLive())
      CheckTrialTransaction(name, "", name, fmt::format("{} (Fehler {})", mapped.Description(), mapped.Number()));
    throw mapped;
  } catch (DBUError& e) {
    if (e.Source().empty()) e.SetSource(source);
    if (TrialLive() && !lost_ && e.Number() != kErrTrialTransactionLost) CheckTrialTransaction(name, "", name);
    throw;
  } catch (const std::exception& e) {
    throw DBUError(kErrInternal, source, e.what());
  }
}

DBUError COdbcUpdateServer::LostConnection(const std::string& source, const std::string& operation,
                                           const std::string& records, double silentSeconds) {
  const bool first = !lost_;
  lost_ = true;
  std::string what;
  if (first && silentSeconds >= 0) {
    what = fmt::format("Der Server antwortet nicht mehr: bei {} kam {:.0f} s lang keine Antwort, obwohl die Verbindung "
                       "nicht geschlossen war (ein hängender Server oder ein Netz, das nichts mehr weiterleitet). Die "
                       "Verbindung ist aufgegeben. ",
                       operation, silentSeconds);
    if (committing_)
      what += "Ob der Server die Arbeitseinheit noch festgeschrieben hat, ist offen; sie gilt ganz oder gar nicht.";
    else if (work_.InTrial())
      what += "Der Server rollt die Transaktion des Probelaufs zurück, sobald er die Sitzung beendet; nichts bleibt.";
    else if (unit_ != Unit::kNone)
      what += "Der Server rollt die offene Arbeitseinheit zurück, sobald er die Sitzung beendet; was vor ihr "
              "festgeschrieben war, bleibt.";
    committing_ = false;
    return DBUError(kErrServerNotAnswering, source, what);
  }
  if (!first) {
    what = "Die Verbindung zur Datenbank ist schon abgebrochen; " + operation + " wurde nicht mehr gesendet.";
  } else {
    what = "Die Verbindung zur Datenbank ist abgebrochen bei " + operation + (records.empty() ? "" : " (" + records + ")") +
           ". ";
    if (committing_)
      what += "Ob der Server die Arbeitseinheit noch festgeschrieben hat, ist offen; sie gilt ganz oder gar nicht.";
    else if (work_.InTrial())
      what += "Der Server hat die Transaktion des Probelaufs zurückgerollt; nichts ist geblieben.";
    else if (unit_ != Unit::kNone)
      what += "Der Server hat die offene Arbeitseinheit zurückgerollt; was vor ihr festgeschrieben war, bleibt.";
    else
      what += "Eine offene Transaktion hat der Server zurückgerollt.";
  }
  committing_ = false;
  return DBUError(kErrConnectionLost, source, what);
}

// "2" while the trial's own transaction is open: its depth, and the marker only it holds. A
// script that committed both levels and began two new ones shows the depth but not the marker.
std::string TrialTransactionQuery() {
  return fmt::format(
      "SELECT CAST(@@TRANCOUNT AS nvarchar(10)) + CASE WHEN APPLOCK_MODE(N'public', {}, N'Transaction') = "
      "N'Exclusive' THEN N'' ELSE N' ohne Markierung' END;",
      kTrialMarker);
}

void COdbcUpdateServer::CheckTrialTransaction(const std::string& statement, const std::string& cause,
                                              std::string_view statementOp, const std::string& reported) {
  std::string depth;
  try {
    depth = FirstCell(session_->Query(TrialTransactionQuery(), 1));
  } catch (const odbc::SqlFailure& e) {
    if (watch_)
      if (const auto silent = watch_->GaveUp())
        throw LostConnection("", statement, odbc::DescribeRecords(e.Records()), *silent);
    if (odbc::SaysConnectionLost(e.Records()) || session_->ConnectionDead())
      throw LostConnection("", statement, odbc::DescribeRecords(e.Records()));
    depth = "? (" + odbc::DescribeRecords(e.Records()) + ")";
  }
  if (depth == std::to_string(kTrialDepth)) return;
  // A caller's statement that ended the transaction may have committed it (two COMMITs); one
  // that only counted it down (depth 1, marker held) has committed nothing. Where the server
  // rolled it back (a deadlock, a lock wait ended) the cause says so and nothing was kept.
  if (cause.empty() && depth != "1" && CallerSql(statementOp)) trialMayBeKept_ = true;
  // Whatever is left of it goes; the guard keeps everything after this off the server.
  try {
    session_->Execute("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;");
  } catch (const odbc::SqlFailure&) {
  }
  throw DBUError(kErrTrialTransactionLost, "",
                 fmt::format("{}Probelauf abgebrochen: die Transaktion des Probelaufs besteht nicht mehr (Tiefe {} statt "
                             "{}), {} Der Probelauf hält hier an, damit nichts "
                             "festgeschrieben wird. Anweisung: {}",
                             reported.empty() ? std::string() : "Die Anweisung scheiterte: " + reported + " ",
                             depth, kTrialDepth, cause.empty() ? std::string("eine Anweisung hat sie beendet.") : cause,
                             statement));
}

void COdbcUpdateServer::BeginTrial() {
  if (work_.InTrial()) throw DBUError(kErrInternal, "srvDBU.BeginTrial", "Ein Probelauf ist schon offen.");
  Guard(ServerOp::Execute, "BeginTrial", [&] {
    session_->Execute(fmt::format(
        "SET XACT_ABORT OFF;\nBEGIN TRANSACTION;\nBEGIN TRANSACTION;\nDECLARE @marke nvarchar(64) = {};\n"
        "EXEC sp_getapplock @Resource = @marke, @LockMode = N'Exclusive', @LockOwner = N'Transaction', "
        "@LockTimeout = 0;",
        kTrialMarker));
    work_.TrialBegun();
    trialMayBeKept_ = false;
    try {
      CheckTrialTransaction("BEGIN TRANSACTION");
    } catch (...) {
      work_.TrialEnded();  // rolled back already: there is no trial to end
      throw;
    }
  });
}

void COdbcUpdateServer::RollBackTrial() {
  if (!work_.InTrial()) return;  // a session that never began one has nothing to undo
  // A doomed trial was rolled back where its transaction was found gone, and nothing reached
  // the server after: nothing was kept. A live one must still be the transaction it began.
  const bool live = TrialLive();
  const bool mayBeKept = trialMayBeKept_;
  trialMayBeKept_ = false;
  work_.TrialEnded();
  unit_ = Unit::kNone;
  work_.UnitEnded();
  std::string found = "2";
  // A lost session needs no rollback: the server rolls back the open transaction of a session
  // that ends.
  if (!lost_)
    Guard(
        ServerOp::Execute, "RollBackTrial",
        [&] {
          if (live) found = FirstCell(session_->Query(TrialTransactionQuery(), 1));
          session_->Execute("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;");
        },
        {}, WorkGuard::Call::kRollBack);
  if (mayBeKept)
    throw DBUError(kErrTrialTransactionLost, "srvDBU.RollBackTrial",
                   "Der Probelauf ist zurückgerollt, aber eine Anweisung hatte seine Transaktion beendet (COMMIT oder "
                   "ROLLBACK); was bis dahin lief, kann festgeschrieben sein. Die Datenbank ist zu prüfen.");
  if (found != std::to_string(kTrialDepth))
    throw DBUError(kErrTrialTransactionLost, "srvDBU.RollBackTrial",
                   fmt::format("Der Probelauf ist zurückgerollt, aber die zurückgerollte Transaktion war nicht die, die "
                               "er begonnen hatte (Tiefe {} statt {}): eine Anweisung hat die Transaktion des "
                               "Probelaufs beendet und eine neue begonnen. Was dazwischen lief, kann festgeschrieben "
                               "sein; die Datenbank ist zu prüfen.",
                               found, kTrialDepth));
}

void COdbcUpdateServer::CommitTrial() {
  if (!work_.InTrial()) throw DBUError(kErrInternal, "srvDBU.CommitTrial", "Kein Probelauf ist offen.");
  // A doomed or interrupted run, or one whose transaction a statement may have ended, is
  // rolled back whole: RollBackTrial says why when it can.
  auto refused = [&](DBUError failure) {
    try {
      RollBackTrial();
    } catch (const DBUError& e) {
      failure = e;
    }
    if (failure.Source().empty()) failure.SetSource("srvDBU.CommitTrial");
    throw failure;
  };
  if (const auto& doom = work_.TrialDoom()) refused(*doom);
  if (work_.Interrupted()) refused(work_.InterruptFailure("srvDBU.CommitTrial"));
  if (trialMayBeKept_)
    refused(DBUError(kErrTrialTransactionLost, "srvDBU.CommitTrial",
                     "Eine Anweisung hat die Transaktion beendet; nichts wird festgeschrieben."));
  std::string found;
  try {
    Guard(ServerOp::Execute, "CommitTrial", [&] {
      committing_ = true;
      // Exactly the transaction BeginTrial opened, whole and with its marker: then both levels
      // commit in one batch, the second COMMIT keeping everything at once.
      found = FirstCell(session_->Query(
          fmt::format("IF @@TRANCOUNT = {0} AND XACT_STATE() = 1 AND APPLOCK_MODE(N'public', {1}, N'Transaction') = "
                      "N'Exclusive'\nBEGIN\n    COMMIT TRANSACTION;\n    COMMIT TRANSACTION;\n    SELECT N'ok';\nEND\n"
                      "ELSE\nBEGIN\n    DECLARE @tiefe int = @@TRANCOUNT, @zustand int = XACT_STATE();\n"
                      "    IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;\n"
                      "    SELECT CAST(@tiefe AS nvarchar(10)) + N' statt {0}, XACT_STATE ' + CAST(@zustand AS "
                      "nvarchar(10));\nEND;",
                      kTrialDepth, kTrialMarker),
          1));
      committing_ = false;
    });
  } catch (const DBUError& e) {
    committing_ = false;
    refused(e);
  }
  work_.TrialEnded();
  unit_ = Unit::kNone;
  work_.UnitEnded();
  if (found != "ok")
    throw DBUError(kErrTrialTransactionLost, "srvDBU.CommitTrial",
                   fmt::format("Die Transaktion war nicht mehr die begonnene (Tiefe {}): sie ist zurückgerollt, "
                               "nichts wurde festgeschrieben.",
                               found));
}

void COdbcUpdateServer::BeginUnit() {
  Guard(ServerOp::Execute, "BeginUnit", [&] {
    if (unit_ != Unit::kNone) throw DBUError(kErrInternal, "", "Arbeitseinheiten lassen sich nicht schachteln.");
    // A trial lasts until its rollback: no unit of it ever opens a transaction of its own.
    if (work_.InTrial()) {
      session_->Execute(std::string("SAVE TRANSACTION ") + kUnitSavepoint + ";");
      unit_ = Unit::kSavepoint;
      work_.UnitBegun();
      CheckTrialTransaction("SAVE TRANSACTION");
    } else {
      // Reads need no transaction of their own under READ COMMITTED: they hold no lock past
      // their statement either way. The first write opens it.
      unit_ = Unit::kPending;
      work_.UnitBegun();
    }
  });
}

void COdbcUpdateServer::CommitUnit() {
  if (unit_ == Unit::kNone) return;
  // A failure of the session doomed the unit, whatever the task made of it: never kept.
  if (auto refusal = work_.CommitRefusal()) {
    RollBackUnit();
    if (refusal->Source().empty()) refusal->SetSource("srvDBU.CommitUnit");
    throw *refusal;
  }
  if (unit_ == Unit::kSavepoint || unit_ == Unit::kPending) {
    // The trial's transaction keeps a savepoint's changes (the trial checks its depth after
    // every statement); a unit that only read has nothing to keep.
    unit_ = Unit::kNone;
    work_.UnitEnded();
    return;
  }
  std::string found;
  try {
    Guard(ServerOp::Execute, "CommitUnit", [&] {
      committing_ = true;
      // Exactly the unit's own transaction must be open: a statement that ended it, or left one
      // open inside it, broke the unit.
      // The answer is "ok", or depth and state found: a depth of 1 alone cannot tell a doomed
      // transaction (XACT_STATE -1) from a whole one.
      found = FirstCell(session_->Query(
          "IF @@TRANCOUNT = 1 AND XACT_STATE() = 1\n"
          "BEGIN\n    COMMIT TRANSACTION;\n    SELECT N'ok';\nEND\n"
          "ELSE\nBEGIN\n    DECLARE @tiefe int = @@TRANCOUNT, @zustand int = XACT_STATE();\n"
          "    IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;\n"
          "    SELECT CAST(@tiefe AS nvarchar(10)) + N' statt 1, XACT_STATE ' + CAST(@zustand AS nvarchar(10));\nEND;",
          1));
      committing_ = false;
    });
  } catch (...) {
    committing_ = false;
    RollBackUnit();  // a commit that failed leaves nothing of the unit
    throw;
  }
  unit_ = Unit::kNone;
  work_.UnitEnded();
  if (found != "ok") {
    DBUError broken(kErrUnitTransactionLost, "srvDBU.CommitUnit",
                    fmt::format("Die Arbeitseinheit war nicht mehr ganz (Transaktionstiefe {}): eine "
                                "Anweisung hat ihre Transaktion beendet, eine weitere offen gelassen oder sie "
                                "unbrauchbar gemacht. Sie ist zurückgerollt.",
                                found));
    work_.Failed(broken);
    throw broken;
  }
}

void COdbcUpdateServer::RollBackUnit() {
  const Unit unit = unit_;
  unit_ = Unit::kNone;
  committing_ = false;
  work_.UnitEnded();
  if (unit == Unit::kNone || unit == Unit::kPending || lost_) return;
  Guard(
      ServerOp::Execute, "RollBackUnit",
      [&] {
        if (unit == Unit::kSavepoint)
          // A doomed transaction cannot go back to a savepoint; the trial's check finds it.
          session_->Execute(std::string("IF XACT_STATE() = 1 ROLLBACK TRANSACTION ") + kUnitSavepoint + ";");
        else
          session_->Execute("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;");
      },
      {}, WorkGuard::Call::kRollBack);
}

std::string COdbcUpdateServer::Begun(std::string sql) {
  if (unit_ != Unit::kPending) return sql;
  unit_ = Unit::kTransaction;
  begunInBatch_ = true;
  return "BEGIN TRANSACTION;\n" + sql;
}

std::string COdbcUpdateServer::CallerBatch(const std::string& sql) {
  if (unit_ != Unit::kPending || !MustStartItsBatch(sql)) return Begun(sql);
  session_->Execute("BEGIN TRANSACTION;");
  unit_ = Unit::kTransaction;
  return sql;
}

void COdbcUpdateServer::CheckBegun() {
  if (!begunInBatch_ || unit_ != Unit::kTransaction || lost_) return;
  begunInBatch_ = false;
  try {
    if (FirstCell(session_->Query("SELECT @@TRANCOUNT;", 1)) == "0") unit_ = Unit::kPending;
  } catch (const odbc::SqlFailure&) {
    // The commit's own check finds the depth.
  }
}

COdbcUpdateServer::COdbcUpdateServer(std::unique_ptr<odbc::ISqlSession> session, tsql::Dialect dialect,
                                     std::function<std::unique_ptr<odbc::ISqlSession>()> openAnother)
    : session_(std::move(session)), dialect_(dialect), openAnother_(std::move(openAnother)) {
  if (!session_) throw DBUError(kErrObjectMissing, "srvDBU", "Keine Datenbankverbindung.");
}

COdbcUpdateServer::~COdbcUpdateServer() { StopWatch(); }

void COdbcUpdateServer::StartWatch(const WatchSettings& settings, IWaitListener* listener) {
  StopWatch();
  listener_ = listener;
  if (!openAnother_) return;
  const std::string target = Guard(ServerOp::Execute, "StartWatch", [&] {
    return FirstCell(session_->Query(tsql::OwnSessionId(), 1));
  });
  std::unique_ptr<odbc::ISqlSession> other;
  try {
    other = openAnother_();
  } catch (const odbc::SqlFailure& e) {
    throw DBUError(odbc::ToDBUError(ServerOp::Open, "srvDBU.StartWatch", e).Number(), "srvDBU.StartWatch",
                   "Die zweite Sitzung, die die Anweisungen der Aktualisierung beobachtet, ließ sich nicht öffnen: " +
                       odbc::DescribeRecords(e.Records()));
  }
  // The server bounds a lock wait itself; the watch names the blocker and, on SQL Server,
  // cancels a wait that outlives the bound. Babelfish reads an attention only after the wait.
  lockWaitMs_ = settings.lockWait.count();
  firstReport_ = settings.firstReport;
  Guard(ServerOp::Execute, "StartWatch", [&] {
    session_->Execute(tsql::LockTimeout(lockWaitMs_ > 0 ? std::optional<std::int64_t>(lockWaitMs_) : std::nullopt));
  });
  watch_ = std::make_unique<odbc::StatementWatch>(
      *session_, std::make_unique<odbc::SessionReader>(std::move(other), dialect_, target), settings, listener,
      dialect_ != tsql::Dialect::kBabelfish);
}

void COdbcUpdateServer::StopWatch() { watch_.reset(); }

void COdbcUpdateServer::Interrupt(const std::string& why) {
  work_.Interrupt(why);
  session_->Cancel();  // a call running now fails and is reported as the interrupt
}

bool COdbcUpdateServer::RetryUnit(const DBUError& failure, int attempt) {
  // In a trial the victim's rollback took the trial's transaction: that fails the trial. The
  // trial's state lasts until its rollback, so a doomed trial still says no here.
  if (work_.InTrial() || lost_ || attempt > kDeadlockRetries) return false;
  // Babelfish gives PostgreSQL's deadlock SQL Server's number too.
  if (failure.Number() != kErrDeadlockVictim) return false;
  thread_local std::mt19937 random{std::random_device{}()};
  const int pauseMs = std::uniform_int_distribution<int>(200, 1000)(random);
  if (listener_) {
    WaitReport r;
    r.kind = WaitReport::Kind::kDeadlockRetry;
    r.seconds = pauseMs / 1000.0;
    r.attempt = attempt;
    r.maxAttempts = kDeadlockRetries;
    r.why = fmt::format("error {}: {}", failure.Number(), Shortened(failure.Description()));
    listener_->Waiting(r);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  return true;
}

std::unique_ptr<COdbcUpdateServer> COdbcUpdateServer::Open(const std::string& connectionString) {
  try {
    auto connection = odbc::OdbcConnection::Open(connectionString);
    tsql::Dialect dialect = tsql::Dialect::kSqlServer;
    if (connection->DbmsName().find("SQL Server") != std::string::npos) {
      connection->Execute(tsql::SessionSettings());
      // Babelfish answers as SQL Server; it alone knows this property.
      if (!FirstCell(connection->Query(tsql::BabelfishProbe(), 1)).empty()) dialect = tsql::Dialect::kBabelfish;
    }
    auto another = [connectionString, dialect]() -> std::unique_ptr<odbc::ISqlSession> {
      auto c = odbc::OdbcConnection::Open(connectionString);
      if (dialect == tsql::Dialect::kSqlServer) c->Execute(tsql::SessionSettings());
      return c;
    };
    return std::make_unique<COdbcUpdateServer>(std::move(connection), dialect, std::move(another));
  } catch (const odbc::SqlFailure& e) {
    const DBUError mapped = odbc::ToDBUError(ServerOp::Open, "srvDBU.Open", e);
    std::string description =
        fmt::format("Die Verbindung zur Datenbank ist fehlgeschlagen ({}): {}",
                    odbc::MaskConnectionString(connectionString), mapped.Description());
    throw DBUError(mapped.Number(), mapped.Source(),
                   odbc::ScrubSecret(std::move(description), odbc::PasswordOf(connectionString)));
  }
}

void COdbcUpdateServer::gExecute(const std::string& sSQL) {
  Guard(
      ServerOp::Execute, "gExecute",
      [&] {
        RequireCommandText(sSQL);
        session_->Execute(CallerBatch(sSQL));
        // A script may COMMIT or ROLLBACK on its own: in a trial that must not go unnoticed.
        if (TrialLive()) CheckTrialTransaction(sSQL, "", "gExecute");
      },
      sSQL);
}

void COdbcUpdateServer::gCreateDbTable(const std::string& sTable, const std::string& sTableDescription,
                                       const std::vector<DBUField>& fields) {
  Guard(ServerOp::CreateTable, "gCreateDbTable", [&] {
    const std::string sql = tsql::CreateTable(sTable, sTableDescription, fields);
    RaiseStatusDetailInformation(fmt::format("Erstelle Tabelle {} ({} Spalten)", sTable, fields.size()));
    session_->Execute(Begun(sql));
  }, sTable);
}

void COdbcUpdateServer::gAddColumns(const std::string& sTable, const std::vector<DBUField>& fields) {
  Guard(ServerOp::AddColumns, "gAddColumns", [&] {
    const std::string sql = tsql::AddColumns(sTable, fields);
    RaiseStatusDetailInformation(fmt::format("Erweitere Tabelle {} um {} Spalten", sTable, fields.size()));
    session_->Execute(Begun(sql));
  }, sTable);
}

void COdbcUpdateServer::gCreateIndex(const std::string& sTable, const std::vector<DBUIndexField>& columns,
                                     std::int32_t lIndexType) {
  Guard(ServerOp::CreateIndex, "gCreateIndex",
        [&] { session_->Execute(Begun(tsql::CreateIndex(sTable, columns, lIndexType))); },
        sTable);
}

void COdbcUpdateServer::gDropIndex(const std::string& sTable, const std::vector<DBUIndexField>& columns,
                                   std::int32_t lIndexType) {
  Guard(ServerOp::DropIndex, "gDropIndex", [&] {
    if (dialect_ == tsql::Dialect::kBabelfish && lIndexType == kIndexPlain)
      DropPlainIndexOnBabelfish(sTable, columns);
    else
      session_->Execute(Begun(tsql::DropIndex(sTable, columns, lIndexType)));
  }, sTable);
}

void COdbcUpdateServer::DropPlainIndexOnBabelfish(const std::string& sTable, const std::vector<DBUIndexField>& columns) {
  std::vector<std::string> names;
  std::optional<std::vector<std::string>> known;
  for (const auto& row : session_->Query(tsql::PlainIndexNames(sTable, columns))) {
    if (row.empty() || !row.front()) continue;
    const std::string& listed = *row.front();
    std::optional<std::string> created = tsql::BabelfishCreatedIndexName(listed, sTable, {});
    if (!created) {
      // A long name is cut in the listing: look among the names the suite's catalogue and
      // this server give.
      if (!known) {
        known.emplace();
        for (const auto& r : session_->Query(tsql::KnownIndexNames(sTable)))
          if (!r.empty() && r.front()) known->push_back(*r.front());
        known->push_back(tsql::IndexName(sTable, columns));
      }
      created = tsql::BabelfishCreatedIndexName(listed, sTable, *known);
    }
    if (!created)
      throw DBUError(kErrInternal, "",
                     fmt::format("Der Index {} der Tabelle {} lässt sich nicht löschen: Babelfish führt ihn nicht unter "
                                 "dem Namen, mit dem er angelegt wurde, und der ist weder aus dem Katalog herzuleiten "
                                 "noch im Indexkatalog tSysQuorIndexes verzeichnet.",
                                 listed, sTable));
    names.push_back(*created);
  }
  session_->Execute(Begun(tsql::DropIndexesNamed(sTable, names, columns)));
}

void COdbcUpdateServer::gCreateForeignKey(const std::string& sParentTable, const std::string& sChildTable,
                                          const std::string& sParentColumn, const std::string& sChildColumn,
                                          std::int32_t lRule) {
  Guard(ServerOp::CreateForeignKey, "gCreateForeignKey", [&] {
    session_->Execute(Begun(tsql::CreateForeignKey(sParentTable, sChildTable, sParentColumn, sChildColumn, lRule)));
  }, sChildTable);
}

void COdbcUpdateServer::gDropForeignKey(const std::string& sParentTable, const std::string& sChildTable,
                                        const std::string& sParentColumn, const std::string& sChildColumn) {
  Guard(ServerOp::DropForeignKey, "gDropForeignKey", [&] {
    session_->Execute(Begun(tsql::DropForeignKey(sParentTable, sChildTable, sParentColumn, sChildColumn)));
  }, sChildTable);
}

bool COdbcUpdateServer::gbRecordExists(const std::string& sSQL) {
  return Guard(ServerOp::Execute, "gbRecordExists", [&] {
    RequireCommandText(sSQL);
    return !session_->Query(ReadsOnly(sSQL) ? sSQL : CallerBatch(sSQL), 1).empty();
  }, sSQL);
}

std::string COdbcUpdateServer::gvGetValue(const std::string& sSQL) {
  return Guard(ServerOp::Execute, "gvGetValue", [&] {
    RequireCommandText(sSQL);
    return FirstCell(session_->Query(ReadsOnly(sSQL) ? sSQL : CallerBatch(sSQL), 1));
  }, sSQL);
}

RowSet COdbcUpdateServer::gvGetRows(const std::string& sSQL) {
  return Guard(ServerOp::Execute, "gvGetRows", [&] {
    RequireCommandText(sSQL);
    return RowSet(session_->Query(ReadsOnly(sSQL) ? sSQL : CallerBatch(sSQL)));
  }, sSQL);
}

bool COdbcUpdateServer::gbColumnExists(const std::string& sTable, const std::string& sColumn) {
  return Guard(ServerOp::ColumnExists, "gbColumnExists",
               [&] { return FirstCell(session_->Query(tsql::ColumnExists(sTable, sColumn), 1)) == "1"; });
}

std::int32_t COdbcUpdateServer::glGetMaxId(const std::string& sTable, const std::string& sIdColumn) {
  return Guard(ServerOp::MaxId, "glGetMaxId", [&]() -> std::int32_t {
    const std::string v = FirstCell(session_->Query(tsql::MaxId(sTable, sIdColumn), 1));
    if (v.empty()) return 0;
    char* end = nullptr;
    const double d = std::strtod(v.c_str(), &end);
    if (end == v.c_str()) throw DBUError(kErrTypeMismatch, "", fmt::format("Keine Zahl: '{}'.", v));
    if (d > std::numeric_limits<std::int32_t>::max() || d < std::numeric_limits<std::int32_t>::min())
      throw OverflowError("", fmt::format("Überlauf: die höchste Id {} passt in keinen Long.", v));
    return static_cast<std::int32_t>(d);
  });
}

void COdbcUpdateServer::gRefreshTable(const std::string& sTable) {
  Guard(
      ServerOp::RefreshTable, "gRefreshTable",
      [&] { session_->Execute(Begun(tsql::RefreshTable(sTable, dialect_))); },
      sTable);
}

void COdbcUpdateServer::gSetColumnSize(const std::string& sTable, const std::string& sColumn, std::int32_t lSize) {
  Guard(ServerOp::SetColumnSize, "gSetColumnSize",
        [&] { session_->Execute(Begun(tsql::SetColumnSize(sTable, sColumn, lSize, dialect_))); },
        sTable);
}

void COdbcUpdateServer::gSetDBVersion(const std::string& sVersion, const std::string& sKind) {
  Guard(
      ServerOp::SetDBVersion, "gSetDBVersion",
      [&] { session_->Execute(Begun(tsql::SetDBVersion(sVersion, sKind))); },
      sVersion);
}

std::string COdbcUpdateServer::gsGetDBVersion(const std::string& sKind) {
  return Guard(
      ServerOp::GetDBVersion, "gsGetDBVersion", [&] { return FirstCell(session_->Query(tsql::GetDBVersion(sKind), 1)); },
      {}, WorkGuard::Call::kHostRead);
}

LockAttempt COdbcUpdateServer::TryAcquire(const std::string& resource) {
  LockAttempt attempt;
  attempt.acquired = Guard(ServerOp::AppLock, "TryAcquireAppLock", [&] {
    std::string& holder = attempt.holder;
    std::string result, lockName;
    try {
      const auto rows = session_->Query(tsql::TryAppLock(resource), 1);
      result = FirstCell(rows);
      if (!rows.empty() && rows.front().size() > 1 && rows.front()[1]) lockName = *rows.front()[1];
    } catch (const odbc::SqlFailure& e) {
      // Some servers also report the refused request as 1222 (lock request time out).
      const odbc::SqlDiagnostic* p = odbc::PrimaryRecord(e.Records());
      if (!p || p->native != 1222) throw;
      result = "-1";
    }
    const int code = result.empty() ? -999 : std::atoi(result.c_str());
    if (code >= 0) {  // 0 granted, 1 granted after waiting
      if (lockName.empty())
        throw DBUError(kErrInternal, "", fmt::format("sp_getapplock für '{}' nennt die Sperre nicht.", resource));
      lockNames_[resource] = lockName;
      return true;
    }
    if (code != -1)
      throw DBUError(kErrInternal, "", fmt::format("sp_getapplock für '{}' meldet {}.", resource, result));
    // -1: someone else holds it. Reading the sessions and the lock list needs VIEW SERVER STATE;
    // without it the answer is still "held", only the holder stays unknown.
    try {
      const auto rows = session_->Query(tsql::AppLockHolder(resource, dialect_), 1);
      if (rows.empty() || rows.front().size() < 4) {
        holder = "unbekannt (die haltende Sitzung ist nicht sichtbar)";
      } else {
        const auto& r = rows.front();
        holder = fmt::format("Rechner {}, Programm {}, Anmeldung {} (Sitzung {})", r[1].value_or("?"),
                             r[2].value_or("?"), r[3].value_or("?"), r[0].value_or("?"));
      }
    } catch (const odbc::SqlFailure& e) {
      holder = "unbekannt (" + odbc::DescribeRecords(e.Records()) + ")";
    }
    return false;
  });
  return attempt;
}

void COdbcUpdateServer::Release(const std::string& resource) {
  const auto held = lockNames_.find(resource);
  if (held == lockNames_.end()) return;  // never taken by this session
  const std::string lockName = held->second;
  lockNames_.erase(held);
  Guard(
      ServerOp::AppLock, "ReleaseAppLock", [&] { session_->Execute(tsql::ReleaseAppLock(lockName)); }, {},
      WorkGuard::Call::kRollBack);
}

OtherSessions COdbcUpdateServer::ListOtherSessions() {
  return Guard(ServerOp::Sessions, "ListOtherSessions", [&] {
    OtherSessions out;
    // Babelfish shows every session to every login and knows no server permissions.
    if (!IsBabelfish() && FirstCell(session_->Query(tsql::MaySeeOtherSessions(), 1)) != "1") {
      out.visible = false;
      out.why = "the login lacks the permission VIEW SERVER STATE";
      return out;
    }
    for (const auto& r : session_->Query(tsql::OtherSessionsOfDatabase())) {
      if (r.size() < 5) continue;
      ServerSession s;
      s.id = r[0].value_or("");
      s.host = r[1].value_or("");
      s.program = r[2].value_or("");
      s.login = r[3].value_or("");
      if (r[4]) s.openTransaction = std::atoi(r[4]->c_str()) > 0;
      out.sessions.push_back(std::move(s));
    }
    return out;
  });
}

}  // namespace xemy
