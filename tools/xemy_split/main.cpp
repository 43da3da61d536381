// xemy_split: splits build scripts the way the module does and prints the statements as JSON
// lines, so that other tools (the T-SQL syntax gate) see exactly what the server would get.
//
//   xemy_split FILE...
//
// Per file: one {"type":"statement","file":F,"n":i,"text":T} line per statement, then
// {"type":"script","file":F,"statements":N,"message":M} with M null when the owner check passed.
// Exit status: 0 all files split; 1 a file failed the owner check; 2 a file could not be read.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "module/sql/codepage.h"
#include "module/sql/script_runner.h"

namespace {

void AppendJsonString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;  // UTF-8 passes through
        }
    }
  }
  out += '"';
}

bool ReadFile(const char* path, std::string& bytes, std::string& error) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) {
    error = std::strerror(errno);
    return false;
  }
  char buffer[1 << 16];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  const bool failed = std::ferror(f) != 0;  // a directory fails here with EISDIR
  if (failed) error = std::strerror(errno);
  std::fclose(f);
  return !failed;
}

void Flush(std::string& out) {
  std::fwrite(out.data(), 1, out.size(), stdout);
  out.clear();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: xemy_split FILE...\n");
    return 2;
  }
  int status = 0;
  std::string out;
  for (int a = 1; a < argc; ++a) {
    const char* path = argv[a];
    std::string bytes, error;
    if (!ReadFile(path, bytes, error)) {
      std::fprintf(stderr, "xemy_split: cannot read %s: %s\n", path, error.c_str());
      status = 2;
      continue;
    }
    std::string text = xemy::Cp1252ToUtf8(bytes);
    bytes.clear();
    bytes.shrink_to_fit();

    xemy::CScriptRunner runner;
    runner.pbSaveStatementsInCollection(true);
    std::string message;
    const bool passed = runner.gbStart(std::move(text), true, message);
    const auto& statements = *runner.poStatementsCollection();

    for (std::size_t i = 0; i < statements.size(); ++i) {
      out += R"({"type":"statement","file":)";
      AppendJsonString(out, path);
      out += R"(,"n":)";
      out += std::to_string(i + 1);
      out += R"(,"text":)";
      AppendJsonString(out, statements[i]);
      out += "}\n";
      if (out.size() > (1u << 20)) Flush(out);
    }
    out += R"({"type":"script","file":)";
    AppendJsonString(out, path);
    out += R"(,"statements":)";
    out += std::to_string(statements.size());
    out += R"(,"message":)";
    if (passed) {
      out += "null";
    } else {
      AppendJsonString(out, message);
      if (status == 0) status = 1;
    }
    out += "}\n";
    Flush(out);
  }
  std::fflush(stdout);
  return status;
}
