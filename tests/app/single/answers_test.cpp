#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/single/answers.h"
#include "tests/app/program.h"

namespace xemy::app {
namespace {

using ::testing::HasSubstr;

CMemoryUpdateServer ServerWith(const std::string& json) {
  CMemoryUpdateServer server;
  for (auto& r : ParseAnswers(json)) server.AddRule(std::move(r));
  return server;
}

TEST(Answers, EveryResultKindReachesTheServer) {
  auto server = ServerWith(R"({"rules":[
      {"op":"gvGetValue","args":"GebuehrenVerordnung_v4","result":"3"},
      {"op":"gvGetValue","args":"Zahl","result":42},
      {"op":"gvGetValue","args":"Betrag","result":6.5},
      {"op":"gbRecordExists","args":"^SELECT 1$","result":true},
      {"op":"glGetMaxId","args":"^Dokumentvorlagen\\|","result":4711},
      {"op":"gvGetRows","args":"tEMVClientFields","result":[[17,"F_1"],[18,null]]},
      {"op":"gbColumnExists","result":true,"comment":"everything exists"}
    ]})");
  EXPECT_EQ(server.gvGetValue("SELECT GebV_Id FROM GebuehrenVerordnung_v4"), "3");
  EXPECT_EQ(server.gvGetValue("SELECT Zahl"), "42");
  EXPECT_EQ(server.gvGetValue("SELECT Betrag"), "6.5");
  EXPECT_EQ(server.gvGetValue("SELECT other"), "");
  EXPECT_TRUE(server.gbRecordExists("SELECT 1"));
  EXPECT_FALSE(server.gbRecordExists("SELECT 2"));
  EXPECT_EQ(server.glGetMaxId("Dokumentvorlagen", "DokV_Id"), 4711);
  EXPECT_EQ(server.glGetMaxId("tTaetigkeit", "idTat"), 0);
  const RowSet rows = server.gvGetRows("SELECT * FROM tEMVClientFields");
  ASSERT_EQ(rows.RowCount(), 2u);
  EXPECT_EQ(rows.At(0, 0), DbCell("17"));
  EXPECT_EQ(rows.At(1, 0), DbCell("F_1"));
  EXPECT_EQ(rows.At(1, 1), std::nullopt);
  EXPECT_TRUE(server.gbColumnExists("t", "c"));
}

TEST(Answers, ErrorsAndNthReachTheServer) {
  auto server = ServerWith(R"({"rules":[
      {"op":"*","args":"tEMVTables","nth":2,"error":{"number":50016,"description":"exists"}},
      {"op":"gExecute","args":"BOOM","error":{"number":-2147217900,"description":"Syntax","source":"srvDBU.gExecute"}}
    ]})");
  EXPECT_NO_THROW(server.gExecute("INSERT INTO tEMVTables VALUES (1)"));
  try {
    server.gbRecordExists("SELECT * FROM tEMVTables");
    FAIL() << "the second matching call must fail";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Number(), 50016);
    EXPECT_EQ(e.Source(), "srvDBU");  // the default source
    EXPECT_EQ(e.Description(), "exists");
  }
  EXPECT_NO_THROW(server.gExecute("DELETE FROM tEMVTables"));
  try {
    server.gExecute("BOOM");
    FAIL() << "must fail";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Number(), -2147217900);
    EXPECT_EQ(e.Source(), "srvDBU.gExecute");
  }
}

TEST(Answers, TheShippedExampleParses) {
  const auto rules = LoadAnswers(apptest::kAnswers);
  EXPECT_FALSE(rules.empty());
}

