// libFuzzer target for CScriptRunner and ScriptStreamSplitter. The first input byte picks how
// the rest is read (Windows-1252 bytes converted like carried scripts, or raw bytes that may be
// invalid UTF-8); the runner's result is compared with a plain line-by-line model of the
// splitting rules and checked for invariants that must hold for any text, and the same bytes
// split in pieces of sizes taken from the input must give the runner's result on the whole.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "host/dbu_error.h"
#include "host/update_server_base.h"
#include "module/sql/codepage.h"
#include "module/sql/script_runner.h"

namespace {

using xemy::CScriptRunner;
using xemy::DBUError;

// Aborts rather than asserts, so checks run regardless of NDEBUG; the do-while(0) keeps it one
// statement for the if/else further down.
#define CHECK(cond)                                                        \
  do {                                                                     \
    if (!(cond)) {                                                         \
      std::fprintf(stderr, "invariant failed: %s (line %d)\n", #cond, __LINE__); \
      std::abort();                                                        \
    }                                                                      \
  } while (0)

// Server for the script runs: gExecute records each statement and can throw on one chosen call,
// while every other member aborts, so the runner reaching any of them crashes the fuzzer.
class CountingServer : public xemy::UpdateServerBase {
 public:
  std::vector<std::string> executed;
  // Compared with the count recorded so far: 2 makes the third call throw, SIZE_MAX makes none
  // throw.
  std::size_t failAt = SIZE_MAX;  // index of the gExecute call that fails
  std::int32_t failNumber = 0;

  void gExecute(const std::string& s) override {
    // The failing statement is recorded before the throw, so a raised run records one more
    // statement than it collects.
    if (executed.size() == failAt) {
      executed.push_back(s);
      throw DBUError(failNumber, "fuzz", "failed");
    }
    executed.push_back(s);
  }
  void gCreateDbTable(const std::string&, const std::string&, const std::vector<xemy::DBUField>&) override { std::abort(); }
  void gAddColumns(const std::string&, const std::vector<xemy::DBUField>&) override { std::abort(); }
  void gCreateIndex(const std::string&, const std::vector<xemy::DBUIndexField>&, std::int32_t) override { std::abort(); }
  void gDropIndex(const std::string&, const std::vector<xemy::DBUIndexField>&, std::int32_t) override { std::abort(); }
  void gCreateForeignKey(const std::string&, const std::string&, const std::string&, const std::string&,
                         std::int32_t) override { std::abort(); }
  void gDropForeignKey(const std::string&, const std::string&, const std::string&, const std::string&) override {
    std::abort();
  }
  bool gbRecordExists(const std::string&) override { std::abort(); }
  std::string gvGetValue(const std::string&) override { std::abort(); }
  xemy::RowSet gvGetRows(const std::string&) override { std::abort(); }
  bool gbColumnExists(const std::string&, const std::string&) override { std::abort(); }
  std::int32_t glGetMaxId(const std::string&, const std::string&) override { std::abort(); }
  void gRefreshTable(const std::string&) override { std::abort(); }
  void gSetColumnSize(const std::string&, const std::string&, std::int32_t) override { std::abort(); }
  void gSetDBVersion(const std::string&, const std::string&) override { std::abort(); }
  std::string gsGetDBVersion(const std::string&) override { std::abort(); }
};

// ---- A deliberately naive model: whole-string copies, a held line, every step in order ----

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

std::string TrimSp(const std::string& s) {
  std::size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  std::size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

// Splits on CR LF pairs only, so a lone CR or LF stays in its line; empty text gives no lines, and
// a trailing CR LF gives a final empty line.
std::vector<std::string> SplitCrLf(const std::string& s) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = s.find("\r\n", start);
    if (at == std::string::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, at - start));
    start = at + 2;
  }
}

// Each tab and each byte pair C2 A0 becomes one space; a lone C2 stays as it is.
std::string ModelNormalise(std::string s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\t') out += ' ';
    else if (s[i] == '\xC2' && i + 1 < s.size() && s[i + 1] == '\xA0') { out += ' '; ++i; }
    else out += s[i];
  }
  return out;
}

// GO after trimming, in any case, alone or followed by something other than a letter or
// underscore: "GO;" and "GO 2" count, "GOTO" and "GO_1" do not.
bool ModelIsGo(const std::string& line) {
  const std::string u = Upper(TrimSp(line));
  if (u.rfind("GO", 0) != 0) return false;
  if (u == "GO") return true;
  const char c = u[2];
  return !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_');
}

bool ModelOpens(const std::string& line) {
  std::size_t p = line.find("/*");
  if (p == std::string::npos) return false;
  std::size_t d = line.find("--");
  if (d != std::string::npos && d < p) return false;
  return line.find("*/", p) == std::string::npos;
}

