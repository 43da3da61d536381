// The real update on a live server (XEMYDBU_TEST_CONNECTION): the whole update from 19.02.0 on a
// scratch database loaded from the baseline, through the module, the helper library and the
// ODBC update server, as xemydbu runs it. Prints, per run and as the median of the runs:
//   wall time of the update, server round trips (batches and queries sent), time per round
//   trip (from sending to the last row read), and the share of the wall time the process
//   spends on the CPU itself (module, helper library, ODBC layer and driver) rather than
//   waiting for the server. Goal: that share under 5 %.
//
//   build/release/bin/bench_live_update [runs]     (default 3)
//
// With --units it measures what the units of work cost: runs alternate between the server as
// it is and the same server offering no unit bracket (the module then brackets nothing, as it
// did before units existed), each on a fresh baseline; it prints both medians and the time the
// units add (goal under 10 %).
//
//   build/release/bin/bench_live_update --units [pairs]   (default 3)
//
// With --watch it measures the watch over the update's statements: runs alternate between the
// server with its watch started and without, each on a fresh baseline (the time the watch
// adds, goal under 5 %); then one update meets a session holding a transaction open on a table
// build 1 changes, and it prints the time from the start of that block (seen by a third
// session reading the server's views every 20 ms) to the first wait the watch reports, and
// from the report to the cancel after --lock-wait's equivalent of 8 s.
//
//   build/release/bin/bench_live_update --watch [pairs]   (default 3)
//
// With --latency it runs the update's session through a loopback proxy that adds 0, 1,
// 10 and 30 ms to every round trip (half each way; the baseline is loaded directly), so that the
// figures say what an update costs over a LAN and a WAN: per delay the median wall time, round
// trips, and the wall time the delay itself explains (round trips × delay).
//
//   build/release/bin/bench_live_update --latency [runs]   (default 3)
#include <dlfcn.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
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
#include "tests/support/tcp_proxy.h"

namespace {

using namespace xemy;
using Clock = std::chrono::steady_clock;

// Counts the round trips and the time spent in them.
class CountingSession : public odbc::ISqlSession {
 public:
  explicit CountingSession(std::unique_ptr<odbc::ISqlSession> inner) : inner_(std::move(inner)) {}
  void Execute(const std::string& sql) override {
    const auto t = Clock::now();
    try {
      inner_->Execute(sql);
    } catch (...) {
      Count(t);
      throw;
    }
    Count(t);
  }
  odbc::Rows Query(const std::string& sql, std::size_t maxRows) override {
    const auto t = Clock::now();
    try {
      auto rows = inner_->Query(sql, maxRows);
      Count(t);
      return rows;
    } catch (...) {
      Count(t);
      throw;
    }
  }
  void Reset() {
    trips_ = 0;
    seconds_ = 0;
  }
  long Trips() const { return trips_; }
  double Seconds() const { return seconds_; }