TEST(Answers, BadFilesAreRejectedWithAMessageThatSaysWhat) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "not valid JSON"},
      {"{\"rules\":[{\"op\":\"gExecute\",}]}", "not valid JSON"},
      {"[]", "\"rules\" array"},
      {"{\"rule\":[]}", "\"rules\" array"},
      {"{\"rules\":{}}", "\"rules\" array"},
      {"{\"rules\":[],\"extra\":1}", "unknown top-level key \"extra\""},
      {"{\"rules\":[42]}", "rule 1: each rule must be an object"},
      {"{\"rules\":[{\"args\":\"x\"}]}", "rule 1: needs \"op\""},
      {"{\"rules\":[{\"op\":\"gvGetValue\"},{\"op\":\"gExecut\"}]}", "rule 2: unknown operation \"gExecut\""},
      {"{\"rules\":[{\"op\":\"gExecute\",\"args\":\"(\"}]}", "rule 1: \"args\" is no regular expression"},
      // Backreferences and lookarounds need backtracking; the dry run does without them.
      {"{\"rules\":[{\"op\":\"gExecute\",\"args\":\"(a)\\\\1\"}]}", "rule 1: \"args\" is no regular expression"},
      {"{\"rules\":[{\"op\":\"gExecute\",\"args\":\"a(?=b)\"}]}", "rule 1: \"args\" is no regular expression"},
      {"{\"rules\":[{\"op\":\"gvGetValue\",\"result\":1e400}]}", "not valid JSON"},
      {"{\"rules\":[{\"op\":\"gvGetRows\",\"result\":[[-1e400]]}]}", "not valid JSON"},
      {"{\"rules\":[{\"op\":\"gExecute\",\"args\":5}]}", "\"args\" must be"},
      {"{\"rules\":[{\"op\":\"gExecute\",\"nth\":0}]}", "\"nth\" must be"},
      {"{\"rules\":[{\"op\":\"gExecute\",\"nth\":\"2\"}]}", "\"nth\" must be"},
      {"{\"rules\":[{\"op\":\"gExecute\",\"arg\":\"x\"}]}", "unknown key \"arg\""},
      {"{\"rules\":[{\"op\":\"gvGetValue\",\"result\":{}}]}", "\"result\" must be"},
      {"{\"rules\":[{\"op\":\"gvGetRows\",\"result\":[1,2]}]}", "rows must be arrays"},
      {"{\"rules\":[{\"op\":\"gvGetRows\",\"result\":[[1],[1,2]]}]}", "same number of values"},
      {"{\"rules\":[{\"op\":\"gvGetRows\",\"result\":[[{}]]}]}", "a row value must be"},
      {"{\"rules\":[{\"op\":\"gExecute\",\"result\":true,\"error\":{\"number\":1,\"description\":\"d\"}}]}",
       "either \"result\" or \"error\""},
      {"{\"rules\":[{\"op\":\"gExecute\",\"error\":\"boom\"}]}", "\"error\" must be an object"},
      {"{\"rules\":[{\"op\":\"gExecute\",\"error\":{\"description\":\"d\"}}]}", "whole \"number\""},
      {"{\"rules\":[{\"op\":\"gExecute\",\"error\":{\"number\":1.5,\"description\":\"d\"}}]}", "whole \"number\""},
      {"{\"rules\":[{\"op\":\"gExecute\",\"error\":{\"number\":1}}]}", "\"description\""},
      {"{\"rules\":[{\"op\":\"gExecute\",\"error\":{\"number\":1,\"description\":\"d\",\"source\":2}}]}",
       "\"source\" must be"},
      {"{\"rules\":[{\"op\":\"gExecute\",\"error\":{\"number\":1,\"description\":\"d\",\"line\":2}}]}",
       "unknown key \"line\""},
      {"{\"rules\":[{\"op\":\"gExecute\",\"error\":{\"number\":99999999999,\"description\":\"d\"}}]}",
       "out of range"},
  };
  for (const auto& [json, expected] : cases) {
    try {
      ParseAnswers(json);
      ADD_FAILURE() << "accepted: " << json;
    } catch (const AnswersError& e) {
      EXPECT_THAT(e.what(), HasSubstr(expected)) << json;
    }
  }
}

TEST(Answers, NestingIsLimitedBeforeTheDocumentIsBuilt) {
  // A cell 100000 levels deep: written back into a message it would overflow the stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  for (const std::string& json : {"{\"rules\":[{\"op\":\"gvGetRows\",\"result\":[[" + deep + "]]}]}",
                                  "{\"rules\":" + deep + "}", deep}) {
    try {
      ParseAnswers(json);
      ADD_FAILURE() << "accepted";
    } catch (const AnswersError& e) {
      EXPECT_THAT(e.what(), HasSubstr("nested deeper than 32 levels"));
    }
  }
  // The shapes rules need stay well inside the limit.
  auto server = ServerWith(R"({"rules":[{"op":"gvGetRows","result":[[1,"a",null],[2,"b",true]]}]})");
  EXPECT_EQ(server.gvGetRows("SELECT 1").RowCount(), 2u);
}

// "(.|\s)*XYZ" backtracks through every way of splitting a long text; matched in linear time
// it answers at once, hit or miss.
TEST(Answers, PatternsThatWouldBacktrackMatchLikeAnyOther) {
  auto server = ServerWith(R"({"rules":[{"op":"gvGetValue","args":"(.|\\s)*XYZ","result":"hit"}]})");
  std::string text(200000, 'a');
  for (std::size_t i = 0; i < text.size(); i += 70) text[i] = '\n';
  EXPECT_EQ(server.gvGetValue(text), "");
  EXPECT_EQ(server.gvGetValue(text + "XYZ"), "hit");
}

TEST(Answers, AMissingFileIsNamed) {
  try {
    LoadAnswers("/nonexistent/answers.json");
    FAIL();
  } catch (const AnswersError& e) {
    EXPECT_THAT(e.what(), HasSubstr("/nonexistent/answers.json"));
    EXPECT_THAT(e.what(), HasSubstr("cannot be read"));
  }
}

}  // namespace
}  // namespace xemy::app
