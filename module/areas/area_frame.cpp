/*
 * Gives each area a link to the update server and its own helper library object, and relays the
 * status events of both to the area's sink. Builds are exposed as by-name members: AddBuild
 * registers a task count and a method that runs the step list. RunBuild sets phase captions and
 * runs each task as one work unit with one progress step, and hands any failure back as an
 * ErrorArray instead of throwing. ValOf and CLngOf turn texts into numbers for the tasks.
 */
#include "module/areas/area_frame.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "host/work_unit.h"

namespace xemy {

// Relays the update server's four events as evSetStatusbar with codes 0 to 3. Every area is
// connected to the one server for the whole update, so an event is relayed only by the area
// whose tasks are running; otherwise the host would see it once per connected area.
class CAreaUpdater::ServerRelay : public IUpdateServerEvents {
 public:
  explicit ServerRelay(CAreaUpdater& area) : area_(area) {}
  void StatusInitialize(std::int32_t lMaxValue) override { Relay(eStatusInitialize, lMaxValue); }
  void StatusUpdate() override { Relay(eStatusUpdate, StatusValue()); }
  void StatusInformation(const std::string& s) override { Relay(eStatusInformation, s); }
  void StatusDetailInformation(const std::string& s) override { Relay(eStatusDetailInformation, s); }

 private:
  // running_ is true only while a Running guard from RunBuild is alive, so an idle area drops
  // server events.
  void Relay(std::int32_t eEvent, const StatusValue& vParam) {
    if (area_.running_) area_.RaiseStatus(eEvent, vParam);
  }
  CAreaUpdater& area_;
};

// Relays the own helper library object's evSetStatusbar unchanged.
class CAreaUpdater::PublicsRelay : public IStatusSink {
 public:
  explicit PublicsRelay(CAreaUpdater& area) : area_(area) {}
  void evSetStatusbar(std::int32_t eEvent, const StatusValue& vParam) override {
    StatusValue copy = vParam;
    area_.RaiseStatus(eEvent, copy);
  }

