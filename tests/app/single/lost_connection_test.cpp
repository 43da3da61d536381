// A lost connection explained to the administrator: a server that stopped answering is told
// from a plain loss by the failure's number, or by the number a script statement's failure
// carries inside, never by what its text says.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/single/lost_connection.h"
#include "host/error_numbers.h"

namespace xemy {
namespace {

TEST(LostConnection, AServerThatStoppedAnsweringIsToldByTheNumberOrTheNumberInside) {
  struct Case {
    const char* what;
    DBUError failure;
    bool silent;
  };
  const Case cases[] = {
      {"the server given up", DBUError(kErrServerNotAnswering, "srvDBU.gExecute", "Der Server antwortet nicht mehr"),
       true},
      {"a script statement with 50511 inside",
       DBUError(kErrSqlScript, "mImportSQLScripts", "Fehler: Der Server antwortet nicht mehr; Fehlernummer: 50511",
                kErrServerNotAnswering),
       true},
      {"a script statement whose text names 50511 but that carries no number",
       DBUError(kErrSqlScript, "mImportSQLScripts", "Fehler: x; Fehlernummer: 50511"), false},
      {"a script statement whose text names 50510 but that carries 50507",
       DBUError(kErrSqlScript, "mImportSQLScripts", "Fehler: x; Fehlernummer: 50510", kErrConnectionLost), false},
      {"a lost connection", DBUError(kErrConnectionLost, "srvDBU.gExecute", "abgebrochen"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DBUError e = app::ExplainLostConnection(c.failure, "build 19.02.6", false, std::string("19.02.4"));
    const std::string lead = c.silent ? "The server stopped answering during build 19.02.6"
                                      : "The connection to the database was lost during build 19.02.6";
    EXPECT_EQ(e.Description().substr(0, lead.size()), lead) << e.Description();
    EXPECT_NE(e.Description().find("version 19.02.4"), std::string::npos) << e.Description();
    // The failure itself travels on whole: number, number inside, source and text.
    EXPECT_EQ(e.Number(), c.failure.Number());
    EXPECT_EQ(e.InnerNumber(), c.failure.InnerNumber());
    EXPECT_EQ(e.Source(), c.failure.Source());
    const std::string tail = "\n" + c.failure.Description();
    EXPECT_EQ(e.Description().substr(e.Description().size() - tail.size()), tail);
  }
}

}  // namespace
}  // namespace xemy
