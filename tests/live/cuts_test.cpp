// A connection cut at any point of an update, then a plain rerun, ends exactly like a clean
// update: schema and every row of every table (the run's times left out by name). Between
// xemydbu and the server (XEMYDBU_TEST_CONNECTION; skipped without it) sits a loopback proxy
// that cuts after the client's n-th packet. A clean update through it counts the packets P
// and shows where the multi-row tasks and the version records travel; the cut points are
// those places, the last packets and points spread over [1, P], alternately reset and close.
// A trial cut keeps nothing. XEMYDBU_CUT_POINTS=N spreads N points instead of the default.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/odbc/odbc_server.h"
#include "tests/live/support/live_support.h"
#include "tests/support/tcp_proxy.h"

namespace xemy {
namespace {

using test::TcpProxy;

using live::Target;
using live::TargetOf;
using live::Through;

bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The server's number for a lost connection heads the report, or, when a script statement was
// cut, the script's failure 50001 carries it.
bool SaysLostConnectionNumber(const std::string& err) {
  return Has(err, "Error 50507:") || (Has(err, "Error 50001:") && Has(err, "Fehlernummer: 50507"));
}

using live::Rerun;

// The update cut at a point; another update holding the (engine-wide) lock is waited out.
live::ProgramRun CutRun(const Target& target, std::size_t packet, TcpProxy::Cut how,
                        const std::vector<std::string>& args, const std::string& connection, bool& cutDone) {
  live::ProgramRun run;
  for (int attempt = 0; attempt < 40; ++attempt) {
    TcpProxy proxy(target.host, target.port);
    proxy.CutAfter(packet, how);
    run = live::RunProgram(args, Through(connection, proxy.Port()));
    cutDone = proxy.HasCut();
    if (!(run.exitCode == 2 && Has(run.err, "another update is running"))) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return run;
}

struct Reference {
  live::Fingerprint baseline;   // before any update
  live::Fingerprint updated;    // after one clean update
  std::size_t packets = 0;      // client packets of that update
  std::vector<std::string> log;
};

class CutSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    connection_ = live::TestConnection();
    if (connection_.empty()) GTEST_SKIP() << "XEMYDBU_TEST_CONNECTION is not set";
    target_ = TargetOf(connection_);
    ASSERT_FALSE(target_.host.empty()) << "no Server= in the test connection";
    if (target_.port == 0) target_.port = 1433;
    admin_ = COdbcUpdateServer::Open(connection_);
    if (!reference_) reference_ = std::make_unique<Reference>(TakeReference());
  }

  Reference TakeReference() {
    live::ScratchDatabase db(*admin_, "xcutref");
    live::LoadBaseline(*admin_);
    Reference r;
    r.baseline = live::TakeFingerprint(*admin_, live::RowDetail::kEveryRow);
    for (int attempt = 0; attempt < 40; ++attempt) {
      TcpProxy proxy(target_.host, target_.port);
      const auto run = live::RunProgram({"update"}, Through(db.ConnectionString(), proxy.Port()));
      r.packets = proxy.ClientPackets();
      r.log = proxy.ClientPacketLog();
      if (run.exitCode == 2 && Has(run.err, "another update is running")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        continue;
      }
      EXPECT_EQ(run.exitCode, 0) << run.err;
      break;
    }
    r.updated = live::TakeFingerprint(*admin_, live::RowDetail::kEveryRow);
    std::printf("clean update: %zu client packets\n", r.packets);
    return r;
  }

  // Lines that explain a difference: the rows of each table whose contents differ.
  std::string Explain(COdbcUpdateServer& server, const live::Fingerprint& expected,
                      const std::vector<std::string>& diffs) {
    std::string out;
    for (const auto& d : diffs) out += "  " + d + "\n";
    for (const auto& [key, value] : expected) {
      if (key.rfind("rows ", 0) != 0) continue;
      bool differs = false;
      for (const auto& d : diffs) differs = differs || Has(d, key);
      if (!differs) continue;
      const auto rows = live::RowsOf(server, key.substr(5));
      out += "  now in " + key.substr(5) + ": " + std::to_string(rows.size()) + " rows\n";
    }
    return out;
  }