 private:
  CAreaUpdater& area_;
};

CAreaUpdater::CAreaUpdater(std::string className)
    : class_name_(std::move(className)),
      server_relay_(std::make_unique<ServerRelay>(*this)),
      publics_relay_(std::make_unique<PublicsRelay>(*this)) {}

// Unsubscribing keeps the server from calling a relay that is destroyed along with this object.
CAreaUpdater::~CAreaUpdater() {
  if (dbu_) dbu_->Unsubscribe(server_relay_.get());
  if (publics_) publics_->SetStatusSink(nullptr);
}

void CAreaUpdater::fConstructor(IUpdateServer& oDBU) {
  try {
    // constructed_ is set only after every step succeeds, so a call after a failure runs the
    // sequence again; Subscribe counts the relay's second subscription once.
    if (constructed_) return;
    dbu_ = &oDBU;
    dbu_->Subscribe(server_relay_.get());
    publics_ = NewDBUPublics();
    // The sink is set before gConstructor, so events raised while the library starts already reach
    // the area.
    publics_->SetStatusSink(publics_relay_.get());
    publics_->gConstructor(*dbu_);
    OnConnected();
    constructed_ = true;
  } catch (...) {
    mRaiseError("fConstructor", "");
  }
}

void CAreaUpdater::fDestructor() {
  try {
    // The server relay is unsubscribed before dbu_ is cleared; after this no server event reaches
    // the area.
    if (dbu_) dbu_->Unsubscribe(server_relay_.get());
    dbu_ = nullptr;
    if (publics_) publics_->SetStatusSink(nullptr);
    publics_.reset();
    OnDisconnected();
  } catch (...) {
    mRaiseError("fDestructor", "");
  }
}

// Unknown names fail with kErrMissingMember, and the text names the member.
std::int32_t CAreaUpdater::ReadProperty(const std::string& name) {
  auto it = properties_.find(name);
  if (it == properties_.end())
    throw DBUError(kErrMissingMember, class_name_,
                   "Objekt unterstützt diese Eigenschaft oder Methode nicht: " + name);
  return it->second();
}

bool CAreaUpdater::CallMethod(const std::string& name, std::optional<ErrorArray>& vParam) {
  auto it = methods_.find(name);
  if (it == methods_.end())
    throw DBUError(kErrMissingMember, class_name_,
                   "Objekt unterstützt diese Eigenschaft oder Methode nicht: " + name);
  return it->second(vParam);
}

// Only steps with a task are counted: Caption, Task, Task gives plTasksBuild<n> = 2, matching the
// eStatusUpdate events RunBuild raises. The list is shared so that copies of the method use one
// list.
void CAreaUpdater::AddBuild(int n, std::vector<Step> steps) {
  std::int32_t count = 0;
  for (const auto& s : steps)
    if (s.task) ++count;
  const std::string suffix = std::to_string(n);
  AddProperty("plTasksBuild" + suffix, [count] { return count; });
  auto shared = std::make_shared<const std::vector<Step>>(std::move(steps));
  AddMethod("gbUpdateBuild" + suffix,
            [this, shared](std::optional<ErrorArray>& vParam) { return RunBuild(*shared, vParam); });
}

bool CAreaUpdater::RunBuild(const std::vector<Step>& steps, std::optional<ErrorArray>& vParam) {
  // Restores the earlier running_ on every exit, failure included.
  const Running running(*this);
  try {
    for (const auto& step : steps) {
      if (!step.task) {
        // A caption only sets the prefix for later ReportStatus calls and raises no progress step.
        SetStatusPrefix(step.caption);
        continue;
      }
      // From its check to its last row, a task is one unit: cut halfway, it leaves nothing
      // that its check on a rerun would take for the whole change.
      AsWorkUnit(dbu_, step.task);
      RaiseStatus(eStatusUpdate, StatusValue());
    }
    return true;
  } catch (...) {
    // The failure leaves through vParam and a false result, not as an exception; steps after the
    // failing task do not run.
    const DBUError e = CurrentError();
    vParam = ErrorArray{e.Number(), e.Source(), e.Description(), e.InnerNumber()};
    return false;
  }
}

// With prefix "Erstelle Tabellen - " and object "Konten" the detail line reads "Erstelle Tabellen
// - Konten".
void CAreaUpdater::ReportStatus(std::string_view object) {
  std::string text = status_prefix_;
  text += object;
  RaiseStatus(eStatusDetailInformation, text);
}

void CAreaUpdater::RaiseStatus(std::int32_t eEvent, const StatusValue& vParam) {
  // With no sink set, the event is dropped.
  if (sink_) sink_->evSetStatusbar(eEvent, vParam);
}

void CAreaUpdater::mWriteLogFile(std::string_view source, std::string_view message, std::string_view marker) {
  try {
    RaiseStatus(eStatusLogEntry, LogRecord{std::string(source), std::string(message), std::string(marker)});
  } catch (...) {
    mRaiseError("mWriteLogFile", "");
  }
}

void CAreaUpdater::mRaiseError(std::string_view procedure, std::string_view statement) const {
  RaiseWithSourceLine(class_name_, procedure, statement);
}

// Throws ObjectMissingError between fDestructor and the next successful fConstructor, or before
// any.
IUpdateServer& CAreaUpdater::DBU() {
  if (!dbu_) throw ObjectMissingError(class_name_);
  return *dbu_;
}

IDBUPublics& CAreaUpdater::Publics() {
  if (!publics_)
    throw ObjectMissingError(class_name_);
  return *publics_;
}

namespace {

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

// from_chars reads digits from the start of the trimmed text and stops at the first other
// character: "  42abc" gives 42 and "3.7" gives 3. "abc", a leading '+' and values outside int64
// give 0.
std::int64_t ValOf(std::string_view text) {
  std::string_view s = TrimSpaces(text);
  std::int64_t value = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), value);
  if (res.ec != std::errc()) return 0;
  return value;
}

// The whole trimmed text must parse: "2.5" gives 2 and "3.5" gives 4. Empty text, trailing
// characters or an ERANGE parse give a type mismatch; a rounded value outside int32 gives an
// overflow.
std::int32_t CLngOf(std::string_view text) {
  const std::string s(TrimSpaces(text));
  char* end = nullptr;
  if (!s.empty()) {
    errno = 0;
    const double d = std::strtod(s.c_str(), &end);
    if (end == s.c_str() + s.size() && errno == 0) {
      const double r = std::nearbyint(d);  // banker's rounding, as the default mode does
      if (r >= -2147483648.0 && r <= 2147483647.0) return static_cast<std::int32_t>(r);
      throw OverflowError(ModuleName());
    }
  }
  throw DBUError(kErrTypeMismatch, ModuleName(), "Typen unverträglich");
}

}  // namespace xemy
