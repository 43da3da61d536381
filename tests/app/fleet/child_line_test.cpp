// How the fleet reads a database's lines without building them: which lines count as plain (the
// form line::Text writes, so that copying them is the same as writing them again), their type
// wherever it stands, and the tagged lines passed on with --json, held byte for byte to what
// parsing, tagging, masking and writing again give.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/fleet/child_line.h"
#include "app/fleet/fleet_report.h"
#include "app/protocol/line_protocol.h"

namespace xemy::app {
namespace {

using Json = nlohmann::ordered_json;

Json Parsed(const std::string& text) { return Json::parse(text, nullptr, false); }

// What holds for any line: a plain one is an object that is written back byte for byte; the
// object and the type are what the parser sees.
void ExpectReadAsTheParserReadsIt(const std::string& text) {
  SCOPED_TRACE(text);
  const ChildLine line(text);
  const Json j = Parsed(text);
  const bool object = !j.is_discarded() && j.is_object();
  EXPECT_EQ(line.IsObject(), object);
  if (line.Plain()) {
    ASSERT_TRUE(object);
    EXPECT_EQ(line::Text(j), text) << "a plain line is not written back the same";
    ASSERT_EQ(line.Members(), j.size());
    std::size_t i = 0;
    for (auto it = j.begin(); it != j.end(); ++it, ++i) {
      EXPECT_EQ(line.Value(i), line::Text(it.value()));
      EXPECT_EQ(line.Member(i), line::Text(Json(it.key())) + ":" + line::Text(it.value()));
    }
    EXPECT_EQ(line.TypeIndex() < line.Members(), j.contains(line::kType));
  }
  EXPECT_EQ(std::string(line.Type()), object ? line::TypeOf(j) : std::string());
}

TEST(ChildLine, PlainIsExactlyTheFormLineTextWrites) {
  struct Case {
    std::string text;
    bool plain;
  };
  const Case cases[] = {
      // The lines an update writes.
      {R"({"type":"plan","from":190200,"to":190221,"steps":21})", true},
      {R"x({"type":"status","event":3,"value":"Erstelle Tabelle tOnlineKonto (10 Spalten)"})x", true},
      {R"({"type":"status","event":1,"value":null})", true},
      {R"({"type":"status","event":0,"value":-57})", true},
      {R"({"type":"status","event":5,"value":["Datenbankupdate","Build 19.02.3","--> OK"]})", true},
      {R"({"type":"call","op":"gExecute","args":[],"ok":false})", true},
      {R"({"type":"result","ok":true,"version":"19.02.21"})", true},
      // Type anywhere, arrays inside arrays, no type at all.
      {R"({"event":5,"value":["a",["b",[]],true,false,0],"type":"status"})", true},
      {R"({})", true},
      {R"({"x":1})", true},
      {R"({"type":"a\"b\\c","x":1})", true},
      // Escapes as line::Text writes them, raw UTF-8 of two, three and four bytes, DEL as it is.
      {R"({"type":"status","value":"Zeile 1\nZeile 2\t\"zitiert\" C:\\pfad\b\f\r \u0001\u001f\u0000/"})", true},
      {"{\"type\":\"status\",\"value\":\"Geb\xC3\xBChr \xE2\x9C\x93 \xF0\x9D\x84\x9E \x7F\"}", true},
      {"{\"type\":\"status\",\"value\":\"\xEF\xBF\xBD\xED\x9F\xBF\xF4\x8F\xBF\xBF\"}", true},
      {R"({"n":123456789012345678,"m":-123456789012345678})", true},
      // Valid JSON written otherwise: the parser reads it.
      {R"({"type": "status"})", false},
      {R"( {"type":"status"})", false},
      {"{\"type\":\"status\"}\r", false},
      {"\xEF\xBB\xBF{\"type\":\"status\"}", false},
      {R"({"type":"status","value":"a\/b"})", false},
      {R"({"type":"status","value":"\u00e9"})", false},
      {R"({"type":"status","value":"\u001F"})", false},
      {R"({"type":"status","value":"\u000a"})", false},
      {R"({"type":"status","value":"\u0008"})", false},
      {R"({"type":"status","value":"\u000d"})", false},
      {R"({"type":"st\u0061tus"})", false},
      {R"({"type":"status","value":1.5})", false},
      {R"({"type":"status","value":1e3})", false},
      {R"({"type":"status","value":-0})", false},
      {R"({"type":"status","value":1234567890123456789})", false},
      {R"({"type":"warning","sessions":[{"id":"1","host":"vm"}]})", false},
      {R"({"type":"status","type":"plan"})", false},
      {R"({"type":"status","event":5,"type":"result","ok":true})", false},
      {"{\"type\":\"status\",\"value\":" + std::string(20, '[') + std::string(20, ']') + "}", false},
      // Not JSON, or no object.
      {"not json", false},
      {"", false},
      {"{", false},
      {R"({"type":"status")", false},
      {R"({"type":"status",})", false},
      {R"({"type":"status"}x)", false},
      {R"({"type":"status"}{})", false},
      {R"({"a":01})", false},
      {R"({"a":-})", false},
      {R"({"a":tru})", false},
      {R"({"a":"\x"})", false},
      {R"({"a":"\u00)", false},
      {R"({type:"status"})", false},
      {"{\"type\":\"st\x01\"}", false},
      {"{\"type\":\"status\",\"value\":\"\xC3\x28\"}", false},
      {"{\"type\":\"status\",\"value\":\"\xC0\xAF\"}", false},
      {"{\"type\":\"status\",\"value\":\"\xED\xA0\x80\"}", false},
      {"{\"type\":\"status\",\"value\":\"\xF4\x90\x80\x80\"}", false},
      {"{\"type\":\"status\",\"value\":\"\xE2\x82\"}", false},
      {"{\"type\":\"status\",\"value\":\"\xE2\x82", false},
      {R"([{"type":"status"}])", false},
      {R"("status")", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChildLine(c.text).Plain(), c.plain) << c.text;
    ExpectReadAsTheParserReadsIt(c.text);
  }
  std::string many = "{";
  for (std::size_t i = 0; i <= ChildLine::kMaxMembers; ++i) many += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
  many += "}";
  EXPECT_FALSE(ChildLine(many).Plain());
  ExpectReadAsTheParserReadsIt(many);
}