 private:
  void Count(Clock::time_point start) {
    ++trips_;
    seconds_ += std::chrono::duration<double>(Clock::now() - start).count();
  }
  std::unique_ptr<odbc::ISqlSession> inner_;
  long trips_ = 0;
  double seconds_ = 0;
};

class QuietHost : public IMMCInterface {
 public:
  void gSetStatusbar(std::int32_t, const StatusValue&) override {}
};

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Figures {
  double wall = 0, cpu = 0, inTrips = 0;
  long trips = 0;
  long packets = 0;  // the client's packets, through the proxy
};

// The same server without IUnitOfWork: the module finds no bracket and sends each task's,
// statement's and version record's SQL without one. Its events reach the module as before.
class WithoutUnits final : public IUpdateServer {
 public:
  explicit WithoutUnits(IUpdateServer& inner) : inner_(inner) {}
  void gExecute(const std::string& s) override { inner_.gExecute(s); }
  void gCreateDbTable(const std::string& t, const std::string& d, const std::vector<DBUField>& f) override {
    inner_.gCreateDbTable(t, d, f);
  }
  void gAddColumns(const std::string& t, const std::vector<DBUField>& f) override { inner_.gAddColumns(t, f); }
  void gCreateIndex(const std::string& t, const std::vector<DBUIndexField>& c, std::int32_t k) override {
    inner_.gCreateIndex(t, c, k);
  }
  void gDropIndex(const std::string& t, const std::vector<DBUIndexField>& c, std::int32_t k) override {
    inner_.gDropIndex(t, c, k);
  }
  void gCreateForeignKey(const std::string& p, const std::string& c, const std::string& pc, const std::string& cc,
                         std::int32_t r) override {
    inner_.gCreateForeignKey(p, c, pc, cc, r);
  }
  void gDropForeignKey(const std::string& p, const std::string& c, const std::string& pc,
                       const std::string& cc) override {
    inner_.gDropForeignKey(p, c, pc, cc);
  }
  bool gbRecordExists(const std::string& s) override { return inner_.gbRecordExists(s); }
  std::string gvGetValue(const std::string& s) override { return inner_.gvGetValue(s); }
  RowSet gvGetRows(const std::string& s) override { return inner_.gvGetRows(s); }
  bool gbColumnExists(const std::string& t, const std::string& c) override { return inner_.gbColumnExists(t, c); }
  std::int32_t glGetMaxId(const std::string& t, const std::string& c) override { return inner_.glGetMaxId(t, c); }
  void gRefreshTable(const std::string& t) override { inner_.gRefreshTable(t); }
  void gSetColumnSize(const std::string& t, const std::string& c, std::int32_t n) override {
    inner_.gSetColumnSize(t, c, n);
  }
  void gSetDBVersion(const std::string& v, const std::string& k) override { inner_.gSetDBVersion(v, k); }
  std::string gsGetDBVersion(const std::string& k) override { return inner_.gsGetDBVersion(k); }
  void Subscribe(IUpdateServerEvents* l) override { inner_.Subscribe(l); }
  void Unsubscribe(IUpdateServerEvents* l) override { inner_.Unsubscribe(l); }

 private:
  IUpdateServer& inner_;
};

// Remembers when the first wait was reported.
class FirstReport : public IWaitListener {
 public:
  void Waiting(const WaitReport& r) override {
    std::lock_guard<std::mutex> lock(m_);
    if (!at_) {
      at_ = Clock::now();
      report_ = r;
    }
  }
  std::optional<Clock::time_point> At() {
    std::lock_guard<std::mutex> lock(m_);
    return at_;
  }
  WaitReport Report() {
    std::lock_guard<std::mutex> lock(m_);
    return report_;
  }

 private:
  std::mutex m_;
  std::optional<Clock::time_point> at_;
  WaitReport report_;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string connection = live::TestConnection();
  if (connection.empty()) {
    std::printf("bench_live_update: set XEMYDBU_TEST_CONNECTION to a SQL Server or Babelfish where scratch "
                "databases may be created\n");
    return 77;
  }
  const bool units = argc > 1 && std::string(argv[1]) == "--units";
  const bool watch = argc > 1 && std::string(argv[1]) == "--watch";
  const bool latency = argc > 1 && std::string(argv[1]) == "--latency";
  const int argRuns = units || watch || latency ? 2 : 1;
  const int runs = argc > argRuns ? std::max(1, std::atoi(argv[argRuns])) : 3;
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
    auto counting = std::make_unique<CountingSession>(std::move(opened.connection));
    CountingSession& session = *counting;
    const auto dialect = opened.Dialect();
    std::string scratch;  // the scratch database's connection string, for the watch's session
    COdbcUpdateServer server(std::move(counting), dialect, [&]() -> std::unique_ptr<odbc::ISqlSession> {
      auto c = odbc::OdbcConnection::Open(scratch);
      if (!babelfish) c->Execute(tsql::SessionSettings());
      return c;
    });
    std::printf("engine: %s\n", babelfish ? "Babelfish for PostgreSQL" : "SQL Server");
    if (!latency)
      std::printf("%-5s %10s %8s %12s %12s %10s\n", "run", "wall s", "trips", "ms/trip", "client CPU s", "CPU share");