// The kind is the second piece of the untrimmed line split on single spaces: "CREATE VIEW v"
// fails, "CREATE VIEW dbo.v" passes, and so does "  CREATE VIEW v", whose second piece is empty.
bool ModelOwnerOk(const std::string& line) {
  if (Upper(TrimSp(line)).substr(0, 7) != "CREATE ") return true;
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t sp = line.find(' ', start);
    pieces.push_back(line.substr(start, sp == std::string::npos ? std::string::npos : sp - start));
    if (sp == std::string::npos) break;
    start = sp + 1;
  }
  const std::string kind = pieces.size() > 1 ? Upper(pieces[1]) : "";
  if (kind != "PROCEDURE" && kind != "FUNCTION" && kind != "VIEW" && kind != "TRIGGER") return true;
  return Upper(line).find("DBO") != std::string::npos;
}

struct ModelResult {
  std::vector<std::string> statements;
  std::string failedLine;
  bool failed = false;
};

// Each line is held one step and joins the statement, with CR LF, only when the next line arrives;
// a GO line ends the statement and is dropped, blank lines are skipped, and the text's last line
// joins without CR LF. Example: a, GO, b gives "a\r\n" and "b".
ModelResult Model(const std::string& text) {
  ModelResult r;
  const std::vector<std::string> lines = SplitCrLf(text);
  std::string held, statement;
  bool inComment = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool last = i + 1 == lines.size();
    if (!held.empty()) statement += held + "\r\n";
    std::string line = ModelNormalise(lines[i]);
    if (TrimSp(line).rfind("--", 0) == 0) line = "";
    if (inComment) {
      if (line.find("*/") != std::string::npos) inComment = false;
      line = "";
    } else {
      // Checked only outside block comments; the first failure ends the model, keeping the
      // statements gathered so far.
      if (!ModelOwnerOk(line)) {
        r.failed = true;
        r.failedLine = line;
        return r;
      }
      if (ModelOpens(line)) {
        line = "";
        inComment = true;
      }
    }
    held = line;
    if (!ModelIsGo(line) && !last) continue;
    if (last && !ModelIsGo(line)) statement += line;
    held.clear();
    if (statement.empty()) continue;
    r.statements.push_back(statement);
    statement.clear();
  }
  return r;
}

class Collect : public xemy::StatementSink {
 public:
  std::vector<std::string> got;
  void Statement(std::string_view text) override { got.emplace_back(text); }
};

// The bytes in pieces whose sizes come from `seed`: all of one size, or each of its own; some
// pieces go through Add(), others are written into the splitter's room.
void CheckInPieces(std::string_view bytes, xemy::ScriptEncoding encoding, std::uint32_t seed, bool toSink,
                   const std::vector<std::string>& statements, bool whole, const std::string& message) {
  Collect sink;
  xemy::ScriptStreamSplitter splitter(encoding, toSink ? &sink : nullptr);
  // Bit 0 picks varying sizes of 1 to 40 or one fixed size of 1 to 97; seed 0 gives one byte at a
  // time.
  const bool varying = seed & 1;
  const std::size_t fixed = 1 + (seed >> 1) % 97;
  std::uint32_t state = seed | 1;
  bool stopped = false;
  for (std::size_t at = 0; at < bytes.size();) {
    // Linear congruential step; bits 16 and up give the size, bit 8 the way the piece goes in.
    state = state * 1103515245u + 12345u;
    const std::size_t size = varying ? 1 + (state >> 16) % 40 : fixed;
    const std::string_view piece = bytes.substr(at, size);
    bool going;
    if ((state >> 8) & 1) {
      going = splitter.Add(piece);
    } else {
      // Room is asked for the full size even when the last piece is shorter; Added reports only
      // the bytes written.
      piece.copy(splitter.Room(size), piece.size());
      going = splitter.Added(piece.size());
    }
    // Once the splitter refuses to go on, it must refuse every later piece.
    if (stopped) CHECK(!going);
    stopped = !going;
    at += piece.size();
  }
  CHECK(splitter.Finish() == whole);
  CHECK(splitter.Stopped() == !whole);
  CHECK(splitter.Statements() == statements.size());
  if (toSink) CHECK(sink.got == statements);
  CHECK(splitter.Message() == (whole ? std::string() : message));
}

}  // namespace

