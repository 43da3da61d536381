#include "app/fleet/metrics.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/common/own_files.h"

namespace xemy::app {

namespace {

constexpr const char* kLastSuccess = "xemydbu_fleet_last_success_timestamp_seconds";

// A label value as the text format writes it: backslash, quote and line feed escaped.
std::string LabelValue(const std::string& v) {
  std::string out;
  for (const char c : v) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

// Shortest text that reads back as the same number; integers without a fraction.
std::string Number(double v) { return fmt::format("{}", v); }

class Writer {
 public:
  explicit Writer(const FleetMetrics& m) {
    labels_ = fmt::format("command=\"{}\"", LabelValue(m.command));
    if (m.shard) labels_ += fmt::format(",shard=\"{}\"", LabelValue(*m.shard));
  }
  void Family(const char* name, const char* type, const char* help) {
    out_ += fmt::format("# TYPE {} {}\n# HELP {} {}\n", name, type, name, help);
  }
  void Sample(const std::string& name, double value, const std::string& extra = "") {
    out_ += fmt::format("{}{{{}{}}} {}\n", name, labels_, extra.empty() ? "" : "," + extra, Number(value));
  }
  std::string Done() { return out_ + "# EOF\n"; }

 private:
  std::string labels_;
  std::string out_;
};

void Histogram(Writer& w, const std::vector<double>& durations) {
  const char* name = "xemydbu_fleet_database_duration_seconds";
  w.Family(name, "histogram", "How long each database's run took.");
  double sum = 0;
  for (const double d : durations) sum += d;
  for (const double le : DurationBuckets()) {
    std::size_t n = 0;
    for (const double d : durations) n += d <= le ? 1 : 0;
    w.Sample(std::string(name) + "_bucket", static_cast<double>(n), fmt::format("le=\"{}\"", Number(le)));
  }
  w.Sample(std::string(name) + "_bucket", static_cast<double>(durations.size()), "le=\"+Inf\"");
  w.Sample(std::string(name) + "_sum", sum);
  w.Sample(std::string(name) + "_count", static_cast<double>(durations.size()));
}

}  // namespace

const std::vector<double>& DurationBuckets() {
  static const std::vector<double> buckets{1, 5, 15, 30, 60, 120, 300, 600, 1800, 3600};
  return buckets;
}

std::string MetricsText(const FleetMetrics& m, std::optional<double> lastSuccess) {
  Writer w(m);
  w.Family("xemydbu_fleet_databases", "gauge", "Databases of the last run by outcome.");
  for (const auto& [outcome, count] : m.databases)
    w.Sample("xemydbu_fleet_databases", count, fmt::format("outcome=\"{}\"", LabelValue(outcome)));
  w.Family("xemydbu_fleet_run_start_timestamp_seconds", "gauge", "When the last run started (Unix time).");
  w.Sample("xemydbu_fleet_run_start_timestamp_seconds", m.startSeconds);
  w.Family("xemydbu_fleet_run_end_timestamp_seconds", "gauge", "When the last run ended (Unix time).");
  w.Sample("xemydbu_fleet_run_end_timestamp_seconds", m.endSeconds);
  w.Family("xemydbu_fleet_run_duration_seconds", "gauge", "How long the last run took.");
  w.Sample("xemydbu_fleet_run_duration_seconds", m.endSeconds - m.startSeconds);
  w.Family("xemydbu_fleet_run_success", "gauge", "1 when every database of the last run is fine, else 0.");
  w.Sample("xemydbu_fleet_run_success", m.success ? 1 : 0);
  Histogram(w, m.durations);
  const std::optional<double> last = m.success ? std::optional<double>(m.endSeconds) : lastSuccess;
  if (last) {
    w.Family(kLastSuccess, "gauge", "When the last run that left every database fine ended (Unix time).");
    w.Sample(kLastSuccess, *last);
  }
  return w.Done();
}

std::optional<double> LastSuccessIn(const std::string& text) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(std::string(kLastSuccess) + "{", 0) != 0) continue;
    const auto space = line.rfind(' ');
    if (space == std::string::npos) continue;
    char* end = nullptr;
    const double v = std::strtod(line.c_str() + space + 1, &end);
    if (end != line.c_str() + space + 1 && *end == '\0') return v;
  }
  return std::nullopt;
}

namespace {

// The earlier file's text, "" where there is none; ReadFileError where something else stands there.
std::string EarlierFile(const std::string& path) {
  if (const auto problem = WrittenPathProblem(path)) throw ReadFileError(*problem);
  try {
    return ReadRegularFile(path, kMetricsFileLimit);
  } catch (const ReadFileError& e) {
    if (e.Errno() == ENOENT) return "";
    throw;
  }
}

}  // namespace

std::optional<std::string> MetricsPathProblem(const std::string& path) {
  try {
    EarlierFile(path);
    return std::nullopt;
  } catch (const ReadFileError& e) {
    return fmt::format("the metrics file {} cannot be written ({}); whatever stands there is not replaced. Give a "
                       "path where nothing is, or a metrics file this program wrote.",
                       path, e.what());
  }
}

void WriteMetricsFile(const std::string& path, const FleetMetrics& m) {
  // The earlier file keeps the last success across failed runs. Whatever else stands at the
  // path (a link, a device, a FIFO, a file larger than any metrics) is left alone.
  std::optional<double> lastSuccess;
  try {
    lastSuccess = LastSuccessIn(EarlierFile(path));
  } catch (const ReadFileError& e) {
    throw std::runtime_error(
        fmt::format("the metrics file {} could not be written ({}); whatever stands there is not replaced.", path,
                    e.what()));
  }
  const std::string text = MetricsText(m, lastSuccess);
  const std::filesystem::path target(path);
  // The collector reads every *.prom file of its folder: the new file must not end in .prom.
  const std::string temp = (target.parent_path() / ("." + target.filename().string() +
                                                    fmt::format(".{}.tmp", ::getpid())))
                               .string();
  const auto fail = [&](const char* what) {
    const std::string why = std::strerror(errno);
    ::unlink(temp.c_str());
    throw std::runtime_error(fmt::format("the metrics file {} could not be written ({}: {}).", path, what, why));
  };
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) fail("create");
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok) fail("write");
  if (::rename(temp.c_str(), path.c_str()) != 0) fail("rename");
}

}  // namespace xemy::app
