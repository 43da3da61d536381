// The real update on a live server (XEMYDBU_TEST_CONNECTION) over databases of an office's size:
// for each size it loads the baseline into a scratch database, fills the tables the update's
// steps touch with rows made on the server (ROWS booking lines in Buchungssatz, the other
// tables in proportion, see kShares), waits for the engine's statistics, then runs the update
// in process as xemydbu does. Prints, per step (the span between the host's status events:
// each detail line, each task's and statement's end), its wall time at every size and its
// growth between the sizes in microseconds per booking line; and, sampled by a second session
// reading the engine's lock views every 100 ms, how long each table was held by the update in
// a way that keeps an office's readers or writers waiting.
//
//   build/release/bin/bench_live_sized [--all] ROWS...     (default 100000 1000000)
//
// --all prints every step; without it, only steps that take 50 ms or more at some size or
// hold a table. A step marked + grows with the data (at the largest size a tenth of a second
// and half again more than at the smallest), ^ faster than the data (its last slope at least
// twice its first). One update over the bare baseline runs first, not counted: the process's
// first update runs cold. Scratch databases are named sz_sized_<pid>_<n> and dropped at the end
// of each size (XEMYDBU_TEST_KEEP_DB keeps them).
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/dbu_error.h"
#include "host/dbupdate.h"
#include "platform/odbc/odbc_connection.h"
#include "platform/odbc/odbc_server.h"
#include "platform/odbc/tsql_builder.h"
#include "bench/live_bench.h"
#include "tests/live/support/live_support.h"

namespace {

using namespace xemy;
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0, Clock::time_point t) { return std::chrono::duration<double>(t - t0).count(); }

std::string OneLine(const std::string& sql, std::size_t max) {
  std::string out;
  bool space = false;
  for (char c : sql) {
    const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (blank) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
    if (out.size() >= max) break;
  }
  return out;
}

// ------------------------------------------------------------------ what the update does

// Every round trip to the server while recording: when it began, how long, what it sent.
struct Trip {
  double start = 0;
  double seconds = 0;
  std::string head;
};

class TimingSession : public odbc::ISqlSession {
 public:
  explicit TimingSession(std::unique_ptr<odbc::ISqlSession> inner) : inner_(std::move(inner)) {}
  void Execute(const std::string& sql) override {
    const auto t = Clock::now();
    try {
      inner_->Execute(sql);
    } catch (...) {
      Note(t, sql);
      throw;
    }
    Note(t, sql);
  }
  odbc::Rows Query(const std::string& sql, std::size_t maxRows) override {
    const auto t = Clock::now();
    try {
      auto rows = inner_->Query(sql, maxRows);
      Note(t, sql);
      return rows;
    } catch (...) {
      Note(t, sql);
      throw;
    }
  }
  bool ConnectionDead() override { return inner_->ConnectionDead(); }
  bool Cancel() override { return inner_->Cancel(); }
  void Abandon() override { inner_->Abandon(); }

  void Record(Clock::time_point t0) {
    t0_ = t0;
    trips_.clear();
    recording_ = true;
  }
  std::vector<Trip> Stop() {
    recording_ = false;
    return std::move(trips_);
  }

 private:
  void Note(Clock::time_point start, const std::string& sql) {
    if (!recording_) return;
    trips_.push_back(Trip{Since(t0_, start), Since(start, Clock::now()), OneLine(sql, 160)});
  }
  std::unique_ptr<odbc::ISqlSession> inner_;
  bool recording_ = false;
  Clock::time_point t0_;
  std::vector<Trip> trips_;
};

struct Event {
  double t = 0;
  std::int32_t kind = 0;
  std::string text;
  std::int32_t number = 0;
};

// The host's side of the update: every status event with its time.
class RecordingHost : public IMMCInterface {
 public:
  explicit RecordingHost(Clock::time_point t0) : t0_(t0) {}
  void gSetStatusbar(std::int32_t eEvent, const StatusValue& v) override {
    Event e;
    e.t = Since(t0_, Clock::now());
    e.kind = eEvent;
    if (v.IsText()) e.text = v.Text();
    if (v.IsLong()) e.number = v.Long();
    if (v.IsRecord()) e.text = v.Record()[0] + ": " + v.Record()[1];
    events.push_back(std::move(e));
  }
  std::vector<Event> events;

 private:
  Clock::time_point t0_;
};

// A step: from one status event to the next that ends it. Every non-empty detail line that
// is not the first of its task opens a step of its own, so a task that reports two objects
// is timed per object.
struct Segment {
  std::string build;  // 19.02.n
  int task = 0;       // 0: before the build's first task
  std::string label;
  double start = 0, end = 0;
  int trips = 0;
  double slowest = 0;
  std::string slowestSql;
  std::string Key() const { return build + "|" + std::to_string(task) + "|" + label; }
};

