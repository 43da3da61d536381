// What every area updater shares: connection to the update server and its own helper
// library object, the relay of their events, the by-name build members, the running of a
// build's task list with one progress step per task, and the hand-back of a task failure.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/dbu_error.h"
#include "host/error_chain.h"
#include "host/host_callback.h"
#include "host/publics.h"
#include "host/update_server.h"

namespace xemy {

// Phase captions put in front of every task's status text.
inline constexpr std::string_view kCaptionCreateTables = "Erstelle Tabellen - ";
inline constexpr std::string_view kCaptionUpdateTables = "Aktualisiere Tabellen - ";
inline constexpr std::string_view kCaptionUpdateData = "Aktualisiere Daten - ";

// The id after the highest one. A used-up id range fails like an overflow instead of
// wrapping round to a negative id.
std::int32_t NextId(std::int32_t maxId);

// What gbUpdateBuild<n> hands back on failure: number, source, description, and the number of
// a failure it wraps, so that re-raising it loses nothing.
struct ErrorArray {
  std::int32_t number = 0;
  std::string source;
  std::string description;
  std::optional<std::int32_t> innerNumber = std::nullopt;
  friend bool operator==(const ErrorArray&, const ErrorArray&) = default;
};

// A task that adds columns unless its check columns exist, fed with data.
struct ColumnTask {
  enum class Order {
    kReportThenCheck,  // status text, then the existence check (the usual shape)
    kCheckThenReport,  // check first: a task that finds its columns reports nothing
  };
  std::string name;                       // the task's name in the error source
  std::string table;
  std::vector<std::string> checkColumns;  // all of them must exist to skip; each is asked
  std::vector<DBUField> columns;
  std::vector<std::int32_t> tolerated;    // server numbers that end the task quietly
  Order order = Order::kReportThenCheck;
  bool tolerateEverything = false;        // after the status text, every failure is ignored
};

// A catalogue row inserted through the helper library unless a query finds it.
struct GuardedInsert {
  std::string name;          // the task's name in the error source
  std::string statusObject;  // the object named in the status text
  std::string checkSql;      // gbRecordExists: a row means the insert is done already
  std::string table;
  RecordData record;
  // The statement text a failure of the insert carries: the check query, or the empty text.
  bool insertFailureCarriesCheck = false;
};

// One column of a catalogue row and its SQL literal, as the record tables list them.
struct ColumnValue {
  std::string column;
  std::string value;
};
// The row of a record table, columns in table order.
RecordData RecordOf(const std::vector<ColumnValue>& row);

// What a column of a new document template holds: its literal, or a value found out while
// the task runs.
enum class TemplateValue { kLiteral, kNewId, kPropString, kPermanentRegister, kYearlyRegister };
struct TemplateColumn {
  std::string column;
  std::string value;  // the literal, for kLiteral
  TemplateValue kind = TemplateValue::kLiteral;
};

// Rows that tie the new template to keys of another table, one statement per key:
// INSERT INTO table (keyColumn, templateColumn) VALUES (key, new template id).
struct TemplateAssignments {
  std::string table;
  std::string keyColumn;
  std::string templateColumn;
  std::vector<std::int64_t> keys;
};

// A document template inserted unless its check finds it. Only a new template gets the
// register-tree row (unless that exists already) and the assignments.
struct TemplateInsert {
  // Where a parent register of the template comes from: none (NULL), or the register tree
  // (glGetRegisterId of registerId: kind 1 the permanent file, kind 2 the yearly file).
  enum class Register { kNull, kFromTree };
  // When the new template id is fetched, relative to the property document.
  enum class NewId { kAfterPropString, kBeforePropString };

  std::string name;  // the task's name in the error source
  std::string checkSql;
  std::string registerTreeCheckSql;
  std::int32_t appId = 0;       // the register-tree row's application and key
  std::int32_t dokvKey = 0;
  std::int32_t registerId = 0;  // parent register: glGetRegisterId and gsBuildPropString
  Register permanentRegister = Register::kFromTree;
  Register yearlyRegister = Register::kFromTree;
  NewId newId = NewId::kAfterPropString;
  PropRows properties;
  std::vector<TemplateColumn> row;  // the Dokumentvorlagen row
  std::vector<TemplateAssignments> assignments;
  // The statement text a failure of the register-tree check carries: that query, or the
  // empty text.
  bool treeCheckFailureCarriesCheck = false;
};

class CAreaUpdater {
 public:
  using Property = std::function<std::int32_t()>;
  using Method = std::function<bool(std::optional<ErrorArray>& vParam)>;

  explicit CAreaUpdater(std::string className);
  virtual ~CAreaUpdater();
  CAreaUpdater(const CAreaUpdater&) = delete;
  CAreaUpdater& operator=(const CAreaUpdater&) = delete;

