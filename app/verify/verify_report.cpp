// How a verify shows what it found: plain lines grouped by build, or JSON lines.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "app/common/exit_status.h"
#include "app/common/text_lines.h"
#include "app/protocol/line_protocol.h"
#include "app/verify/verify.h"

namespace xemy::app {

namespace {

struct Counts {
  std::size_t missing = 0, different = 0, unknown = 0;
};

Counts CountsOf(const VerifyOutcome& v) {
  Counts c;
  for (const auto& f : v.findings) {
    if (f.kind == Finding::Kind::kMissing) ++c.missing;
    if (f.kind == Finding::Kind::kDifferent) ++c.different;
    if (f.kind == Finding::Kind::kUnknown) ++c.unknown;
  }
  return c;
}

std::string Verdict(const VerifyOutcome& v) {
  const Counts c = CountsOf(v);
  if (v.failure)
    return fmt::format("could not verify everything: {} ({} findings up to there)", *v.failure, v.findings.size());
  if (v.findings.empty())
    return fmt::format("clean: the database holds everything the release puts in place up to {} ({} writes of the "
                       "builds judged)",
                       v.version, v.writes);
  return fmt::format("drift: {} findings ({} missing, {} different, {} unknown). 'xemydbu repair --trial' shows "
                     "whether a repair puts them back; 'xemydbu repair' does.",
                     v.findings.size(), c.missing, c.different, c.unknown);
}

// A value as one plain line: the database's bytes never reach the terminal or the log raw; its
// line ends show as \n, other control characters as spaces.
std::string OneLine(const std::string& text) {
  std::string out;
  bool first = true;
  for (const auto& l : PlainLines(text)) {
    if (!first) out += "\\n";
    first = false;
    out += l;
  }
  return out;
}

}  // namespace

int VerifyExit(const VerifyOutcome& v) {
  if (v.interrupted) return *v.interrupted;
  if (v.failure) return kExitUsage;
  return v.findings.empty() ? kExitOk : kExitFailed;
}

std::vector<std::string> VerifyLines(const VerifyOutcome& v, bool verdict) {
  std::vector<std::string> out;
  std::string build = "\n";  // no build is named so
  for (const auto& f : v.findings) {
    if (f.build != build) {
      build = f.build;
      out.push_back(build.empty() ? std::string("before the first build") : "build " + build);
    }
    out.push_back(fmt::format("  {:<9} {}", KindName(f.kind), OneLine(f.object)));
    out.push_back(fmt::format("            expected: {}", OneLine(f.expected)));
    out.push_back(fmt::format("            found:    {}", OneLine(f.found)));
    if (!f.task.empty() || !f.statement.empty())
      out.push_back(
          fmt::format("            by:       {}{}{}", OneLine(f.task), f.task.empty() ? "" : ": ", OneLine(f.statement)));
  }
  if (!v.notJudged.empty()) {
    out.push_back("not judged, the office's rows once converted:");
    for (const auto& n : v.notJudged) out.push_back("  " + n);
  }
  if (verdict) out.push_back(Verdict(v));
  return out;
}

std::vector<std::string> VerifyJsonLines(const VerifyOutcome& v, bool verdict) {
  namespace field = line::field;
  using Json = nlohmann::ordered_json;
  std::vector<std::string> out;
  for (const auto& f : v.findings) {
    Json j;
    j[line::kType] = line::type::kFinding;
    j[field::kBuild] = f.build;
    j[field::kTask] = f.task;
    j[field::kStatement] = f.statement;
    j[field::kObject] = f.object;
    j[field::kExpected] = f.expected;
    j[field::kFound] = f.found;
    j[field::kKind] = KindName(f.kind);
    out.push_back(line::Text(j));
  }
  if (!verdict) return out;
  const Counts c = CountsOf(v);
  Json r;
  r[line::kType] = line::type::kResult;
  r[field::kOk] = !v.failure.has_value();
  r[field::kClean] = !v.failure && v.findings.empty();
  r[field::kVersion] = v.version;
  r[field::kFindings] = v.findings.size();
  r[field::kMissing] = c.missing;
  r[field::kDifferent] = c.different;
  r[field::kUnknown] = c.unknown;
  r[field::kNotJudged] = v.notJudged;
  if (v.interrupted) r[field::kInterrupted] = true;
  r[field::kExit] = VerifyExit(v);
  if (v.failure) r[field::kError] = *v.failure;
  out.push_back(line::Text(r));
  return out;
}

}  // namespace xemy::app