// Mode byte bits: 1 keeps the rest as raw bytes instead of converting it from Windows-1252, 2
// gives the check-only run a server, 4 arms a failure at gExecute call (mode >> 4) % 4, and 8 and
// 16 choose failure numbers.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string text = (mode & 1) ? std::string(bytes) : xemy::Cp1252ToUtf8(bytes);

  // Check-only collect mode: nothing executed, result equals the model.
  CountingServer server;
  CScriptRunner runner;
  // With bit 2 a server is set, so the empty record shows that check-only mode executes nothing.
  runner.poDBU((mode & 2) ? &server : nullptr);
  runner.pbSaveStatementsInCollection(true);
  // Preset so a successful run can be seen to leave it untouched.
  std::string message = "unchanged";
  const bool whole = runner.gbStart(text, true, message);  // a copy: the model reads text later
  CHECK(server.executed.empty());
  const auto* coll = runner.poStatementsCollection();
  CHECK(coll != nullptr);

  const ModelResult m = Model(text);
  CHECK(*coll == m.statements);
  CHECK(whole == !m.failed);
  if (m.failed)
    CHECK(message == "In der Zeile \r\n" + m.failedLine + "\r\nfehlt die DBO-Angabe!\r\n");
  else
    CHECK(message == "unchanged");

  for (const std::string_view s : *coll) {
    CHECK(!s.empty());
    std::vector<std::string> lines = SplitCrLf(std::string(s));
    if (!lines.empty() && lines.back().empty()) lines.pop_back();  // after the final CR LF
    for (const std::string& l : lines) {
      CHECK(!l.empty());
      CHECK(!ModelIsGo(l));
    }
  }
  // Coarse bound: each statement takes at least one non-empty line of the text, so at least one
  // byte.
  CHECK(coll->size() <= text.size());

  // In pieces: the same statements and message, in the input's own encoding, cut anywhere.
  const auto encoding = (mode & 1) ? xemy::ScriptEncoding::kUtf8 : xemy::ScriptEncoding::kCp1252;
  // FNV-1a of the bytes: the cuts follow from the input, so a crash replays with the same cuts.
  std::uint32_t seed = 2166136261u;
  for (const char ch : bytes) seed = (seed ^ static_cast<unsigned char>(ch)) * 16777619u;
  CheckInPieces(bytes, encoding, 0, true, m.statements, whole, message);  // one byte at a time
  CheckInPieces(bytes, encoding, seed ^ mode, true, m.statements, whole, message);
  CheckInPieces(bytes, encoding, seed + mode, false, m.statements, whole, message);

  // Executing mode runs exactly what check-only collected, stopping at a failure.
  CountingServer exec;
  if (mode & 4) {
    // Example: mode 0x24 makes the third gExecute call fail with 208; without bit 4 nothing fails.
    exec.failAt = (mode >> 4) % 4;
    exec.failNumber = (mode & 8) ? xemy::kErrEmptyCommand : 208;
  }
  CScriptRunner runner2;
  runner2.poDBU(&exec);
  runner2.pbSaveStatementsInCollection(true);
  std::string message2;
  bool raised = false;
  try {
    runner2.gbStart(text, false, message2);
  } catch (const DBUError& e) {
    raised = true;
    CHECK(e.Number() == exec.failNumber);
    CHECK(e.Source().find("CScriptRunner.gbStart") != std::string::npos);
  }
  // Raised only if the script has more than failAt statements, so that the failing call is
  // reached.
  CHECK(raised == (exec.failAt < m.statements.size()));
  const std::size_t ran = raised ? exec.failAt : m.statements.size();
  // The failing statement is not collected; the ones before it are.
  CHECK(runner2.poStatementsCollection()->size() == ran);
  CHECK(exec.executed.size() == (raised ? ran + 1 : ran));
  for (std::size_t i = 0; i < exec.executed.size(); ++i) CHECK(exec.executed[i] == m.statements[i]);

  // Single statements: never raise; beyond the count is false without message.
  CountingServer single;
  if (mode & 8) {
    single.failAt = 0;
    single.failNumber = (mode & 16) ? 1205 : xemy::kErrEmptyCommand;
  }
  runner.poDBU(&single);
  const auto count = static_cast<std::int32_t>(coll->size());
  const std::vector<std::string> before = coll->ToVector();
  // From -1 to count + 1, capped at 4: count 2 gives -1, 0, 1, 2, 3, reaching both out-of-range
  // ends.
  for (std::int32_t i = -1; i <= count + 1 && i <= 4; ++i) {
    std::string msg = "stale";
    const bool ok = runner.gbStartSingleScriptFromCollection(i, msg);
    // Positions start at 1: 0 and -1 fail with a message, positions past the end fail silently.
    if (i > count) CHECK(!ok && msg.empty());
    if (i < 1) CHECK(!ok && !msg.empty());
    if (ok) CHECK(msg.empty() || msg.rfind("Fehler: ", 0) == 0);
  }
  CHECK(*runner.poStatementsCollection() == before);

  // A later start appends and leaves the statements already collected as they were.
  std::string message3;
  // Same text again, check-only, on a runner that already holds a collection.
  runner.gbStart(text, true, message3);
  std::vector<std::string> twice = before;
  twice.insert(twice.end(), m.statements.begin(), m.statements.end());
  CHECK(*runner.poStatementsCollection() == twice);
  return 0;
}
