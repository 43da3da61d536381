// Writes every generated statement as one JSON line {"type":"statement",...} for the T-SQL
// syntax gate; with --plain, as readable text.
#include <cstdio>
#include <cstring>
#include <string>

#include "generated_cases.h"

namespace {
std::string Json(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}
}  // namespace

int main(int argc, char** argv) {
  // Any other first argument, or none, selects JSON lines.
  const bool plain = argc > 1 && std::strcmp(argv[1], "--plain") == 0;
  // n is the 1-based statement number. It is counted in both modes but printed only in JSON.
  int n = 0;
  for (const auto& c : xemy::odbc_test::GeneratedCases()) {
    ++n;
    if (plain)
      std::printf("-- %s\n%s\n", c.name.c_str(), c.sql.c_str());
    else
      std::printf("{\"type\":\"statement\",\"file\":\"odbc-generated\",\"n\":%d,\"text\":%s}\n", n, Json(c.sql).c_str());
  }
  return 0;
}
