// The one failure type: number, source chain and description travel together up to the host.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace xemy {

// Numbers that callers compare against.
inline constexpr std::int32_t kErrMissingMember = 438;          // object lacks the member
inline constexpr std::int32_t kErrResourceNotFound = 326;       // no carried script of that name
inline constexpr std::int32_t kErrTypeMismatch = 13;            // a text that is no number
inline constexpr std::int32_t kErrSubscriptOutOfRange = 9;
inline constexpr std::int32_t kErrObjectMissing = 91;           // object variable not set
inline constexpr std::int32_t kErrInternal = 5;                 // any other fault of our own
inline constexpr std::int32_t kErrOverflow = 6;                 // a number beyond the Long range
inline constexpr std::int32_t kErrOutOfMemory = 7;
inline constexpr std::int32_t kErrEmptyCommand = -2147217908;   // 0x80040E0C: no command text
inline constexpr std::int32_t kErrSqlScript = 50001;            // a script statement failed
inline constexpr std::int32_t kErrTableExists = 50016;
inline constexpr std::int32_t kErrColumnExists = 50500;
inline constexpr std::int32_t kErrObjectMissingInDb = 50502;    // column or table needed is missing
inline constexpr std::int32_t kErrDropMissing = 50503;          // index or relation to drop is missing
inline constexpr std::int32_t kErrCreateExists = 50504;         // index, key or relation exists
inline constexpr std::int32_t kErrDeadlockVictim = 1205;        // the server's own number, kept
inline constexpr std::int32_t kErrTrialTransactionLost = 50505;  // the trial's transaction is gone
inline constexpr std::int32_t kErrUnitTransactionLost = 50506;   // a unit's transaction broke
inline constexpr std::int32_t kErrConnectionLost = 50507;        // the session's connection broke
inline constexpr std::int32_t kErrLockWaitExceeded = 50510;     // cancelled after --lock-wait
inline constexpr std::int32_t kErrServerNotAnswering = 50511;   // given up after --server-timeout
inline constexpr std::int32_t kErrInterrupted = 50512;          // stopped by the administrator (a signal)

class DBUError : public std::exception {
 public:
  DBUError(std::int32_t number, std::string source, std::string description)
      : number_(number), source_(std::move(source)), description_(std::move(description)) {}

  std::int32_t Number() const noexcept { return number_; }
  const std::string& Source() const noexcept { return source_; }
  const std::string& Description() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  void SetSource(std::string s) { source_ = std::move(s); }
  void SetDescription(std::string d) { description_ = std::move(d); }

 private:
  std::int32_t number_;
  std::string source_;
  std::string description_;
};

// A call through an object that is not set.
inline DBUError ObjectMissingError(std::string source) {
  return DBUError(kErrObjectMissing, std::move(source), "Objektvariable oder With-Blockvariable nicht festgelegt");
}

inline DBUError OverflowError(std::string source, std::string description = "Überlauf") {
  return DBUError(kErrOverflow, std::move(source), std::move(description));
}

}  // namespace xemy
