// The value that travels with a host progress event (vParam): empty, a long, a text or a
// log record of three texts (source, message, status marker).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace xemy {

using LogRecord = std::array<std::string, 3>;

// Status markers of a log record.
inline constexpr std::string_view kMarkerOk = "--> OK";
inline constexpr std::string_view kMarkerWarning = "--> WARNUNG";
inline constexpr std::string_view kMarkerInformation = "--> INFORMATION";

// The source of the record that closes each build ("Datenbankupdate '19.02.3' abgeschlossen -
// 12 Aufgaben", marked OK); a host counts the builds done by it.
inline constexpr std::string_view kLogSourceBuild = "Datenbankupdate";

class StatusValue {
 public:
  StatusValue() = default;
  StatusValue(std::int32_t l) : v_(l) {}                // NOLINT: implicit on purpose
  StatusValue(std::string s) : v_(std::move(s)) {}      // NOLINT
  StatusValue(const char* s) : v_(std::string(s)) {}    // NOLINT
  StatusValue(LogRecord r) : v_(std::move(r)) {}        // NOLINT

  bool IsEmpty() const { return std::holds_alternative<std::monostate>(v_); }
  bool IsLong() const { return std::holds_alternative<std::int32_t>(v_); }
  bool IsText() const { return std::holds_alternative<std::string>(v_); }
  bool IsRecord() const { return std::holds_alternative<LogRecord>(v_); }

  std::int32_t Long() const { return std::get<std::int32_t>(v_); }
  const std::string& Text() const { return std::get<std::string>(v_); }
  const LogRecord& Record() const { return std::get<LogRecord>(v_); }

  // An empty value or an empty text: both mean "nothing" to the host (eStatusUpdate).
  bool IsNothing() const { return IsEmpty() || (IsText() && Text().empty()); }

  friend bool operator==(const StatusValue&, const StatusValue&) = default;

 private:
  std::variant<std::monostate, std::int32_t, std::string, LogRecord> v_;
};

}  // namespace xemy