std::vector<Segment> Segments(const std::vector<Event>& events, double end, const std::vector<Trip>& trips) {
  std::vector<Segment> out;
  bool open = false;
  Segment cur;
  std::string build;
  int task = 0, tasksInBuild = 0;
  auto close = [&](double t) {
    if (!open) return;
    cur.end = t;
    out.push_back(cur);
    open = false;
  };
  auto start = [&](double t, std::string label) {
    cur = Segment{};
    cur.build = build;
    cur.task = task;
    cur.label = std::move(label);
    cur.start = t;
    open = true;
  };
  const std::string buildPrefix = "Aktualisierung auf Build '";
  for (const auto& e : events) {
    switch (e.kind) {
      case eStatusInformation:
        close(e.t);
        if (e.text.rfind(buildPrefix, 0) == 0) {
          build = e.text.substr(buildPrefix.size());
          if (!build.empty() && build.back() == '\'') build.pop_back();
        }
        task = 0;
        tasksInBuild = 0;
        start(e.t, "build start");
        break;
      case eStatusInitialize:
        close(e.t);
        task = 1;
        tasksInBuild = e.number;
        start(e.t, task == tasksInBuild ? "version record" : "");
        break;
      case eStatusDetailInformation:
        if (e.text.empty()) break;
        if (open && cur.label.empty()) {
          cur.label = e.text;
        } else {
          close(e.t);
          start(e.t, e.text);
        }
        break;
      case eStatusUpdate:
        close(e.t);
        ++task;
        // The driver's own last step records the version; after it, the build is done.
        start(e.t, task == tasksInBuild ? "version record" : task > tasksInBuild ? "build end" : "");
        break;
      default:
        break;
    }
  }
  close(end);
  for (auto& s : out) {
    if (s.label.empty()) s.label = "task without detail line";
    for (const auto& t : trips) {
      if (t.start < s.start || t.start >= s.end) continue;
      ++s.trips;
      if (t.seconds > s.slowest) {
        s.slowest = t.seconds;
        s.slowestSql = t.head;
      }
    }
  }
  // A label may repeat within a task (tKontoauszug is reported before each of its two
  // columns): number the repeats, so that the steps of two runs pair up.
  std::map<std::string, int> seen;
  for (auto& s : out) {
    const int n = ++seen[s.Key()];
    if (n > 1) s.label += " (" + std::to_string(n) + ")";
  }
  return out;
}

// ------------------------------------------------------------------ what the update holds

struct Held {
  std::string table;
  std::string mode;
};

struct Sample {
  double t = 0;
  std::vector<Held> held;
};

// How an office meets a lock: 2 readers and writers wait, 1 writers wait, 0 neither
// (row locks and intent locks only keep the rows' own writers waiting).
int Weight(const std::string& mode) {
  static const std::set<std::string> all = {"AccessExclusiveLock", "Sch-M", "X"};
  static const std::set<std::string> writes = {"ExclusiveLock", "ShareRowExclusiveLock", "ShareLock", "S", "SIX", "U"};
  if (all.count(mode)) return 2;
  if (writes.count(mode)) return 1;
  return 0;
}

const char* Meaning(int weight) { return weight == 2 ? "reads+writes wait" : "writes wait"; }

// The tables the update session holds, as the engine's lock views show them to another session.
std::string LockQuery(bool babelfish, const std::string& pid) {
  if (babelfish)
    return "SELECT CAST(c.relname AS nvarchar(128)), CAST(l.mode AS nvarchar(60)) FROM pg_catalog.pg_locks AS l "
           "JOIN pg_catalog.pg_class AS c ON c.oid = l.relation JOIN pg_catalog.pg_namespace AS n ON n.oid = "
           "c.relnamespace WHERE l.pid = " +
           pid +
           " AND l.granted = 'true' AND c.relkind IN ('r', 'p') AND n.nspname NOT IN ('pg_catalog', 'sys', "
           "'information_schema', 'pg_toast') AND l.mode IN ('AccessExclusiveLock', 'ExclusiveLock', "
           "'ShareRowExclusiveLock', 'ShareLock')";
  return "SELECT OBJECT_NAME(l.resource_associated_entity_id), l.request_mode FROM sys.dm_tran_locks AS l WHERE "
         "l.request_session_id = " +
         pid +
         " AND l.resource_type = 'OBJECT' AND l.resource_database_id = DB_ID() AND l.request_status = 'GRANT' AND "
         "l.request_mode IN ('Sch-M', 'X', 'S', 'SIX', 'U')";
}

class LockSampler {
 public:
  LockSampler(std::unique_ptr<odbc::ISqlSession> looker, std::string query, Clock::time_point t0)
      : looker_(std::move(looker)), query_(std::move(query)), t0_(t0) {
    thread_ = std::thread([this] { Run(); });
  }
  ~LockSampler() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  const std::vector<Sample>& Samples() const { return samples_; }
  const std::string& Failure() const { return failure_; }

 private:
  void Run() {
    auto next = Clock::now();
    while (!stop_) {
      const auto before = Clock::now();
      Sample s;
      try {
        for (const auto& row : looker_->Query(query_, 1000))
          if (row.size() > 1 && row[0] && row[1]) s.held.push_back(Held{*row[0], *row[1]});
      } catch (const std::exception& e) {
        failure_ = e.what();
        return;
      }
      const auto after = Clock::now();
      s.t = Since(t0_, before + (after - before) / 2);
      samples_.push_back(std::move(s));
      next += std::chrono::milliseconds(100);
      if (next < after) next = after;
      std::this_thread::sleep_until(next);
    }
  }
  std::unique_ptr<odbc::ISqlSession> looker_;
  std::string query_;
  Clock::time_point t0_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<Sample> samples_;
  std::string failure_;
};

// A table held without a break between samples.
struct Hold {
  std::string table;
  int weight = 0;
  double first = 0, last = 0;
  double Seconds(double period) const { return last - first + period; }
};

std::vector<Hold> Holds(const std::vector<Sample>& samples) {
  std::vector<Hold> done;
  std::map<std::string, Hold> open;
  for (const auto& s : samples) {
    std::map<std::string, int> now;
    for (const auto& h : s.held) now[h.table] = std::max(now[h.table], Weight(h.mode));
    for (auto it = open.begin(); it != open.end();) {
      if (now.count(it->first)) {
        ++it;
        continue;
      }
      done.push_back(it->second);
      it = open.erase(it);
    }
    for (const auto& [table, weight] : now) {
      if (weight == 0) continue;
      auto it = open.find(table);
      if (it == open.end()) it = open.emplace(table, Hold{table, weight, s.t, s.t}).first;
      it->second.last = s.t;
      it->second.weight = std::max(it->second.weight, weight);
    }
  }
  for (auto& [table, h] : open) done.push_back(h);
  return done;
}

double Period(const std::vector<Sample>& samples) {
  if (samples.size() < 2) return 0.1;
  return (samples.back().t - samples.front().t) / static_cast<double>(samples.size() - 1);
}

// ------------------------------------------------------------------ an office's rows