    // One whole update on a fresh baseline, the module given `target`; with a listener, the
    // server's watch runs over it.
    auto runOnce = [&](IUpdateServer& target, IWaitListener* watching = nullptr,
                       const WatchSettings& settings = WatchSettings{}) {
      live::ScratchDatabase db(server, "XemyDBU_Bench");
      live::LoadBaseline(server);
      scratch = db.ConnectionString();
      if (watching) server.StartWatch(settings, watching);
      QuietHost host;
      std::unique_ptr<IDBUpdate, void (*)(IDBUpdate*)> update(create(), destroy);
      update->gConstructor(host, target);
      session.Reset();
      const double cpu0 = CpuSeconds();
      const auto t0 = Clock::now();
      update->gDBU(190200, 190221);
      Figures f;
      f.wall = std::chrono::duration<double>(Clock::now() - t0).count();
      f.cpu = CpuSeconds() - cpu0;
      f.trips = session.Trips();
      f.inTrips = session.Seconds();
      update->gDestructor();
      server.StopWatch();
      if (server.gsGetDBVersion("2x3") != "19.02.20")
        throw DBUError(1, "bench_live_update", "the update did not reach 19.02.20: " + server.gsGetDBVersion("2x3"));
      return f;
    };

    // The first update of a process runs cold (the engine's plans and catalogue caches, the
    // module's first load): one run before the pairs, not counted, so that it weighs on neither side.
    if (watch || units) {
      const Figures f = runOnce(server);
      std::printf("%-5s %10.2f %8ld %12.2f %12.3f %9.1f%%  %s\n", "warm", f.wall, f.trips, 1000 * f.inTrips / f.trips,
                  f.cpu, 100 * f.cpu / f.wall, "not counted");
    }

