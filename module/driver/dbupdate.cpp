/*
 * Drives one release's database update over the builds its areas provide. The constructor derives
 * the release and base version from the module name, and gConstructor stores the host and
 * update-server interfaces. plTasks and gDBU both call mGetMaxBuild, which probes build numbers 1
 * to 99 on the SQL area and the task areas. gDBU then sets up the publics helper and fresh areas,
 * runs mUpdateBuild for each version above the source, and tears them down again. Status events
 * from the areas and the helper pass through HostRelay to the host stored by gConstructor, so that
 * call must come first.
 */
#include "module/driver/dbupdate.h"

#include "host/work_unit.h"
#include "host/error_chain.h"

namespace xemy {

namespace {

constexpr std::string_view kClass = "CDBUpdate";
// Builds are numbered 1 to 99 above the base version. A source version beyond base plus 99 makes
// plTasks return 0 and gDBU do nothing.
constexpr std::int32_t kBuildsPerRelease = 99;

}  // namespace

// Six or more digits are read as two-two-two, fewer as one-two-two. Example: 123405 gives "12.34."
// plus build "05", which becomes "12.34.5"; 12305 gives "1.23.5". Digits past the sixth are
// ignored.
std::string VersionText(std::int32_t version) {
  const std::string s = std::to_string(version);
  auto part = [&](std::size_t pos, std::size_t len) { return pos < s.size() ? s.substr(pos, len) : std::string(); };
  std::string text;
  std::string build;
  if (s.size() < 6) {
    text = part(0, 1) + "." + part(1, 2) + ".";
    build = part(3, 2);
  } else {
    text = part(0, 2) + "." + part(2, 2) + ".";
    build = part(4, 2);
  }
  return text + std::to_string(CLngOf(build));  // the build loses its leading zero
}

// Every event of an area or of the helper library goes to the host unchanged.
class CDBUpdate::HostRelay : public IStatusSink {
 public:
  explicit HostRelay(CDBUpdate& owner) : owner_(owner) {}
  // Forwards the event number and a copy of the value. SendToHost throws if gConstructor has not
  // stored a host yet.
  void evSetStatusbar(std::int32_t eEvent, const StatusValue& vParam) override {
    StatusValue copy = vParam;
    owner_.SendToHost(eEvent, copy);
  }

