// A minimal update server for the runner: records what gExecute receives and fails on
// statements that contain a chosen text.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/dbu_error.h"
#include "host/update_server_base.h"

namespace xemy::testing {

class RecordingServer : public UpdateServerBase {
 public:
  struct Failure {
    std::string trigger;  // gExecute fails when the statement contains this
    DBUError error;
  };

  std::vector<std::string> executed;  // statements gExecute accepted, in order
  std::vector<std::string> attempted;  // every statement gExecute was given
  std::vector<Failure> failures;

  void FailOn(std::string trigger, std::int32_t number, std::string source, std::string description) {
    failures.push_back({std::move(trigger), DBUError(number, std::move(source), std::move(description))});
  }

  void gExecute(const std::string& sSQL) override {
    attempted.push_back(sSQL);
    for (const auto& f : failures)
      if (sSQL.find(f.trigger) != std::string::npos) throw f.error;
    executed.push_back(sSQL);
  }

  // The runner uses gExecute only; anything else reaching the server is a fault.
  void gCreateDbTable(const std::string&, const std::string&, const std::vector<DBUField>&) override { Unexpected(); }
  void gAddColumns(const std::string&, const std::vector<DBUField>&) override { Unexpected(); }
  void gCreateIndex(const std::string&, const std::vector<DBUIndexField>&, std::int32_t) override { Unexpected(); }
  void gDropIndex(const std::string&, const std::vector<DBUIndexField>&, std::int32_t) override { Unexpected(); }
  void gCreateForeignKey(const std::string&, const std::string&, const std::string&, const std::string&,
                         std::int32_t) override {
    Unexpected();
  }
  void gDropForeignKey(const std::string&, const std::string&, const std::string&, const std::string&) override {
    Unexpected();
  }
  bool gbRecordExists(const std::string&) override { Unexpected(); }
  std::string gvGetValue(const std::string&) override { Unexpected(); }
  RowSet gvGetRows(const std::string&) override { Unexpected(); }
  bool gbColumnExists(const std::string&, const std::string&) override { Unexpected(); }
  std::int32_t glGetMaxId(const std::string&, const std::string&) override { Unexpected(); }
  void gRefreshTable(const std::string&) override { Unexpected(); }
  void gSetColumnSize(const std::string&, const std::string&, std::int32_t) override { Unexpected(); }
  void gSetDBVersion(const std::string&, const std::string&) override { Unexpected(); }
  std::string gsGetDBVersion(const std::string&) override { Unexpected(); }

 private:
  [[noreturn]] static void Unexpected() { throw DBUError(5, "RecordingServer", "unexpected server call"); }
};

}  // namespace xemy::testing
