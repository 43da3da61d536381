/*
 * Turns the exception being handled into a DBUError and throws it again with one more source line
 * "<module>.<class>.<procedure>" and, when given, the statement added to the description.
 * CurrentError maps exceptions of other types to numbered errors, and both raise forms build on
 * it; the shared form also puts the version stamp before the source once. Number and inner number
 * pass through unchanged.
 */
#include "host/error_chain.h"

#include <cstdio>
#include <new>

namespace xemy {
namespace {

// A function-local static, so the name is set up on first use, whatever the order of static
// initialisation.
std::string& ModuleNameStorage() {
  static std::string name = "XemyDBU1902";
  return name;
}

#ifndef XEMY_VERSION_MAJOR
#define XEMY_VERSION_MAJOR 0
#define XEMY_VERSION_MINOR 0
#define XEMY_VERSION_PATCH 0
#endif

std::string SourceLine(std::string_view sClass, std::string_view sProcedure) {
  std::string line = ModuleName();
  line += '.';
  line += sClass;
  line += '.';
  line += sProcedure;
  return line;
}

void AppendLine(std::string& source, const std::string& line) {
  source += kCrLf;
  source += line;
}

}  // namespace

const std::string& ModuleName() { return ModuleNameStorage(); }
void SetModuleName(std::string name) { ModuleNameStorage() = std::move(name); }

DBUError CurrentError() {
  try {
    // Rethrows the active exception to sort it by type; with none active this calls
    // std::terminate.
    throw;
  } catch (const DBUError& e) {
    return e;
  } catch (const std::bad_alloc&) {
    return DBUError(kErrOutOfMemory, ModuleName(), "Nicht genügend Speicher");
  } catch (const std::exception& e) {
    return DBUError(kErrInternal, ModuleName(), e.what());
  } catch (...) {
    return DBUError(kErrInternal, ModuleName(), "Unbekannter Fehler");
  }
}

void RaiseWithSourceLine(std::string_view sClass, std::string_view sProcedure, std::string_view sStatement) {
  DBUError e = CurrentError();
  std::string description = e.Description();
  if (!sStatement.empty()) {
    description += kCrLf;
    description += sStatement;
  }
  std::string source = e.Source();
  AppendLine(source, SourceLine(sClass, sProcedure));
  throw DBUError(e.Number(), std::move(source), std::move(description), e.InnerNumber());
}

std::string VersionStamp() {
  char buf[32];
  // Each part is taken modulo 10000 and zero-padded, so non-negative parts fill twelve characters
  // and the bar lands at index 12.
  std::snprintf(buf, sizeof buf, "%04d%04d%04d", XEMY_VERSION_MAJOR % 10000, XEMY_VERSION_MINOR % 10000,
                XEMY_VERSION_PATCH % 10000);
  return std::string(buf) + "|" + ModuleName() + "|";
}

bool IsStamped(std::string_view source) {
  const auto bar = source.find('|');
  return bar == 12;  // the 13th character
}

void BS_gRaiseError(std::string_view sProcedure, std::string_view sClass, std::string_view sStatement) {
  DBUError e = CurrentError();
  std::string source = e.Source();
  // Stamped only once, so nested raises do not repeat the stamp.
  if (!IsStamped(source)) source = VersionStamp() + source;
  AppendLine(source, SourceLine(sClass, sProcedure));
  std::string description = e.Description();
  if (!sStatement.empty()) {
    description += kCrLf;
    description += kCrLf;
    description += sStatement;
  }
  throw DBUError(e.Number(), std::move(source), std::move(description), e.InnerNumber());
}

}  // namespace xemy