// Rows per booking line (Buchungssatz); a floor keeps the small tables from being empty.
struct Share {
  const char* table;
  double perRow;
  long floor;
};

// Clients (persons with books), their fiscal years and bank accounts, and what an office
// keeps on them. Orders, services and documents grow with the books; templates, directory
// fields and workspaces less so.
constexpr Share kShares[] = {
    {"Buchungssatz", 1.0, 1000},
    {"tKontoauszug", 1.0 / 5, 200},
    {"Leistung_v4", 1.0 / 10, 100},
    {"DokumentInfo", 1.0 / 20, 50},
    {"adsRechnungsdetail", 1.0 / 20, 50},
    {"tauftrag", 1.0 / 100, 20},
    {"tAuftragMitPlanung", 1.0 / 100, 20},
    {"tMPMitZeitAuftrag", 1.0 / 100, 20},
    {"tMPAuftrag", 1.0 / 200, 10},
    {"Dokumentvorlagen", 1.0 / 200, 10},
    {"tIADokvorlagen", 1.0 / 200, 10},
    {"tAktentypDV", 1.0 / 200, 10},
    {"tEMVClientFields", 1.0 / 200, 10},
    {"tWorkspaces", 1.0 / 200, 10},
    {"Person_Wirtschaftsjahr", 4.0 / 500, 40},  // clients x 4 fiscal years
    {"tEMVReWeWJ", 4.0 / 500, 40},
    {"tEMVReWePJ", 4.0 / 500, 40},
    {"tSZFibuSteuern", 4.0 / 500, 40},
    {"Person_Kommunikation", 3.0 / 500, 30},
    {"tKontoauszugRegelBU", 5.0 / 500, 50},
    {"STM_BKtoZusatz", 2.0 / 500, 20},  // clients x 2 bank accounts
    {"tEMVReweKonten", 1.0 / 500, 10},
    {"tEMVReweBuchungen", 1.0 / 500, 10},
    {"tEMVBank", 1.0 / 500, 10},
    {"tElsterBRM", 1.0 / 500, 10},
    {"tGewinnverteilung", 1.0 / 500, 16},
};

long CountOf(const std::string& table, long rows) {
  for (const auto& s : kShares)
    if (table == s.table) return std::max(s.floor, std::lround(s.perRow * static_cast<double>(rows)));
  return 0;
}

std::string N(long v) { return std::to_string(v); }