// Random objects as line::Text writes them (plain, unless they hold what is written anew), and
// the same with bytes changed at random: whatever the reader calls plain the parser reads and
// writes back alike.
class RandomLines {
 public:
  explicit RandomLines(unsigned seed) : rng_(seed) {}

  // The object and whether line::Text writes it in the plain form.
  std::pair<Json, bool> Object() {
    Json j = Json::object();
    bool plain = true;
    const int n = Pick(7);
    for (int i = 0; i < n; ++i) {
      const std::string key = Pick(4) == 0 ? std::string(line::kType) : Text();
      if (!j.contains(key)) j[key] = Value(0, plain);
    }
    return {j, plain};
  }

  std::string Mutated(std::string text) {
    static const char kBytes[] = {' ', '\\', '"', 'u', '0', '1', 'a', 'F', '.', 'e', '-', ',', ':', '{', '}',
                                  '[', ']', '\x01', '\x7f', '\x80', '\xc3', '\xed', '\xf4', '\xff'};
    const int edits = 1 + Pick(3);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = static_cast<std::size_t>(Pick(static_cast<int>(text.size())));
      const char b = kBytes[Pick(sizeof kBytes)];
      switch (Pick(3)) {
        case 0: text[at] = b; break;
        case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), b); break;
        default: text.erase(at, 1);
      }
    }
    return text;
  }

 private:
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  std::string Text() {
    static const std::vector<std::string> kPieces = {
        "a", "Z", " ", "/", "\"", "\\", "\n", "\t", "\b", "\f", "\r", "\x01", "\x1f", std::string(1, '\0'), "\x7f",
        "\xC3\xBC", "\xE2\x9C\x93", "\xF0\x9D\x84\x9E", "--> OK", "type", "pwd", "database"};
    std::string s;
    const int n = Pick(6);
    for (int i = 0; i < n; ++i) s += kPieces[static_cast<std::size_t>(Pick(static_cast<int>(kPieces.size())))];
    return s;
  }

  Json Value(int depth, bool& plain) {
    switch (Pick(depth < 3 ? 9 : 7)) {
      case 0: return nullptr;
      case 1: return Pick(2) == 0;
      case 2: return Text();
      case 3: return std::int64_t(Pick(2000001)) - 1000000;
      case 4: {
        // Up to 19 digits: more than 18 are not plain (a longer one may not be read as a whole number).
        std::uint64_t v = 1;
        const int digits = 1 + Pick(19);
        for (int i = 1; i < digits; ++i) v = v * 10 + static_cast<std::uint64_t>(Pick(10));
        if (digits > 18) plain = false;
        return v;
      }
      case 5: plain = false; return 0.5 + Pick(1000);
      case 6: return Text();
      case 7: {
        Json a = Json::array();
        const int n = Pick(4);
        for (int i = 0; i < n; ++i) a.push_back(Value(depth + 1, plain));
        return a;
      }
      default: {
        plain = false;
        Json o = Json::object();
        o[Text()] = Value(depth + 1, plain);
        return o;
      }
    }
  }

  std::mt19937 rng_;
};

