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

// Everything the watch's threads touch. Each thread holds the state with the object, so a
// reader left behind on a server that stopped answering (the object gone) still has it. What
// the state only refers to (the watched session, the listener) is touched in Act alone, and
// never after the object began to stop: its destructor waits for an Act under way.
struct StatementWatch::State {
  State(ISqlSession& w, std::unique_ptr<SessionReader> r, WatchSettings s, IWaitListener* l, bool a)
      : watched(w), reader(std::move(r)), settings(s), listener(l), attention(a), decider(s) {}

  void ReadLoop();
  void ClockLoop();
  void Act(const WatchStep& step);

  ISqlSession& watched;
  std::unique_ptr<SessionReader> reader;
  WatchSettings settings;
  IWaitListener* listener;
  bool attention;
  std::mutex m;
  std::condition_variable cv;
  WaitDecider decider;
  bool stop = false;
  int acting = 0;  // Acts under way, which the destructor waits for
  std::uint64_t generation = 0;
  WatchClock::time_point nextRead{};
  std::optional<WatchClock::time_point> pending;
  std::optional<WaitReport> cancelled;
  std::optional<WaitReport> lastBlocked;
  std::optional<double> gaveUp;
};

void StatementWatch::State::ReadLoop() {
  std::unique_lock<std::mutex> lk(m);
  while (!stop) {
    // Calls come and go without waking this thread: a normal update pays a mutex per call.
    if (!decider.Running()) {
      cv.wait_for(lk, kIdleTick);
      continue;
    }
    const auto now = WatchClock::now();
    if (now < nextRead) {
      cv.wait_until(lk, std::min(nextRead, now + kIdleTick));
      continue;
    }
    const std::uint64_t asked = generation;
    pending = now;
    lk.unlock();
    SessionView view;
    try {
      view = reader->Read();
    } catch (const SqlFailure& e) {
      view.visible = false;
      view.whyUnseen = std::string("reading the server's views failed: ") + e.what();
    } catch (const std::exception& e) {
      view.visible = false;
      view.whyUnseen = std::string("reading the server's views failed: ") + e.what();
    }
    lk.lock();
    pending.reset();
    if (stop) break;
    nextRead = WatchClock::now() + settings.poll;
    if (asked != generation || !decider.Running()) continue;
    const WatchStep step = decider.Seen(WatchClock::now(), view);
    if (auto wait = decider.CurrentWait(WatchClock::now())) lastBlocked = std::move(wait);
    lk.unlock();
    Act(step);
    lk.lock();
  }
}

void StatementWatch::State::ClockLoop() {
  std::unique_lock<std::mutex> lk(m);
  while (!stop) {
    cv.wait_for(lk, kIdleTick);
    if (stop || !decider.Running()) continue;
    const WatchStep step = decider.Tick(WatchClock::now(), pending);
    lk.unlock();
    Act(step);
    lk.lock();
  }
}

void StatementWatch::State::Act(const WatchStep& step) {
  if (!step.cancel && !step.abandon && !step.report) return;
  {
    std::lock_guard<std::mutex> lk(m);
    if (stop) return;
    if (step.cancel) cancelled = step.report;
    if (step.abandon) gaveUp = decider.SilentSeconds();
    ++acting;
  }
  if (step.cancel) {
    // The server's lock timeout ends the wait at the limit; a wait that outlives it is cancelled.
    if (step.again && attention) watched.Cancel();
  } else if (step.abandon) {
    watched.Abandon();
    reader->Session().Abandon();
  } else if (listener) {
    listener->Waiting(*step.report);
  }
  {
    std::lock_guard<std::mutex> lk(m);
    --acting;
  }
  cv.notify_all();
}

StatementWatch::StatementWatch(ISqlSession& watched, std::unique_ptr<SessionReader> reader, WatchSettings settings,
                               IWaitListener* listener, bool attention)
    : st_(std::make_shared<State>(watched, std::move(reader), settings, listener, attention)) {
  reader_ = std::thread([st = st_] { st->ReadLoop(); });
  clock_ = std::thread([st = st_] { st->ClockLoop(); });
}

StatementWatch::~StatementWatch() {
  bool pending = false;
  {
    std::unique_lock<std::mutex> lk(st_->m);
    st_->stop = true;
    st_->cv.notify_all();
    // After this nothing touches the watched session or the listener any more.
    st_->cv.wait(lk, [&] { return st_->acting == 0; });
    pending = st_->pending.has_value();
  }
  clock_.join();
  if (pending) {
    // A reading still out may wait on a server that stopped answering: it must not hold the
    // program up. The thread holds the state and ends when the reading returns or fails.
    st_->reader->Session().Abandon();
    reader_.detach();
  } else {
    reader_.join();
  }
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