// INSERT ... SELECT over the numbers n of one chunk; every generated id starts at 1000, above
// the baseline's own rows. The expressions see the counts of the other tables, so references
// land on generated rows.
std::string FillSql(const std::string& table, long rows, const std::string& numbers) {
  const long clients = CountOf("tEMVBank", rows);
  const std::string years = N(4 * clients), accounts = N(2 * clients);
  const std::string orders = N(CountOf("tauftrag", rows)), templates = N(CountOf("Dokumentvorlagen", rows));
  const std::string documents = N(CountOf("DokumentInfo", rows)), planned = N(CountOf("tMPAuftrag", rows));
  // The day a booking of fiscal year (n % years) falls on: years 2016 to 2019.
  const std::string day = "DATEADD(day, (z.n / " + years + ") % 365, DATEADD(year, (z.n % " + years +
                          ") % 4, CAST('20160101' AS datetime)))";
  const std::string account =
      "CASE z.n % 10 WHEN 0 THEN 1000 WHEN 1 THEN 1200 WHEN 2 THEN 1400 WHEN 3 THEN 1600 WHEN 4 THEN 1800 "
      "WHEN 5 THEN 4400 WHEN 6 THEN 4930 WHEN 7 THEN 4210 WHEN 8 THEN 8400 ELSE 3300 END";
  const std::string counter =
      "CASE (z.n / 10) % 8 WHEN 0 THEN 8400 WHEN 1 THEN 8300 WHEN 2 THEN 1200 WHEN 3 THEN 1000 WHEN 4 THEN 1576 "
      "WHEN 5 THEN 1776 WHEN 6 THEN 4400 ELSE 1600 END";
  const std::string amount = "CAST((z.n % 99991) * 37 % 500000 AS float) / 100.0";
  const std::string from = " FROM " + numbers;
  if (table == "Buchungssatz")
    return "INSERT INTO dbo.Buchungssatz (idBuchungssatz, flWjId, ddtBelegDatum, dlKonto, dlGegenkonto, dzBetrag) "
           "SELECT 1000 + z.n, 1000 + z.n % " +
           years + ", " + day + ", " + account + ", " + counter + ", " + amount + from;
  if (table == "tKontoauszug")
    return "INSERT INTO dbo.tKontoauszug (idKontoauszug, flWjId, flBkId, ddAbholDatum, ddValutaDatum, ddBuchDatum, "
           "dcBKBLZ, dcBKKontoNr, dzBetrag, dcVerwendungszweck) SELECT 1000 + z.n, 1000 + z.n % " +
           years + ", 1000 + z.n % " + accounts + ", DATEADD(day, 1 + z.n % 5, " + day + "), DATEADD(day, -(z.n % 3), " +
           day + "), " + day + ", CASE (z.n % " + accounts +
           ") % 5 WHEN 0 THEN N'76050101' WHEN 1 THEN N'70020270' WHEN 2 THEN N'50010517' WHEN 3 THEN N'10070000' "
           "ELSE N'76069559' END, RIGHT(N'0000000000' + CAST(((z.n % " +
           accounts +
           ") % 100000) * 9973 + 1000000 AS nvarchar(12)), 10), CAST((z.n % 99991) * 37 % 400000 - 150000 AS float) "
           "/ 100.0, CASE z.n % 6 WHEN 0 THEN N'Miete ' + CAST(1 + z.n % 12 AS nvarchar(2)) + N'/2018 Buero "
           "Hauptstrasse' WHEN 1 THEN N'SEPA-Lastschrift Telekom Kd-Nr. ' + CAST(z.n % 9973 AS nvarchar(10)) WHEN 2 "
           "THEN N'Rechnung RE-' + CAST(10000 + z.n % 90000 AS nvarchar(10)) + N' vom ' + CONVERT(nvarchar(10), " +
           day +
           ", 104) WHEN 3 THEN N'Lohn/Gehalt ' + CAST(1 + z.n % 12 AS nvarchar(2)) WHEN 4 THEN N'Kartenzahlung "
           "Tankstelle' ELSE N'Gutschrift Kunde ' + CAST(z.n % 4999 AS nvarchar(10)) END" +
           from;
  if (table == "Leistung_v4")
    // One order in a hundred has no service yet.
    return "INSERT INTO dbo.Leistung_v4 (Lei_Id, flAuftrag, Lei_Datum, Lei_Menge) SELECT 1000 + z.n, 1000 + z.n % " +
           orders + " + CASE WHEN (z.n % " + orders + ") % 100 = 0 AND (z.n % " + orders + ") + 1 < " + orders +
           " THEN 1 ELSE 0 END, DATEADD(day, (z.n / " + orders + ") % 300, DATEADD(year, ((z.n % " + orders +
           ") / " + N(clients) + ") / 4 % 4, CAST('20160101' AS datetime))), (1 + z.n % 16) * 0.25" + from;
  if (table == "tauftrag")
    // Orders per client by matter, year and month; some without state, some without a start
    // or with the placeholder 1899-12-30.
    return "INSERT INTO dbo.tauftrag (idAuftrag, flMandant, dlAngelegenheit, diMonat, dlObjektNr, diLfdNr, dlJahr, "
           "diZustand, dtStarttermin, ddPlanFertigAm) SELECT 1000 + z.n, 1000 + z.n % " +
           N(clients) + ", 100 * (1 + (z.n / " + N(clients) + ") % 4), 1 + (z.n / " + N(16 * clients) +
           ") % 12, 0, 1, 2016 + (z.n / " + N(4 * clients) +
           ") % 4, CASE WHEN z.n % 10 = 0 THEN NULL ELSE 1 + z.n % 3 END, CASE WHEN z.n % 50 = 0 THEN NULL WHEN "
           "z.n % 50 = 1 THEN CAST('18991230' AS datetime) ELSE DATEADD(month, (z.n / " +
           N(16 * clients) + ") % 12, DATEADD(year, (z.n / " + N(4 * clients) +
           ") % 4, CAST('20160101' AS datetime))) END, DATEADD(day, 30 + (z.n / " + N(16 * clients) +
           ") % 12 * 30, DATEADD(year, (z.n / " + N(4 * clients) + ") % 4, CAST('20160101' AS datetime)))" + from;
  if (table == "tAuftragMitPlanung")
    return "INSERT INTO dbo.tAuftragMitPlanung (idAuftragMitPlanung, flAuftrag, flMitarbeiter, dtStart, "
           "dtFertigstellung) SELECT 1000 + z.n, 1000 + z.n % " +
           orders + ", 1 + z.n % 25, CASE WHEN z.n % 20 = 0 THEN NULL ELSE DATEADD(day, z.n % 1400, "
           "CAST('20160101' AS datetime)) END, DATEADD(day, 14 + z.n % 1400, CAST('20160101' AS datetime))" +
           from;
  if (table == "tMPAuftrag")
    // Mostly the active plan version 1, some the draft 2, a few none.
    return "INSERT INTO dbo.tMPAuftrag (idMPAuftrag, flAuftrag, flAuftragBasis, flAuftragsart, flAuftragsgruppe, "
           "flMandant, flVersion, dtStarttermin, dtPlanFertigAm) SELECT 1000 + z.n, 1000 + z.n % " +
           orders + ", 1000 + z.n % " + orders + ", 1 + z.n % 3, 1, 1000 + z.n % " + N(clients) +
           ", CASE z.n % 10 WHEN 0 THEN 2 WHEN 1 THEN NULL ELSE 1 END, DATEADD(day, z.n % 1400, "
           "CAST('20160101' AS datetime)), DATEADD(day, 30 + z.n % 1400, CAST('20160101' AS datetime))" +
           from;
  if (table == "tMPMitZeitAuftrag")
    return "INSERT INTO dbo.tMPMitZeitAuftrag (idMPMitZeitAuftrag, flMPAuftrag, flMitarbeiter, dtStart, "
           "dtFertigstellung) SELECT 1000 + z.n, CASE WHEN z.n % 50 = 0 THEN NULL ELSE 1000 + z.n % " +
           planned + " END, 1 + z.n % 25, CASE WHEN z.n % 20 = 0 THEN NULL ELSE DATEADD(day, z.n % 1400, "
           "CAST('20160101' AS datetime)) END, DATEADD(day, 7 + z.n % 1400, CAST('20160101' AS datetime))" +
           from;
  if (table == "Dokumentvorlagen")
    // The office's own copies of the suite's templates (DokV_Original 0), keys above the suite's.
    return "INSERT INTO dbo.Dokumentvorlagen (DokV_Id, Reg_Id, App_Id, DokV_Original, DokV_Titel, DokV_Key, "
           "DokV_ResID, DokV_Einmalig, DokV_InArbeit, DokV_Aktenbereich, DokV_Druckbar, DokV_PropShowOnStart, "
           "DokV_DocProperties, DokV_PropString, dlDvAktenversion, diAEDokumentstufe, dlDvAuslagern, "
           "flParentRegDauerakte, flParentRegJahresakte, dbDeleted, diDokTyp, dbPosteingang, dbPostausgang, "
           "dcMatchcode, dbIntern, dlFeatures, dbDefault) SELECT 1000 + z.n, 100, CASE z.n % 6 WHEN 0 THEN 1850 WHEN "
           "1 THEN 3513 WHEN 2 THEN 3520 WHEN 3 THEN 163 WHEN 4 THEN 106 ELSE 3702 END, 0, N'Kanzleivorlage ' + "
           "CAST(1000 + z.n AS nvarchar(10)), 1000 + z.n, 100 + z.n % 50, 0, 0, 1 + z.n % 2, -1, 0, 0, "
           "N'<?xml version=\"1.0\"?><PROPCOL VERSIONOFFORMAT=\"103\" VERSIONOFDATA=\"0\"><ELEMENT NAME=\"sMatchcode\" "
           "VBTYPE=\"8\" VALUE=\"Vorlage' + CAST(z.n AS nvarchar(10)) + N'\" DEFAULT=\"\"/><ELEMENT "
           "NAME=\"sOutSecFileName\" VBTYPE=\"8\" VALUE=\"Kanzlei\\Vorlage' + CAST(z.n AS nvarchar(10)) + "
           "N'.docx\" DEFAULT=\"\"/></PROPCOL>', 4, 0, 0, 1, 2, 0, 0, 0, 0, N'V' + CAST(z.n AS nvarchar(10)), 0, 0, 0" +
           from;
  if (table == "tIADokvorlagen")
    return "INSERT INTO dbo.tIADokvorlagen (fiIA, fiDokV, dbLicenceDefault) SELECT 1 + z.n % 2, 1000 + z.n, 0" + from;
  if (table == "tAktentypDV")
    return "INSERT INTO dbo.tAktentypDV (flAktentyp, flDokV) SELECT 1 + z.n % 4, 1000 + z.n" + from;
  if (table == "DokumentInfo")
    return "INSERT INTO dbo.DokumentInfo (DI_Id, DokV_Id, Zt_Id, AS_Id, DI_Titel, DI_DocInfo) SELECT 1000 + z.n, "
           "1000 + z.n % " +
           templates +
           ", 1 + z.n % 3, NULL, N'Dokument ' + CAST(1000 + z.n AS nvarchar(10)), N'<?xml version=\"1.0\"?><PROPCOL "
           "VERSIONOFFORMAT=\"103\" VERSIONOFDATA=\"0\"><ELEMENT NAME=\"sAutor\" VBTYPE=\"8\" VALUE=\"SB' + "
           "CAST(z.n % 40 AS nvarchar(4)) + N'\" DEFAULT=\"\"/><ELEMENT NAME=\"lSeiten\" VBTYPE=\"3\" VALUE=\"' + "
           "CAST(1 + z.n % 30 AS nvarchar(4)) + N'\" DEFAULT=\"0\"/></PROPCOL>'" +
           from;
  if (table == "tWorkspaces")
    return "INSERT INTO dbo.tWorkspaces (idWorkspace, App_Id, DI_Id, dmWorkspace) SELECT 1000 + z.n, CASE z.n % 3 "
           "WHEN 0 THEN 3702 WHEN 1 THEN 163 ELSE 1850 END, 1000 + z.n % " +
           documents + ", N'<Workspace><Layout Spalten=\"' + CAST(3 + z.n % 9 AS nvarchar(4)) + N'\"/></Workspace>'" +
           from;
  if (table == "tEMVClientFields")
    return "INSERT INTO dbo.tEMVClientFields (flEMVTable, dlClientType, dlPageKey, dlFieldSortnr, dlFilter, "
           "dlListType, dbEMV, dbPflicht, dcFieldname, dcCaption, dcTmpTblField, dlSetupTyp) SELECT 1 + z.n % 30, 6 + "
           "z.n % 2, 5 + z.n % 20, 20 * (1 + z.n / 30), 0, 0, 1, 0, N'Feld ' + CAST(z.n AS nvarchar(10)), N'Feld ' + "
           "CAST(z.n AS nvarchar(10)), N'Feld_' + CAST(z.n AS nvarchar(10)), 0" +
           from;
  if (table == "Person_Wirtschaftsjahr")
    return "INSERT INTO dbo.Person_Wirtschaftsjahr (WJ_Id, Ps_Id, WJ_Beginn, WJ_Ende) SELECT 1000 + z.n, 1000 + z.n "
           "/ 4, DATEADD(year, z.n % 4, CAST('20160101' AS datetime)), DATEADD(day, -1, DATEADD(year, 1 + z.n % 4, "
           "CAST('20160101' AS datetime)))" +
           from;
  if (table == "tEMVReWeWJ" || table == "tEMVReWePJ")
    return "INSERT INTO dbo." + table +
           " (flPerson, WJ_Nr, WJ_Beginn, WJ_Ende) SELECT 1000 + z.n / 4, 1 + z.n % 4, DATEADD(year, z.n % 4, "
           "CAST('20160101' AS datetime)), DATEADD(day, -1, DATEADD(year, 1 + z.n % 4, CAST('20160101' AS datetime)))" +
           from;
  if (table == "tSZFibuSteuern")
    return "INSERT INTO dbo.tSZFibuSteuern (idSZFibuSteuern, flWjId, dcGewinn) SELECT 1000 + z.n, 1000 + z.n, "
           "CAST((z.n % 9973) * 13 AS money)" +
           from;
  if (table == "Person_Kommunikation")
    return "INSERT INTO dbo.Person_Kommunikation (idPersonKommunikation, Ps_Id, dlArt, dcNummer) SELECT 1000 + z.n, "
           "1000 + z.n / 3, z.n % 3, CASE z.n % 3 WHEN 0 THEN N'0911 ' + CAST(100000 + z.n % 899999 AS "
           "nvarchar(10)) WHEN 1 THEN N'0171 ' + CAST(1000000 + z.n % 8999999 AS nvarchar(10)) ELSE N'info' + "
           "CAST(z.n AS nvarchar(10)) + N'@mandant.de' END" +
           from;
  if (table == "tKontoauszugRegelBU")
    return "INSERT INTO dbo.tKontoauszugRegelBU (idKontoauszugRegelBU, flRegel, dlKonto, dcBuchungstext) SELECT 1000 "
           "+ z.n, 1000 + z.n / 5, " +
           account + ", CASE z.n % 5 WHEN 0 THEN N'Miete' WHEN 1 THEN N'Telefon' WHEN 2 THEN N'Kfz-Kosten' WHEN 3 THEN "
           "N'Buerobedarf' ELSE N'Erloese' END" +
           from;
  if (table == "STM_BKtoZusatz")
    return "INSERT INTO dbo.STM_BKtoZusatz (idBKtoZusatz, flBKonto, dcBemerkung) SELECT 1000 + z.n, 1000 + z.n, CASE "
           "z.n % 2 WHEN 0 THEN N'Geschaeftskonto' ELSE N'Tagesgeld' END" +
           from;
  if (table == "tEMVReweKonten")
    return "INSERT INTO dbo.tEMVReweKonten (flPerson, ReweKt_Anzahl) SELECT 1000 + z.n, 40 + z.n % 200" + from;
  if (table == "tEMVReweBuchungen")
    return "INSERT INTO dbo.tEMVReweBuchungen (flPerson, ReweBu_Anzahl) SELECT 1000 + z.n, 500" + from;
  if (table == "tEMVBank")
    return "INSERT INTO dbo.tEMVBank (flPerson, Bk_Name_1, Bk_IBAN_1) SELECT 1000 + z.n, N'Sparkasse', N'DE02' + "
           "RIGHT(N'000000000000000000' + CAST(760501010 + z.n AS nvarchar(18)), 18)" +
           from;
  if (table == "tElsterBRM")
    return "INSERT INTO dbo.tElsterBRM (idElsterBRM, flPerson, flPerson2, ddAntragsdatum, dlAntragsStatus, "
           "diVdbVersion) SELECT 1000 + z.n, 1000 + z.n, 1000 + z.n, DATEADD(day, z.n % 1000, CAST('20170101' AS "
           "datetime)), z.n % 4, 1" +
           from;
  if (table == "tGewinnverteilung")
    // Eight rows per partner: four years, two kinds; unique as the baseline's index demands.
    return "INSERT INTO dbo.tGewinnverteilung (idGewinnverteilung, flGestId, flWjId, dlAktenJahr, dlEka, flAuftRId, "
           "dzBetrag) SELECT 1000 + z.n, 1000 + z.n / 8, 1000 + (z.n / 8) % " +
           years + ", 2016 + (z.n / 2) % 4, z.n % 2, 1, " + amount + from;
  if (table == "adsRechnungsdetail")
    return "INSERT INTO dbo.adsRechnungsdetail (idRechnungsdetail, flRechnung, dcText, dzBetrag) SELECT 1000 + z.n, "
           "1000 + z.n / 4, CASE z.n % 4 WHEN 0 THEN N'Buchfuehrung ' WHEN 1 THEN N'Lohnabrechnung ' WHEN 2 THEN "
           "N'Jahresabschluss ' ELSE N'Auslagen ' END + CAST(1 + z.n % 12 AS nvarchar(2)) + N'/2018', " +
           amount + from;
  throw DBUError(kErrInternal, "bench_live_sized", "no rows known for " + table);
}

