// Passing a failure on: every procedure that lets a failure through appends one source line
// "<module>.<class>.<procedure>" and, where it has one, the statement in hand.
// All functions here must be called while an exception is being handled (inside catch).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/dbu_error.h"

namespace xemy {

inline constexpr std::string_view kCrLf = "\r\n";

// The module name that source lines carry; the driver sets it from the module's file name.
const std::string& ModuleName();
void SetModuleName(std::string name);

// The exception in flight as a DBUError; faults of other kinds get a number of their own.
DBUError CurrentError();

// The area and entry object form (mRaiseError): statement after one CR LF.
[[noreturn]] void RaiseWithSourceLine(std::string_view sClass, std::string_view sProcedure,
                                      std::string_view sStatement);

// The shared form (BS_gRaiseError): stamps the source once, statement after two CR LF.
[[noreturn]] void BS_gRaiseError(std::string_view sProcedure, std::string_view sClass,
                                 std::string_view sStatement);

// "001900020021|XemyDBU1902|": version as three four-digit numbers, then the module name.
std::string VersionStamp();
// A source is stamped when its first "|" is its 13th character.
bool IsStamped(std::string_view source);

}  // namespace xemy