  std::string connection_;
  Target target_;
  std::unique_ptr<COdbcUpdateServer> admin_;
  static std::unique_ptr<Reference> reference_;
};

std::unique_ptr<Reference> CutSweep::reference_;

struct CutPoint {
  std::size_t packet;
  TcpProxy::Cut how;
  std::string why;
};

// The places where a cut once lost rows, the last packets, and points spread over [1, P].
std::vector<CutPoint> CutPoints(const Reference& r) {
  std::vector<CutPoint> points;
  auto add = [&](std::size_t n, const std::string& why) {
    if (n == 0 || n > r.packets) return;
    for (const auto& p : points)
      if (p.packet == n) return;
    points.push_back({n, points.size() % 2 ? TcpProxy::Cut::kClose : TcpProxy::Cut::kReset, why});
  };
  const auto first = [&](const char* text, std::size_t from = 1) { return test::FirstPacketWith(r.log, text, from); };
  add(first("INSERT INTO tEMVClientFields"), "after the first row of a client-field block");
  add(first("INSERT INTO Dokumentvorlagen"), "after a new template's row, before its assignments");
  add(first("INSERT INTO tIADokvorlagen"), "after a template's first assignment");
  add(first("INSERT INTO Angelegenheit_v4"), "after the matter of build 21, before its rows");
  add(first("INSERT INTO tSysDBVersionHistory"), "between a history row and its version");
  std::size_t lastHistory = 0;
  for (std::size_t at = first("INSERT INTO tSysDBVersionHistory"); at != 0;
       at = first("INSERT INTO tSysDBVersionHistory", at + 1))
    lastHistory = at;
  add(lastHistory, "between the target's history row and its version");
  add(r.packets - 1, "the last packets");
  add(r.packets, "the last packet");
  std::size_t spread = 4;
  if (const std::string n = live::Env("XEMYDBU_CUT_POINTS"); !n.empty()) spread = std::stoul(n);
  for (std::size_t i = 1; i <= spread; ++i) add(i * r.packets / (spread + 1), "spread");
  return points;
}

TEST_F(CutSweep, RerunAfterACutEndsLikeACleanUpdate) {
  const Reference& r = *reference_;
  ASSERT_GT(r.packets, 50u);
  const auto points = CutPoints(r);
  int equal = 0;
  bool shown = false;
  const auto start = std::chrono::steady_clock::now();
  for (const auto& point : points) {
    const std::string what = "cut (" + std::string(point.how == TcpProxy::Cut::kReset ? "reset" : "close") +
                             ") after packet " + std::to_string(point.packet) + " of " + std::to_string(r.packets) +
                             ", " + point.why;
    SCOPED_TRACE(what);
    // A session of its own per point: the engine's name resolution can trip over databases
    // that an earlier point's session created and dropped.
    const auto admin = COdbcUpdateServer::Open(connection_);
    live::ScratchDatabase db(*admin, "xcut");
    live::LoadBaseline(*admin);
    bool cutDone = false;
    const live::ProgramRun cut = CutRun(target_, point.packet, point.how, {"update"}, db.ConnectionString(), cutDone);
    EXPECT_TRUE(cutDone);
    if (cut.exitCode == 0) {
      EXPECT_EQ(admin->gsGetDBVersion("2x3"), "19.02.21") << "exit 0 only after the last record";
    } else if (cut.exitCode == 2) {
      EXPECT_TRUE(Has(cut.err, "connection to the database was lost") || Has(cut.err, "cannot connect"))
          << cut.err;
      EXPECT_TRUE(live::Differences(r.baseline, live::TakeFingerprint(*admin, live::RowDetail::kEveryRow)).empty())
          << "exit 2 only while nothing was changed";
    } else {
      EXPECT_EQ(cut.exitCode, 1) << cut.err;
      EXPECT_TRUE(SaysLostConnectionNumber(cut.err)) << cut.err;
      EXPECT_TRUE(Has(cut.err, "The connection to the database was lost during build")) << cut.err;
      EXPECT_TRUE(Has(cut.err, "Run the update again")) << cut.err;
      // Once, for the administrator's eye in the log: the whole message.
      if (!shown) std::printf("%s\n", cut.err.c_str());
      shown = true;
    }
    const auto rerun = Rerun({"update"}, db.ConnectionString());
    EXPECT_EQ(rerun.exitCode, 0) << rerun.out << rerun.err;
    const auto diffs = live::Differences(r.updated, live::TakeFingerprint(*admin, live::RowDetail::kEveryRow));
    EXPECT_TRUE(diffs.empty()) << Explain(*admin, r.updated, diffs);
    if (rerun.exitCode == 0 && diffs.empty()) ++equal;
    std::printf("%s: exit %d, rerun %d, %s\n", what.c_str(), cut.exitCode, rerun.exitCode,
                diffs.empty() ? "equal to a clean update" : "DIFFERS");
  }
  std::printf("cut points tried: %zu; reruns equal to a clean update: %d; %.0f s\n", points.size(), equal,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

TEST_F(CutSweep, ACutTrialKeepsNothing) {
  const Reference& r = *reference_;
  const std::vector<CutPoint> points = {{r.packets / 3, TcpProxy::Cut::kReset, "a third in"},
                                        {2 * r.packets / 3, TcpProxy::Cut::kClose, "two thirds in"}};
  for (const auto& point : points) {
    SCOPED_TRACE("trial cut after packet " + std::to_string(point.packet) + ", " + point.why);
    const auto admin = COdbcUpdateServer::Open(connection_);
    live::ScratchDatabase db(*admin, "xcuttrial");
    live::LoadBaseline(*admin);
    bool cutDone = false;
    const auto cut = CutRun(target_, point.packet, point.how, {"update", "--trial"}, db.ConnectionString(), cutDone);
    EXPECT_TRUE(cutDone);
    EXPECT_EQ(cut.exitCode, 1) << cut.err;
    EXPECT_TRUE(Has(cut.err, "The connection to the database was lost")) << cut.err;
    EXPECT_TRUE(Has(cut.err, "rolled back the trial")) << cut.err;
    EXPECT_TRUE(SaysLostConnectionNumber(cut.err)) << cut.err;
    EXPECT_FALSE(Has(cut.err, "a statement ended it") || Has(cut.err, "could not be rolled back")) << cut.err;
    // The server may need a moment to end the cut session and roll its transaction back.
    std::vector<std::string> diffs;
    for (int attempt = 0; attempt < 20; ++attempt) {
      diffs = live::Differences(r.baseline, live::TakeFingerprint(*admin, live::RowDetail::kEveryRow));
      if (diffs.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_TRUE(diffs.empty()) << Explain(*admin, r.baseline, diffs);
  }
}

}  // namespace
}  // namespace xemy