    if (watch) {
      std::vector<double> with, without, shares;
      for (int pair = 1; pair <= runs; ++pair) {
        for (bool watched : {pair % 2 == 1, pair % 2 == 0}) {
          FirstReport none;
          const Figures f = watched ? runOnce(server, &none) : runOnce(server);
          std::printf("%-5d %10.2f %8ld %12.2f %12.3f %9.1f%%  %s\n", pair, f.wall, f.trips,
                      1000 * f.inTrips / f.trips, f.cpu, 100 * f.cpu / f.wall, watched ? "watched" : "not watched");
          (watched ? with : without).push_back(f.wall);
        }
        shares.push_back(100 * (with.back() - without.back()) / without.back());
      }
      const double a = Median(with), b = Median(without);
      std::printf("median of %d runs each: %.2f s watched, %.2f s not; the watch adds %.2f s, %.1f %% (median of the "
                  "pairs: %.1f %%; goal under 5 %%)\n",
                  runs, a, b, a - b, 100 * (a - b) / b, Median(shares));
      // A blocked update: when the block began, when the watch said so, when it cancelled.
      live::ScratchDatabase db(server, "XemyDBU_Bench");
      live::LoadBaseline(server);
      scratch = db.ConnectionString();
      auto blocker = odbc::OdbcConnection::Open(WithApplicationName(scratch, "bench-blocker"));
      auto looker = odbc::OdbcConnection::Open(scratch);
      const auto ownId = [](odbc::ISqlSession& c) { return *c.Query("SELECT @@SPID;", 1).front().front(); };
      const std::string blockerId = ownId(*blocker);
      blocker->Execute("BEGIN TRANSACTION; SELECT COUNT(*) FROM tKontoauszug;");
      FirstReport first;
      WatchSettings settings;
      settings.lockWait = std::chrono::seconds(8);
      server.StartWatch(settings, &first);
      std::optional<Clock::time_point> blockedAt;
      std::thread look([&] {
        const std::string sql =
            babelfish ? "SELECT COUNT(*) FROM pg_catalog.pg_stat_activity AS a WHERE (',' + "
                        "CAST(pg_catalog.array_to_string(pg_catalog.pg_blocking_pids(a.pid), ',') AS nvarchar(4000)) + "
                        "',') LIKE '%," + blockerId + ",%'"
                      : "SELECT COUNT(*) FROM sys.dm_exec_requests WHERE blocking_session_id = " + blockerId;
        const auto until = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < until) {
          const auto rows = looker->Query(sql, 1);
          if (!rows.empty() && rows.front().front() && *rows.front().front() != "0") {
            blockedAt = Clock::now();
            return;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      });
      QuietHost host;
      std::unique_ptr<IDBUpdate, void (*)(IDBUpdate*)> update(create(), destroy);
      update->gConstructor(host, server);
      const auto t0 = Clock::now();
      std::int32_t number = 0;
      try {
        update->gDBU(190200, 190221);
      } catch (const DBUError& e) {
        number = e.Number();
      }
      const auto stopped = Clock::now();
      update->gDestructor();
      look.join();
      server.StopWatch();
      blocker->Execute("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;");
      const auto reported = first.At();
      if (!blockedAt || !reported) {
        std::printf("blocked update: no block seen (%d) or no report (%d); ended with %d after %.1f s\n",
                    blockedAt.has_value(), reported.has_value(), number,
                    std::chrono::duration<double>(stopped - t0).count());
        return 1;
      }
      std::printf("blocked update: block began %.2f s into the update; first waiting report %.2f s after the block "
                  "began (reported wait %.1f s; goal: first report after 5 s, within 10 s); the update stopped "
                  "%.2f s after the block began with %d (lock wait 8 s)\n",
                  std::chrono::duration<double>(*blockedAt - t0).count(),
                  std::chrono::duration<double>(*reported - *blockedAt).count(), first.Report().seconds,
                  std::chrono::duration<double>(stopped - *blockedAt).count(), number);
      return 0;
    }

    if (latency) {
      const live::Target target = live::TargetOf(connection);
      std::printf("%-8s %10s %8s %8s %12s\n", "delay", "wall s", "trips", "packets", "trips × delay");
      // Round robin over the delays, so that a drift of the engine's pace hits each alike.
      const std::vector<int> delays = {0, 1, 10, 30};
      std::vector<std::vector<Figures>> byDelay(delays.size());
      for (int run = 1; run <= runs; ++run) {
        for (std::size_t d = 0; d < delays.size(); ++d) {
          const int delayMs = delays[d];
          live::ScratchDatabase db(server, "XemyDBU_Bench");
          live::LoadBaseline(server);
          test::TcpProxy proxy(target.host, target.port == 0 ? 1433 : target.port);
          proxy.DelayRoundTrip(std::chrono::milliseconds(delayMs));
          const std::string through = live::Through(db.ConnectionString(), proxy.Port());
          auto remoteCounting = std::make_unique<CountingSession>(bench::OpenSession(through).connection);
          CountingSession& remoteSession = *remoteCounting;
          COdbcUpdateServer remote(std::move(remoteCounting), dialect, [&]() -> std::unique_ptr<odbc::ISqlSession> {
            return odbc::OdbcConnection::Open(through);
          });
          QuietHost host;
          std::unique_ptr<IDBUpdate, void (*)(IDBUpdate*)> update(create(), destroy);
          update->gConstructor(host, remote);
          remoteSession.Reset();
          const auto t0 = Clock::now();
          update->gDBU(190200, 190221);
          Figures f;
          f.wall = std::chrono::duration<double>(Clock::now() - t0).count();
          f.trips = remoteSession.Trips();
          f.packets = static_cast<long>(proxy.ClientPackets());
          update->gDestructor();
          if (remote.gsGetDBVersion("2x3") != "19.02.20")
            throw DBUError(1, "bench_live_update", "the update did not reach 19.02.20");
          std::printf("%5d ms %10.2f %8ld %8ld %12.2f\n", delayMs, f.wall, f.trips, f.packets,
                      f.trips * delayMs / 1000.0);
          byDelay[d].push_back(f);
        }
      }
      std::vector<std::pair<int, Figures>> medians;
      for (std::size_t d = 0; d < delays.size(); ++d) {
        std::vector<double> walls, trips;
        for (const auto& f : byDelay[d]) {
          walls.push_back(f.wall);
          trips.push_back(static_cast<double>(f.trips));
        }
        Figures m;
        m.wall = Median(walls);
        m.trips = static_cast<long>(Median(trips));
        medians.push_back({delays[d], m});
      }
      const double base = medians.front().second.wall;
      for (const auto& [delayMs, m] : medians)
        std::printf("median at %2d ms round trip: %.2f s wall (+%.2f s over 0 ms), %ld round trips; the delay "
                    "explains %.2f s\n",
                    delayMs, m.wall, m.wall - base, m.trips, m.trips * delayMs / 1000.0);
      return 0;
    }

    if (units) {
      std::vector<double> with, without;
      long tripsWith = 0, tripsWithout = 0;
      for (int pair = 1; pair <= runs; ++pair) {
        // Alternating, so that a drift of the engine hits both ways alike.
        for (bool bracket : {pair % 2 == 1, pair % 2 == 0}) {
          Figures f;
          if (bracket) {
            f = runOnce(server);
          } else {
            WithoutUnits plain(server);
            f = runOnce(plain);
          }
          std::printf("%-5d %10.2f %8ld %12.2f %12.3f %9.1f%%  %s\n", pair, f.wall, f.trips,
                      1000 * f.inTrips / f.trips, f.cpu, 100 * f.cpu / f.wall, bracket ? "units" : "no units");
          (bracket ? with : without).push_back(f.wall);
          (bracket ? tripsWith : tripsWithout) = f.trips;
        }
      }
      const double a = Median(with), b = Median(without);
      // Per pair too: the engine's pace drifts between pairs more than within one.
      std::vector<double> shares;
      for (std::size_t i = 0; i < with.size(); ++i) shares.push_back(100 * (with[i] - without[i]) / without[i]);
      std::printf("median of %d runs each: %.2f s with units of work, %.2f s without; %ld against %ld round trips; "
                  "the units add %.2f s, %.1f %% (median of the pairs: %.1f %%; goal under 10 %%)\n",
                  runs, a, b, tripsWith, tripsWithout, a - b, 100 * (a - b) / b, Median(shares));
      return 0;
    }

    std::vector<Figures> all;
    for (int run = 1; run <= runs; ++run) {
      const Figures f = runOnce(server);
      std::printf("%-5d %10.2f %8ld %12.2f %12.3f %9.1f%%\n", run, f.wall, f.trips, 1000 * f.inTrips / f.trips, f.cpu,
                  100 * f.cpu / f.wall);
      all.push_back(f);
    }
    auto median = [&](auto get) {
      std::vector<double> v;
      for (const auto& f : all) v.push_back(get(f));
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    const double wall = median([](const Figures& f) { return f.wall; });
    const double cpu = median([](const Figures& f) { return f.cpu; });
    std::printf("median: %.2f s wall, %.0f round trips, %.2f ms per round trip, %.1f %% of the wall time in round "
                "trips, %.1f %% on the client's CPU (goal under 5 %%)\n",
                wall, median([](const Figures& f) { return static_cast<double>(f.trips); }),
                1000 * median([](const Figures& f) { return f.inTrips / f.trips; }),
                100 * median([](const Figures& f) { return f.inTrips / f.wall; }), 100 * cpu / wall);
    return 0;
  } catch (const DBUError& e) {
    std::printf("FAIL: %d %s %s\n", e.Number(), e.Source().c_str(), e.Description().c_str());
    return 1;
  }
}
