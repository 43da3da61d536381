// The one failure type: number, source chain and description travel together up to the host.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "host/error_numbers.h"

namespace xemy {

class DBUError : public std::exception {
 public:
  DBUError(std::int32_t number, std::string source, std::string description,
           std::optional<std::int32_t> innerNumber = std::nullopt)
      : number_(number),
        innerNumber_(innerNumber),
        source_(std::move(source)),
        description_(std::move(description)) {}

  std::int32_t Number() const noexcept { return number_; }
  // The number of the failure this one wraps (a script statement's inside 50001): callers
  // read it here, never out of the description.
  std::optional<std::int32_t> InnerNumber() const noexcept { return innerNumber_; }
  const std::string& Source() const noexcept { return source_; }
  const std::string& Description() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  void SetSource(std::string s) { source_ = std::move(s); }
  void SetDescription(std::string d) { description_ = std::move(d); }

 private:
  std::int32_t number_;
  std::optional<std::int32_t> innerNumber_;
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