constexpr long kChunk = 1000000;

struct Filled {
  double seconds = 0;
  double statsWait = 0;
  bool statsSettled = true;
};

// The numbers 0 .. chunk-1 in a table of their own, made from digits on the server.
void MakeNumbers(odbc::ISqlSession& s, long count) {
  s.Execute("CREATE TABLE dbo.sz_Zahl (n int NOT NULL PRIMARY KEY)");
  std::string digits = "(VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9))";
  std::string sum = "d0.n", cross = digits + " AS d0(n)";
  long reach = 10, scale = 10;
  for (int level = 1; reach < count; ++level, reach *= 10, scale *= 10) {
    const std::string d = "d" + std::to_string(level);
    sum += " + " + std::to_string(scale) + " * " + d + ".n";
    cross += " CROSS JOIN " + digits + " AS " + d + "(n)";
  }
  s.Execute("INSERT INTO dbo.sz_Zahl (n) SELECT n FROM (SELECT " + sum + " AS n FROM " + cross + ") AS x WHERE n < " +
            std::to_string(count));
}

Filled Fill(odbc::ISqlSession& s, long rows, bool babelfish, const std::string& database) {
  Filled f;
  const auto t0 = Clock::now();
  long largest = 0;
  for (const auto& share : kShares) largest = std::max(largest, CountOf(share.table, rows));
  MakeNumbers(s, std::min(largest, kChunk));
  for (const auto& share : kShares) {
    const long count = CountOf(share.table, rows);
    const auto t = Clock::now();
    for (long offset = 0; offset < count; offset += kChunk) {
      const long part = std::min(kChunk, count - offset);
      // A chunk at a time: the server's transaction of each statement stays bounded.
      s.Execute(FillSql(share.table, rows,
                        "(SELECT n + " + std::to_string(offset) + " AS n FROM dbo.sz_Zahl WHERE n < " +
                            std::to_string(part) + ") AS z"));
    }
    std::printf("  %-24s %10ld rows %7.1f s\n", share.table, count, Since(t, Clock::now()));
    std::fflush(stdout);
  }
  s.Execute("DROP TABLE dbo.sz_Zahl");
  f.seconds = Since(t0, Clock::now());
  if (!babelfish) return f;
  // A database in use has its statistics and its vacuumed pages; the engine makes them by
  // itself a while after the rows came. Waiting for that keeps the engine's own vacuum from
  // meeting the update's locks, and the plans from being made without statistics.
  auto lower = [](std::string v) {
    for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return v;
  };
  std::string tables;
  int expected = 0;
  for (const auto& share : kShares)
    if (CountOf(share.table, rows) >= 10000) {
      tables += std::string(tables.empty() ? "" : ", ") + "'" + lower(share.table) + "'";
      ++expected;
    }
  if (expected == 0) return f;
  // A table the engine has not counted yet has no row here and is still pending.
  const std::string settled = "SELECT COUNT(*) FROM pg_catalog.pg_stat_user_tables WHERE schemaname = '" +
                              lower(database) + "_dbo' AND relname IN (" + tables +
                              ") AND last_autoanalyze IS NOT NULL AND last_autovacuum IS NOT NULL";
  const auto w = Clock::now();
  for (;;) {
    const auto r = s.Query(settled, 1);
    if (!r.empty() && r.front().front() && std::atoi(r.front().front()->c_str()) >= expected) break;
    if (Since(w, Clock::now()) > 300) {
      f.statsSettled = false;
      break;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
  f.statsWait = Since(w, Clock::now());
  return f;
}

// ------------------------------------------------------------------ one size

struct SizeRun {
  long rows = 0;
  Filled fill;
  double wall = 0;
  double period = 0.1;
  std::size_t samples = 0;
  std::string samplerFailure;
  std::vector<Segment> segments;
  std::vector<Hold> holds;
  std::map<std::string, std::string> names;  // engine's name -> the table's name
};

std::string Seconds(double s) {
  char b[32];
  std::snprintf(b, sizeof b, s < 10 ? "%.3f" : "%.2f", s);
  return b;
}

const Segment* At(const std::vector<Segment>& segments, double t) {
  for (const auto& s : segments)
    if (t >= s.start && t < s.end) return &s;
  return segments.empty() ? nullptr : &segments.back();
}

std::string StepName(const Segment& s) { return s.build + " " + std::to_string(s.task) + " " + s.label; }

}  // namespace

int main(int argc, char** argv) {
  const std::string connection = live::TestConnection();
  if (connection.empty()) {
    std::printf("bench_live_sized: set XEMYDBU_TEST_CONNECTION to a SQL Server or Babelfish where scratch "
                "databases may be created\n");
    return 77;
  }
  bool all = false;
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--all") {
      all = true;
      continue;
    }
    const long v = std::atol(a.c_str());
    if (v < 1000) {
      std::printf("usage: bench_live_sized [--all] ROWS...   (booking lines per database, at least 1000)\n");
      return 2;
    }
    sizes.push_back(v);
  }
  if (sizes.empty()) sizes = {100000, 1000000};
  std::sort(sizes.begin(), sizes.end());

  std::string loadError;
  const auto factory = bench::LoadModuleFactory(loadError);
  if (!factory) {
    std::printf("%s\n", loadError.c_str());
    return 1;
  }
  const auto create = factory->create;
  const auto destroy = factory->destroy;

  try {
    bench::OpenedSession opened = bench::OpenSession(connection);
    const bool babelfish = opened.babelfish;
    auto timing = std::make_unique<TimingSession>(std::move(opened.connection));
    TimingSession& session = *timing;
    const auto dialect = opened.Dialect();
    COdbcUpdateServer server(std::move(timing), dialect);
    std::printf("engine: %s; sizes:", babelfish ? "Babelfish for PostgreSQL" : "SQL Server");
    for (long r : sizes) std::printf(" %ld", r);
    std::printf(" booking lines\n");

    // One update over a fresh baseline filled for `rows` booking lines (0: left as it is).
    auto runSize = [&](long rows) {
      SizeRun run;
      run.rows = rows;
      live::ScratchDatabase db(server, "sz_sized");
      live::LoadBaseline(server);
      if (rows > 0) {
        std::printf("size %ld: filling %s\n", rows, db.Name().c_str());
        std::fflush(stdout);
        run.fill = Fill(session, rows, babelfish, db.Name());
        std::printf("  filled in %.1f s; waited %.1f s for the engine's statistics%s\n", run.fill.seconds,
                    run.fill.statsWait, run.fill.statsSettled ? "" : " (not all settled)");
      }

      const std::string pid = server.gvGetValue("SELECT @@SPID");
      auto looker = odbc::OdbcConnection::Open(db.ConnectionString());
      if (!babelfish) looker->Execute(tsql::SessionSettings());

      const auto t0 = Clock::now();
      RecordingHost host(t0);
      std::unique_ptr<IDBUpdate, void (*)(IDBUpdate*)> update(create(), destroy);
      update->gConstructor(host, server);
      std::vector<Trip> trips;
      {
        LockSampler sampler(std::move(looker), LockQuery(babelfish, pid), t0);
        session.Record(t0);
        try {
          update->gDBU(190200, 190221);
        } catch (...) {
          trips = session.Stop();
          throw;
        }
        run.wall = Since(t0, Clock::now());
        trips = session.Stop();
        sampler.Stop();
        run.samples = sampler.Samples().size();
        run.period = Period(sampler.Samples());
        run.samplerFailure = sampler.Failure();
        run.holds = Holds(sampler.Samples());
      }
      update->gDestructor();
      if (server.gsGetDBVersion("2x3") != "19.02.20")
        throw DBUError(1, "bench_live_sized", "the update did not reach 19.02.20: " + server.gsGetDBVersion("2x3"));
      run.segments = Segments(host.events, run.wall, trips);
      // Babelfish's own catalogue names tables in lower case; the standard views keep the case
      // (read after the update, which made tables of its own).
      for (const auto& r : session.Query("SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES", 100000)) {
        if (r.empty() || !r[0]) continue;
        std::string lower = *r[0];
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        run.names[lower] = *r[0];
      }
      for (auto& h : run.holds) {
        std::string lower = h.table;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (run.names.count(lower)) h.table = run.names[lower];
      }
      std::printf("  update %.2f s wall, %zu steps, %zu round trips; %zu lock samples every %.0f ms%s%s\n", run.wall,
                  run.segments.size(), trips.size(), run.samples, 1000 * run.period,
                  run.samplerFailure.empty() ? "" : "; the sampler stopped: ", run.samplerFailure.c_str());
      std::fflush(stdout);
      return run;
    };

    // The process's first update runs cold (the module's first load, the engine's plans):
    // one over the bare baseline first, not counted.
    std::printf("warm-up over the bare baseline, not counted\n");
    runSize(0);
    std::vector<SizeRun> runs;
    for (long rows : sizes) runs.push_back(runSize(rows));

    // Steps in the order of the first run; those of later runs that it lacks follow.
    std::vector<std::string> keys;
    std::map<std::string, std::vector<const Segment*>> bySize;
    for (std::size_t i = 0; i < runs.size(); ++i)
      for (const auto& s : runs[i].segments) {
        auto& v = bySize[s.Key()];
        if (v.empty()) {
          v.resize(runs.size(), nullptr);
          keys.push_back(s.Key());
        }
        v[i] = &s;
      }

    const SizeRun& big = runs.back();
    // Holds begun in each step of the largest run.
    std::map<std::string, std::string> heldIn;
    for (const auto& h : big.holds) {
      const Segment* s = At(big.segments, h.first);
      if (!s) continue;
      auto& text = heldIn[s->Key()];
      text += (text.empty() ? "" : ", ") + h.table + " " + Seconds(h.Seconds(big.period)) + " s" +
              (Weight("AccessExclusiveLock") == h.weight ? "" : " (writes)");
    }

    std::printf("\n%-62s", "step (build, task, detail line)");
    for (const auto& r : runs) std::printf(" %10ld", r.rows);
    for (std::size_t i = 1; i < runs.size(); ++i) std::printf(" %9s", "us/row");
    std::printf("   held at %ld (reads+writes unless said)\n", big.rows);
    std::vector<std::string> growing;
    for (const auto& key : keys) {
      const auto& v = bySize[key];
      const Segment* any = nullptr;
      double most = 0;
      for (const auto* s : v)
        if (s) {
          any = any ? any : s;
          most = std::max(most, s->end - s->start);
        }
      std::string slopes;
      std::vector<double> perRow;
      for (std::size_t i = 1; i < runs.size(); ++i) {
        char b[32];
        if (v[i] && v[i - 1]) {
          perRow.push_back(1e6 * ((v[i]->end - v[i]->start) - (v[i - 1]->end - v[i - 1]->start)) /
                           static_cast<double>(runs[i].rows - runs[i - 1].rows));
          std::snprintf(b, sizeof b, " %9.3f", perRow.back());
        } else {
          std::snprintf(b, sizeof b, " %9s", "-");
        }
        slopes += b;
      }
      // Growing: at the largest size a tenth of a second and half again more than at the
      // smallest; below that, the shared machine's noise decides.
      const double first = v.front() ? v.front()->end - v.front()->start : 0;
      const double last = v.back() ? v.back()->end - v.back()->start : 0;
      const bool grows = v.front() && v.back() && last >= first + 0.1 && last >= 1.5 * first;
      // Faster than the rows: the last interval's slope at least twice the first one's.
      const bool faster = grows && perRow.size() > 1 && perRow.front() > 0 && perRow.back() > 2 * perRow.front();
      if (!all && most < 0.05 && !heldIn.count(key)) continue;
      std::string name = StepName(*any);
      if (name.size() > 62) name = name.substr(0, 59) + "...";
      std::printf("%-62s", name.c_str());
      for (const auto* s : v) std::printf(" %10s", s ? Seconds(s->end - s->start).c_str() : "-");
      std::printf("%s %s %s\n", slopes.c_str(), faster ? "^" : grows ? "+" : " ",
                  heldIn.count(key) ? heldIn[key].c_str() : "");
      if (grows) growing.push_back(key);
    }
    std::printf("(+ grows with the data, ^ faster than the data)\n%-62s", "whole update");
    for (const auto& r : runs) std::printf(" %10s", Seconds(r.wall).c_str());
    for (std::size_t i = 1; i < runs.size(); ++i)
      std::printf(" %9.3f", 1e6 * (runs[i].wall - runs[i - 1].wall) / static_cast<double>(runs[i].rows - runs[i - 1].rows));
    std::printf("\n");

    // The longest hold of each table at each size.
    std::map<std::string, std::vector<const Hold*>> longest;
    for (std::size_t i = 0; i < runs.size(); ++i)
      for (const auto& h : runs[i].holds) {
        auto& v = longest[h.table];
        v.resize(runs.size(), nullptr);
        if (!v[i] || h.Seconds(runs[i].period) > v[i]->Seconds(runs[i].period)) v[i] = &h;
      }
    std::printf("\nlongest hold per table (sampled every ~%.0f ms; a hold seen once reads as one period)\n",
                1000 * big.period);
    std::printf("%-26s", "table");
    for (const auto& r : runs) std::printf(" %10ld", r.rows);
    std::printf("  %-18s %s\n", "kind", "from step .. to step (largest size)");
    for (const auto& [table, v] : longest) {
      std::printf("%-26s", table.c_str());
      for (std::size_t i = 0; i < runs.size(); ++i)
        std::printf(" %10s", v[i] ? (Seconds(v[i]->Seconds(runs[i].period)) + " s").c_str() : "-");
      const Hold* h = v.back();
      std::string span;
      if (h) {
        const Segment* a = At(big.segments, h->first);
        const Segment* b = At(big.segments, h->last);
        if (a) span = StepName(*a);
        if (b && b != a) span += " .. " + StepName(*b);
      }
      std::printf("  %-18s %s\n", h ? Meaning(h->weight) : "", span.c_str());
    }

    // What the growing steps send, at the largest size: their slowest round trip.
    std::printf("\nsteps that grow with the data, slowest round trip of each at %ld rows\n", big.rows);
    for (const auto& key : growing) {
      const Segment* s = bySize[key].back();
      if (!s) continue;
      std::printf("%-62s %8s s in %3d trips; slowest %s s: %s\n", StepName(*s).substr(0, 62).c_str(),
                  Seconds(s->end - s->start).c_str(), s->trips, Seconds(s->slowest).c_str(),
                  s->slowestSql.substr(0, 110).c_str());
    }
    return 0;
  } catch (const DBUError& e) {
    std::printf("FAIL: %d %s %s\n", e.Number(), e.Source().c_str(), e.Description().c_str());
    return 1;
  } catch (const std::exception& e) {
    std::printf("FAIL: %s\n", e.what());
    return 1;
  }
}
