#include "platform/odbc/statement_watch.h"

#include <fmt/format.h>

#include <cstdlib>

namespace xemy::odbc {

namespace {

// How often the watch's threads look at the clock while nothing is due.
constexpr std::chrono::milliseconds kIdleTick{100};

double Secs(WatchClock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string Cell(const std::vector<DbCell>& row, std::size_t i) {
  return i < row.size() && row[i] ? *row[i] : std::string();
}

}  // namespace

// ---- WaitDecider

void WaitDecider::Started(WatchClock::time_point now, std::string statement) {
  running_ = true;
  statement_ = std::move(statement);
  start_ = clear_ = now;
  blockedSince_.reset();
  blocker_.reset();
  idleSince_.reset();
  unseen_ = false;
  lastReport_.reset();
  cancelledAt_.reset();
}

void WaitDecider::Ended() { running_ = false; }

WatchStep WaitDecider::Seen(WatchClock::time_point now, const SessionView& view) {
  if (!running_) return {};
  unseen_ = !view.visible;
  whyUnseen_ = view.whyUnseen;
  if (view.visible && view.blocker) {
    // It waits since the last reading that found it free at the latest.
    if (!blockedSince_) {
      blockedSince_ = clear_;
      lastReport_.reset();
    }
    blocker_ = view.blocker;
    idleSince_.reset();
  } else {
    if (blockedSince_) lastReport_.reset();
    blockedSince_.reset();
    blocker_.reset();
    clear_ = now;
    // Running on our side, idle on the server's: the answer is on its way or lost.
    if (view.visible && !view.active) {
      if (!idleSince_) idleSince_ = now;
    } else {
      idleSince_.reset();
    }
  }
  return Decide(now, std::nullopt);
}

WatchStep WaitDecider::Tick(WatchClock::time_point now, std::optional<WatchClock::time_point> pending) {
  if (!running_) return {};
  return Decide(now, pending);
}

bool WaitDecider::Due(WatchClock::time_point now) const {
  return !lastReport_ || now - *lastReport_ >= s_.reportEvery;
}

WatchStep WaitDecider::Decide(WatchClock::time_point now, std::optional<WatchClock::time_point> pending) {
  WatchStep step;
  if (abandoned_) return step;
  // A reading asked before the statement began says nothing about it.
  const std::optional<WatchClock::time_point> silentSince =
      pending ? std::optional(std::max(*pending, start_)) : std::nullopt;
  if (s_.serverTimeout.count() > 0) {
    const auto limit = s_.serverTimeout;
    std::optional<WatchClock::time_point> since;
    if (silentSince && now - *silentSince >= limit) since = silentSince;
    if (idleSince_ && now - *idleSince_ >= limit) since = since ? std::min(*since, *idleSince_) : *idleSince_;
    if (since) {
      abandoned_ = true;
      silent_ = Secs(now - *since);
      step.abandon = true;
      return step;
    }
  }
  WaitReport r;
  r.statement = statement_;
  if (blockedSince_) {
    const auto waited = now - *blockedSince_;
    r.kind = WaitReport::Kind::kBlocked;
    r.seconds = Secs(waited);
    r.blocker = blocker_;
    if (s_.lockWait.count() > 0 && waited >= s_.lockWait) {
      if (cancelledAt_ && now - *cancelledAt_ < kRecancel) return step;
      step.again = cancelledAt_.has_value();
      cancelledAt_ = now;
      step.cancel = true;
      step.report = r;
      return step;
    }
    if (waited >= s_.firstReport && Due(now)) {
      lastReport_ = now;
      step.report = r;
    }
    return step;
  }
  // The server does not answer the watching session either, or the login cannot see why the
  // statement takes long: say how long it has run.
  const bool silent = silentSince && now - *silentSince >= s_.firstReport;
  if ((unseen_ || silent) && now - start_ >= s_.firstReport && Due(now)) {
    lastReport_ = now;
    r.kind = WaitReport::Kind::kUnseen;
    r.seconds = Secs(now - start_);
    r.why = silent ? fmt::format("the server has not answered the watching session for {:.0f} s",
                                 Secs(now - *silentSince))
                   : whyUnseen_;
    step.report = r;
  }
  return step;
}

std::optional<WaitReport> WaitDecider::CurrentWait(WatchClock::time_point now) const {
  if (!running_ || !blockedSince_) return std::nullopt;
  WaitReport r;
  r.kind = WaitReport::Kind::kBlocked;
  r.seconds = Secs(now - *blockedSince_);
  r.blocker = blocker_;
  r.statement = statement_;
  return r;
}

// ---- SessionReader

SessionReader::SessionReader(std::unique_ptr<ISqlSession> session, tsql::Dialect dialect, std::string target)
    : session_(std::move(session)), dialect_(dialect), target_(std::move(target)) {}

SessionView SessionReader::Read() {
  SessionView v;
  if (!mayView_) mayView_ = dialect_ == tsql::Dialect::kBabelfish ||
                            [&] {
                              const Rows rows = session_->Query(tsql::MaySeeOtherSessions(), 1);
                              return !rows.empty() && Cell(rows.front(), 0) == "1";
                            }();
  if (!*mayView_) {
    v.visible = false;
    v.whyUnseen = "the login lacks the permission VIEW SERVER STATE, so it cannot see what the statement waits for";
    return v;
  }
  const Rows rows = session_->Query(tsql::WatchedRequest(target_, dialect_), 1);
  if (rows.empty()) {
    v.visible = false;
    v.whyUnseen = "the server does not list the update's session";
    return v;
  }
  const auto& row = rows.front();
  v.active = Cell(row, 0) == "1";
  // SQL Server names one blocker; PostgreSQL lists them, the first is the one waited for.
  std::string ids = Cell(row, 1);
  const std::string first = ids.substr(0, ids.find(','));
  if (first.empty() || std::atoi(first.c_str()) <= 0 || first == target_) return v;
  ServerSession b;
  b.id = first;
  const Rows who = session_->Query(tsql::SessionById(first), 1);
  if (!who.empty()) {
    b.host = Cell(who.front(), 1);
    b.program = Cell(who.front(), 2);
    b.login = Cell(who.front(), 3);
    const std::string open = Cell(who.front(), 4);
    if (!open.empty()) b.openTransaction = std::atoi(open.c_str()) > 0;
  }
  v.blocker = std::move(b);
  return v;
}

// ---- StatementWatch

struct StatementWatch::State {
  State(ISqlSession& w, std::unique_ptr<SessionReader> r, WatchSettings s, IWaitListener* l, bool a)
      : watched(w), reader(std::move(r)), settings(s), listener(l), attention(a), decider(s) {}
  ISqlSession& watched;
  std::unique_ptr<SessionReader> reader;
  WatchSettings settings;
  IWaitListener* listener;
  bool attention;
  std::mutex m;
  std::condition_variable cv;
  WaitDecider decider;
  bool stop = false;
  std::uint64_t generation = 0;
  WatchClock::time_point nextRead{};
  std::optional<WatchClock::time_point> pending;
  std::optional<WaitReport> cancelled;
  std::optional<WaitReport> lastBlocked;
  std::optional<double> gaveUp;
};

StatementWatch::StatementWatch(ISqlSession& watched, std::unique_ptr<SessionReader> reader, WatchSettings settings,
                               IWaitListener* listener, bool attention)
    : st_(std::make_shared<State>(watched, std::move(reader), settings, listener, attention)) {
  auto st = st_;
  reader_ = std::thread([this, st] {
    std::unique_lock<std::mutex> lk(st->m);
    while (!st->stop) {
      // Calls come and go without waking this thread: a normal update pays a mutex per call.
      if (!st->decider.Running()) {
        st->cv.wait_for(lk, kIdleTick);
        continue;
      }
      const auto now = WatchClock::now();
      if (now < st->nextRead) {
        st->cv.wait_until(lk, std::min(st->nextRead, now + kIdleTick));
        continue;
      }
      const std::uint64_t generation = st->generation;
      st->pending = now;
      lk.unlock();
      SessionView view;
      try {
        view = st->reader->Read();
      } catch (const SqlFailure& e) {
        view.visible = false;
        view.whyUnseen = std::string("reading the server's views failed: ") + e.what();
      } catch (const std::exception& e) {
        view.visible = false;
        view.whyUnseen = std::string("reading the server's views failed: ") + e.what();
      }
      lk.lock();
      st->pending.reset();
      if (st->stop) break;
      st->nextRead = WatchClock::now() + st->settings.poll;
      if (generation != st->generation || !st->decider.Running()) continue;
      const WatchStep step = st->decider.Seen(WatchClock::now(), view);
      if (auto wait = st->decider.CurrentWait(WatchClock::now())) st->lastBlocked = std::move(wait);
      lk.unlock();
      Act(step);
      lk.lock();
    }
  });
  clock_ = std::thread([this, st] {
    std::unique_lock<std::mutex> lk(st->m);
    while (!st->stop) {
      st->cv.wait_for(lk, kIdleTick);
      if (st->stop || !st->decider.Running()) continue;
      const WatchStep step = st->decider.Tick(WatchClock::now(), st->pending);
      lk.unlock();
      Act(step);
      lk.lock();
    }
  });
}

StatementWatch::~StatementWatch() {
  bool pending = false;
  {
    std::lock_guard<std::mutex> lk(st_->m);
    st_->stop = true;
    pending = st_->pending.has_value();
  }
  st_->cv.notify_all();
  clock_.join();
  if (pending) {
    // A reading still out may wait on a server that stopped answering: it must not hold the
    // program up. The thread keeps what it needs and ends when the reading fails.
    st_->reader->Session().Abandon();
    reader_.detach();
  } else {
    reader_.join();
  }
}

void StatementWatch::Act(const WatchStep& step) {
  if (step.cancel) {
    {
      std::lock_guard<std::mutex> lk(st_->m);
      if (st_->stop) return;
      st_->cancelled = step.report;
    }
    // The server's lock timeout ends the wait at the limit; a wait that outlives it is cancelled.
    if (step.again && st_->attention) st_->watched.Cancel();
    return;
  }
  if (step.abandon) {
    {
      std::lock_guard<std::mutex> lk(st_->m);
      if (st_->stop) return;
      st_->gaveUp = st_->decider.SilentSeconds();
    }
    st_->watched.Abandon();
    st_->reader->Session().Abandon();
    return;
  }
  if (step.report && st_->listener) st_->listener->Waiting(*step.report);
}

void StatementWatch::Started(std::string statement) {
  {
    std::lock_guard<std::mutex> lk(st_->m);
    st_->cancelled.reset();
    st_->lastBlocked.reset();
    ++st_->generation;
    st_->decider.Started(WatchClock::now(), std::move(statement));
    st_->nextRead = WatchClock::now() + st_->settings.poll;
  }
}

void StatementWatch::Ended() {
  std::lock_guard<std::mutex> lk(st_->m);
  ++st_->generation;
  st_->decider.Ended();
}

std::optional<WaitReport> StatementWatch::LastWait() {
  std::lock_guard<std::mutex> lk(st_->m);
  return st_->cancelled ? st_->cancelled : st_->lastBlocked;
}

std::optional<double> StatementWatch::GaveUp() const {
  std::lock_guard<std::mutex> lk(st_->m);
  return st_->gaveUp;
}

}  // namespace xemy::odbc