  const std::string& ClassName() const { return class_name_; }
  bool IsConstructed() const { return constructed_; }
  bool IsConnected() const { return dbu_ != nullptr; }

  // Connects to the server (subscribing to its events) and creates the own helper library
  // object; a second call changes nothing.
  void fConstructor(IUpdateServer& oDBU);
  // Lets go of the server (no more relayed events) and of the helper library object.
  void fDestructor();

  // Where evSetStatusbar goes (the entry object's handler for this area).
  void SetStatusSink(IStatusSink* sink) { sink_ = sink; }

  // By-name members: a name the area does not have fails with 438.
  std::int32_t ReadProperty(const std::string& name);
  bool CallMethod(const std::string& name, std::optional<ErrorArray>& vParam);
  bool HasProperty(const std::string& name) const { return properties_.count(name) != 0; }
  bool HasMethod(const std::string& name) const { return methods_.count(name) != 0; }

  const std::string& msStatusPrefix() const { return status_prefix_; }

 protected:
  // One entry of a build's task list: a phase caption to set, or a task to run.
  struct Step {
    std::string caption;
    std::function<void()> task;
  };
  static Step Caption(std::string_view text) { return Step{std::string(text), {}}; }
  static Step Task(std::function<void()> fn) { return Step{{}, std::move(fn)}; }

  // Registers plTasksBuild<n> (the number of tasks in the list) and gbUpdateBuild<n>.
  void AddBuild(int n, std::vector<Step> steps);
  void AddProperty(std::string name, Property p) { properties_[std::move(name)] = std::move(p); }
  void AddMethod(std::string name, Method m) { methods_[std::move(name)] = std::move(m); }

  // Marks the area's tasks as running for its lifetime: only then does the area relay the
  // server's events.
  class Running {
   public:
    explicit Running(CAreaUpdater& area) : area_(area), was_(area.running_) { area_.running_ = true; }
    ~Running() { area_.running_ = was_; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

   private:
    CAreaUpdater& area_;
    bool was_;
  };

  // Hooks for areas that own more than the frame (the SQL area's runner).
  virtual void OnConnected() {}
  virtual void OnDisconnected() {}

  // --- for the tasks ---
  void SetStatusPrefix(std::string_view caption) { status_prefix_ = caption; }
  // The detail line: phase caption followed by the object the task works on.
  void ReportStatus(std::string_view object);
  void RaiseStatus(std::int32_t eEvent, const StatusValue& vParam);
  void mWriteLogFile(std::string_view source, std::string_view message, std::string_view marker);

  // Passes the failure in flight on with this area's source line (call inside catch).
  [[noreturn]] void mRaiseError(std::string_view procedure, std::string_view statement) const;

  // Runs f; any failure leaves through mRaiseError(procedure, current value of statement).
  template <class F>
  void Guard(std::string_view procedure, const std::string& statement, F&& f) {
    try {
      f();
    } catch (...) {
      mRaiseError(procedure, statement);
    }
  }

  // Runs f; a DBUError with one of the numbers is swallowed. True when f completed.
  template <class F>
  static bool Tolerating(std::initializer_list<std::int32_t> numbers, F&& f) {
    return Tolerating(std::vector<std::int32_t>(numbers), std::forward<F>(f));
  }
  template <class F>
  static bool Tolerating(const std::vector<std::int32_t>& numbers, F&& f) {
    try {
      f();
      return true;
    } catch (const DBUError& e) {
      for (auto n : numbers)
        if (n == e.Number()) return false;
      throw;
    }
  }

  // The shared task shapes.
  void RunColumnTask(const ColumnTask& task);
  void RunGuardedInsert(const GuardedInsert& task);
  void RunTemplateInsert(const TemplateInsert& task);

  IUpdateServer& DBU();        // fails with 91 when not connected
  IDBUPublics& Publics();      // likewise

 private:
  bool RunBuild(const std::vector<Step>& steps, std::optional<ErrorArray>& vParam);

  class ServerRelay;
  class PublicsRelay;

  std::string class_name_;
  bool constructed_ = false;
  bool running_ = false;
  IUpdateServer* dbu_ = nullptr;
  std::unique_ptr<IDBUPublics> publics_;
  std::string status_prefix_;
  IStatusSink* sink_ = nullptr;
  std::unique_ptr<ServerRelay> server_relay_;
  std::unique_ptr<PublicsRelay> publics_relay_;
  std::map<std::string, Property, std::less<>> properties_;
  std::map<std::string, Method, std::less<>> methods_;
};

// Value conversions the tasks need.
// Like VB's Val: the leading number of the text, 0 when there is none ("" reads as 0).
std::int64_t ValOf(std::string_view text);
// Like CLng: the whole text must be a number (rounded to a whole one), else failure 13.
std::int32_t CLngOf(std::string_view text);

}  // namespace xemy