TEST(ChildLine, WhatItCallsPlainIsWrittenBackTheSameAndEveryPlainWrittenLineIsCalledSo) {
  RandomLines random(20261213);
  int plain = 0, mutatedPlain = 0;
  for (int i = 0; i < 3000; ++i) {
    const auto [j, expectPlain] = random.Object();
    const std::string text = line::Text(j);
    EXPECT_EQ(ChildLine(text).Plain(), expectPlain) << text;
    ExpectReadAsTheParserReadsIt(text);
    plain += expectPlain ? 1 : 0;
    const std::string mutated = random.Mutated(text);
    ExpectReadAsTheParserReadsIt(mutated);
    mutatedPlain += ChildLine(mutated).Plain() ? 1 : 0;
  }
  // Both kinds were met often enough to mean something.
  EXPECT_GT(plain, 500);
  EXPECT_GT(mutatedPlain, 100);
}

// ---- the lines passed on with --json

std::string TaggedTheLongWay(const std::string& text, const std::string& database, const Masker& mask) {
  return MaskedLine(JsonTagged(Parsed(text), database), mask);
}

TEST(LineTagger, GivesTheBytesOfTaggingMaskingAndWritingTheParsedLine) {
  Masker none;
  Masker secret;
  secret.AddSecretsOf("Server=db;UID=sa;PWD=Xemy-Engine-1433");
  Masker awkward;  // a secret JSON must escape
  awkward.AddSecretsOf("Server=db;UID=sa;PWD={se\"cr\\et\n}");
  const std::vector<std::string> lines = {
      R"x({"type":"status","event":3,"value":"Erstelle Tabelle tOnlineKonto (10 Spalten)"})x",
      R"({"event":3,"value":"x","type":"status"})",
      R"({"event":5,"type":"status","value":["Datenbankupdate","Build 19.02.3","--> OK"]})",
      R"({"type":"status","value":"Zeile 1\nZeile 2\t\"zitiert\" C:\\pfad \u0001"})",
      "{\"type\":\"status\",\"value\":\"Geb\xC3\xBChr \xE2\x9C\x93\"}",
      R"({"type":"plan","from":190200,"to":190221,"steps":21})",
      R"({"type":"status"})",
      R"({"type":7,"value":"a type that is no text"})",
      R"({"value":"no type"})",
      R"({})",
      // Masked: a password entry, the secret as it is and as JSON escapes it.
      R"({"type":"status","value":"connect Server=db;PWD=geheim;UID=sa"})",
      R"({"type":"status","value":"Login failed: password Xemy-Engine-1433"})",
      R"({"type":"status","value":"Login failed: se\"cr\\et\n"})",
      R"({"type":"status","value":["a","Xemy-Engine-1433"]})",
      // Its own database: the fleet's takes its place.
      R"({"type":"status","database":"other","value":1})",
      R"({"database":"other","type":"status"})",
      // Written otherwise, so parsed.
      R"({"type": "status", "value": 1.50})",
      R"({"type":"warning","kind":"sessions","sessions":[{"id":"1","host":"vm"}],"message":"m"})",
      R"({"type":"status","value":"\u00e9\/"})",
      R"({"type":"status","type":"waiting","seconds":5})",
  };
  const std::vector<std::string> databases = {"kanzlei_meier", "Büro \"Nord\"\\1", "pwd=Xemy-Engine-1433",
                                              "se\"cr\\et\n"};
  for (const Masker* mask : {&none, &secret, &awkward})
    for (const auto& database : databases) {
      const LineTagger tag(database, *mask);
      for (const auto& text : lines) {
        const ChildLine line(text);
        ASSERT_TRUE(line.IsObject()) << text;
        EXPECT_EQ(tag(line), TaggedTheLongWay(text, database, *mask)) << text << " / " << database;
      }
    }
  // The type first and the database right after it, wherever the run wrote its type.
  EXPECT_EQ(LineTagger("kanzlei_a", none)(ChildLine(R"({"event":3,"value":"x","type":"status"})")),
            R"({"type":"status","database":"kanzlei_a","event":3,"value":"x"})");
  EXPECT_EQ(LineTagger("kanzlei_a", secret)(ChildLine(R"({"type":"status","value":"PWD=Xemy-Engine-1433"})")),
            R"({"type":"status","database":"kanzlei_a","value":"PWD=***"})");
}

TEST(LineTagger, RandomLinesComeOutAsTheParsedLineWouldWithAndWithoutSecrets) {
  RandomLines random(7);
  Masker none;
  Masker secret;
  secret.AddSecretsOf("UID=sa;PWD={a\"Z\\ }");
  for (int i = 0; i < 2000; ++i) {
    auto [j, plain] = random.Object();
    if (!j.contains(line::kType)) j[line::kType] = line::type::kStatus;
    const std::string text = line::Text(j);
    for (const Masker* mask : {&none, &secret}) {
      const ChildLine line(text);
      EXPECT_EQ(LineTagger("kanzlei_a", *mask)(line), TaggedTheLongWay(text, "kanzlei_a", *mask)) << text;
    }
  }
}

}  // namespace
}  // namespace xemy::app
