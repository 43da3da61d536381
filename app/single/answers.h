// The answers file of a dry run: the in-memory update server's rules as JSON,
//   {"rules":[{"op":"gvGetValue","args":"regex","nth":1,"result":"3"},
//             {"op":"*","error":{"number":50016,"description":"...","source":"srvDBU"}}]}
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/memory/memory_server.h"

namespace xemy::app {

// What is wrong with an answers file, worded for the person who wrote it.
class AnswersError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the text of an answers file; every rule is checked the way the server will use it
// (operation name, RE2 regular expression, matched in linear time; nesting at most 32 deep;
// numbers JSON can hold). Throws AnswersError.
std::vector<ServerRule> ParseAnswers(const std::string& json);

// Reads and parses the file. Throws AnswersError, naming the file.
std::vector<ServerRule> LoadAnswers(const std::string& path);

}  // namespace xemy::app