 private:
  CDBUpdate& owner_;
};


CDBUpdate::CDBUpdate(std::string moduleName, AreaFactory factory)
    : module_name_(std::move(moduleName)), factory_(std::move(factory)), relay_(std::make_unique<HostRelay>(*this)) {
  const Release r = ReleaseFromModuleName(module_name_);
  major_ = r.major;
  minor_ = r.minor;
  base_version_ = r.BaseVersion();
}

CDBUpdate::~CDBUpdate() {
  dbu_ = nullptr;
  publics_.reset();
  areas_.Clear();
  mmc_ = nullptr;
}

void CDBUpdate::mRaiseError(std::string_view procedure, std::string_view statement) const {
  RaiseWithSourceLine(kClass, procedure, statement);
}

void CDBUpdate::SendToHost(std::int32_t eEvent, const StatusValue& vParam) {
  if (!mmc_) throw ObjectMissingError(std::string(kClass));
  mmc_->gSetStatusbar(eEvent, vParam);
}

// Only the first call stores the interfaces; a later call returns at once and keeps the first
// ones.
void CDBUpdate::gConstructor(IMMCInterface& oMMCInterface, IUpdateServer& oDBU) {
  try {
    if (constructed_) return;
    mmc_ = &oMMCInterface;
    dbu_ = &oDBU;
    constructed_ = true;
  } catch (...) {
    mRaiseError("gConstructor", "");
  }
}

void CDBUpdate::gDestructor() {
  try {
    mmc_ = nullptr;
    dbu_ = nullptr;
    publics_.reset();
    areas_.Clear();
  } catch (...) {
    mRaiseError("gDestructor", "");
  }
}

// Number of builds still to run. With base 123400 and highest build 21, the maximum is 123421. A
// source of 123410 gives 11, a source at or below 123400 gives 21, and a source above 123421 gives
// 0.
std::int32_t CDBUpdate::plTasks(std::int32_t lSourceDBVersion) {
  try {
    if (lSourceDBVersion > base_version_ + kBuildsPerRelease) return 0;
    mGetMaxBuild();
    if (base_version_ >= lSourceDBVersion) return max_version_ - base_version_;
    if (max_version_ < lSourceDBVersion) return 0;
    return max_version_ - lSourceDBVersion;
  } catch (...) {
    mRaiseError("plTasks - Property Get", "");
  }
}

// Replaces any existing areas with a fresh set from the factory and wires each non-null one to the
// relay. gDBU calls this again after mGetMaxBuild, so its builds run on new areas, not on the ones
// probed.
void CDBUpdate::CreateAreas() {
  areas_ = factory_();
  for (CAreaUpdater* a : areas_.InCreationOrder())
    if (a) a->SetStatusSink(relay_.get());
}

// For each build number the SQL area is asked first. The task areas are then asked only until one
// of them has that build. max_build_ ends as the highest build any area has, even with gaps:
// builds 1, 2, 3 and 21 give 21.
void CDBUpdate::mGetMaxBuild() {
  try {
    if (!areas_.system) CreateAreas();
    max_build_ = 0;
    for (std::int32_t i = 1; i <= kBuildsPerRelease; ++i) {
      if (areas_.sql && mCheckBuildDivision(*areas_.sql, i)) max_build_ = i;
      for (CAreaUpdater* a : areas_.TaskAreasInBuildOrder()) {
        if (max_build_ >= i) break;
        if (a && mCheckBuildDivision(*a, i)) max_build_ = i;
      }
    }
    max_version_ = base_version_ + max_build_;
  } catch (...) {
    mRaiseError("mGetMaxBuild", "");
  }
}

// The SQL area has the build when plTasksBuild, called with the full version text and true, counts
// more than zero tasks.
bool CDBUpdate::mCheckBuildDivision(CDBUpdate_SQL& area, std::int32_t build) {
  try {
    return area.plTasksBuild(std::to_string(base_version_ + build), true) > 0;
  } catch (...) {
    mRaiseError("mCheckBuildDivision", "");
  }
}

bool CDBUpdate::mCheckBuildDivision(CAreaUpdater& area, std::int32_t build) {
  try {
    try {
      area.ReadProperty("plTasksBuild" + std::to_string(build));
      return true;  // whatever it answers, 0 included
    } catch (...) {
      return false;  // no such member, or it failed: the area lacks the build
    }
  } catch (...) {
    mRaiseError("mCheckBuildDivision", "");
  }
}

void CDBUpdate::gDBU(std::int32_t lSourceDBVersion, std::int32_t lTargetDBVersion) {
  try {
    if (lSourceDBVersion > base_version_ + kBuildsPerRelease) return;
    SendToHost(eStatusDetailInformation, std::string());
    mGetMaxBuild();
    if (lSourceDBVersion >= max_version_) return;

    if (!dbu_) throw ObjectMissingError(std::string(kClass));
    SetCallingModule(module_name_, std::to_string(XEMY_VERSION_MAJOR) + "." + std::to_string(XEMY_VERSION_MINOR) + "." +
                                       std::to_string(XEMY_VERSION_PATCH));
    publics_ = NewDBUPublics();
    publics_->SetStatusSink(relay_.get());
    publics_->gConstructor(*dbu_);

    CreateAreas();
    for (CAreaUpdater* a : areas_.InCreationOrder())
      if (a) a->fConstructor(*dbu_);

    // Versions run in ascending order, skipping those at or below the source. Each one receives
    // the target version, which limits version recording.
    for (std::int32_t v = base_version_ + 1; v <= max_version_; ++v)
      if (v > lSourceDBVersion) mUpdateBuild(v, lTargetDBVersion);

    publics_->gDestructor();
    for (CAreaUpdater* a : areas_.InCreationOrder())
      if (a) a->fDestructor();
  } catch (...) {
    mRaiseError("gDBU", "");
  }
}

void CDBUpdate::mUpdateBuild(std::int32_t v, std::int32_t lTargetDBVersion) {
  std::int32_t b = 0;
  // A failure numbered 438 in any step is passed over and the next step runs.
  auto step = [](auto&& f) {
    try {
      f();
    } catch (const DBUError& e) {
      if (e.Number() != kErrMissingMember) throw;
    }
  };
  try {
    step([&] { SendToHost(eStatusInformation, "Aktualisierung auf Build '" + msDBVersion(v) + "'"); });
    step([&] { SendToHost(eStatusDetailInformation, std::string()); });
    // The build number within the release names the members called on each area; for example
    // 123421 gives plTasksBuild21 and gbUpdateBuild21.
    b = v % 100;
    const std::string property = "plTasksBuild" + std::to_string(b);
    const std::string method = "gbUpdateBuild" + std::to_string(b);
    // lSum starts at 1 and adds each area's task count. It stays at 1 when no area has work, and
    // in that case no update method runs.
    std::int32_t lSum = 1;
    for (CAreaUpdater* a : areas_.TaskAreasInBuildOrder())
      step([&] {
        if (!a) throw ObjectMissingError(std::string(kClass));
        lSum += a->ReadProperty(property);
      });
    step([&] {
      if (!areas_.sql) throw ObjectMissingError(std::string(kClass));
      lSum += areas_.sql->plTasksBuild(std::to_string(v), false);
    });
    step([&] { SendToHost(eStatusInitialize, lSum); });
    if (lSum > 1) {
      for (CAreaUpdater* a : areas_.TaskAreasInBuildOrder())
        step([&] { mCallByName(*a, method); });
      step([&] { areas_.sql->gUpdateBuild(std::to_string(v)); });
    }
    step([&] { SendToHost(eStatusDetailInformation, std::string()); });
    // The version is recorded only outside install mode 1 and only for builds below the target, so
    // the target build itself is not recorded here.
    if (plInstallMode() != 1 && v < lTargetDBVersion) {
      // History row and version together, or neither: a rerun after a cut between them would
      // write the history a second time.
      WorkUnit record(dbu_);
      step([&] { publics_->gWriteDBVersion(v, msDBVersion(v)); });
      step([&] { dbu_->gSetDBVersion(msDBVersion(v), kVersionKind); });
      record.Commit();
    }
    step([&] { SendToHost(eStatusUpdate, std::string()); });
    step([&] {
      // The count includes the initial 1, so two tasks log "3 Aufgaben"; only a build with no
      // tasks logs the singular.
      std::string message = std::string(kLogSourceBuild) + " '" + msDBVersion(v) + "' abgeschlossen - " + std::to_string(lSum) +
                            " Aufgabe" + (lSum == 1 ? "" : "n");
      SendToHost(eStatusLogEntry, LogRecord{std::string(kLogSourceBuild), std::move(message), std::string(kMarkerOk)});
    });
  } catch (...) {
    mRaiseError("mUpdateBuild (" + std::to_string(b) + ")", "");
  }
}

void CDBUpdate::mCallByName(CAreaUpdater& area, const std::string& method) {
  try {
    std::optional<ErrorArray> vParam;
    // A false result with no error array becomes an internal error naming the area's class.
    // Otherwise the array's number, source, description and inner number are raised again.
    if (!area.CallMethod(method, vParam)) {
      if (!vParam) throw DBUError(kErrInternal, area.ClassName(), method + " meldet einen Fehler ohne Angaben");
      throw DBUError(vParam->number, vParam->source, vParam->description, vParam->innerNumber);
    }
  } catch (const DBUError& e) {
    if (e.Number() == kErrMissingMember) return;  // the area has no work in this build
    mRaiseError("mCallByName (" + method + ")", "");
  } catch (...) {
    mRaiseError("mCallByName (" + method + ")", "");
  }
}

// Reports the version number as the statement when the conversion fails.
std::string CDBUpdate::msDBVersion(std::int32_t version) {
  try {
    return VersionText(version);
  } catch (...) {
    mRaiseError("msDBVersion", std::to_string(version));
  }
}

}  // namespace xemy
