// The server's own logic over a scripted session: what it sends, what it answers, which
// number and source a failure gets, which events it raises, the application lock.
#include <gtest/gtest.h>

#include <algorithm>

#include <deque>
#include <functional>

#include "host/dbu_error.h"
#include "generated_cases.h"
#include "platform/odbc/error_map.h"
#include "platform/odbc/odbc_server.h"
#include "platform/odbc/tsql_builder.h"

namespace {

using namespace xemy;

// Records every batch; answers queries from a queue; fails where a test says so.
class FakeSession : public odbc::ISqlSession {
 public:
  // Every batch handed to Execute or Query, in call order, so tests can compare the exact T-SQL
  // the server sent.
  std::vector<std::string> sent;
  // One answer is taken from the front per Query call; when the queue is empty Query returns no
  // rows, which the server reads as "nothing found".
  std::deque<odbc::Rows> answers;
  std::function<void(const std::string&)> fail;  // may throw SqlFailure
  bool dead = false;                             // what the driver says of the connection

  void Execute(const std::string& sql) override {
    // The batch is recorded before `fail` runs, so a batch the fake fails still shows in `sent`.
    sent.push_back(sql);
    if (fail) fail(sql);
  }
  odbc::Rows Query(const std::string& sql, std::size_t maxRows) override {
    sent.push_back(sql);
    if (fail) fail(sql);
    if (answers.empty()) return {};
    odbc::Rows r = std::move(answers.front());
    answers.pop_front();
    // Query cuts the answer to the caller's maxRows, as a driver fetching at most that many rows
    // would.
    if (r.size() > maxRows) r.resize(maxRows);
    return r;
  }
  bool ConnectionDead() override { return dead; }
};

// Turns each event into one prefixed log line, so a test can compare the whole sequence of events
// raised, with their arguments.
class Events : public IUpdateServerEvents {
 public:
  std::vector<std::string> log;
  void StatusInitialize(std::int32_t n) override { log.push_back("init " + std::to_string(n)); }
  void StatusUpdate() override { log.push_back("update"); }
  void StatusInformation(const std::string& s) override { log.push_back("info " + s); }
  void StatusDetailInformation(const std::string& s) override { log.push_back("detail " + s); }
};

// The server owns the FakeSession; `session` is a raw pointer into it and stays valid only while
// `server` lives. Calling SetUp() again replaces both, and the old fake is destroyed with the old
// server.
struct Fixture : testing::Test {
  FakeSession* session = nullptr;
  std::unique_ptr<COdbcUpdateServer> server;
  Events events;
  void SetUp() override {
    auto s = std::make_unique<FakeSession>();
    session = s.get();
    server = std::make_unique<COdbcUpdateServer>(std::move(s));
    server->Subscribe(&events);
  }
  // A one-row, one-column answer, the shape of a scalar query's result.
  static odbc::Rows One(DbCell v) { return {{std::move(v)}}; }
};

using ServerFake = Fixture;

// Text that is empty or only white space is refused by the server itself, with a fixed number,
// source and description, and the session receives nothing.
TEST_F(ServerFake, BlankCommandFailsBeforeTheDriver) {
  for (const std::string blank : {"", "   ", "\r\n\t "}) {
    try {
      server->gExecute(blank);
      ADD_FAILURE() << "no error";
    } catch (const DBUError& e) {
      EXPECT_EQ(e.Number(), -2147217908);
      EXPECT_EQ(e.Source(), "srvDBU.gExecute");
      EXPECT_EQ(e.Description(), "Befehlstext wurde für das Befehlsobjekt nicht festgelegt.");
    }
  }
  // gvGetValue refuses blank text too; the empty `sent` below proves that neither call reached the
  // session.
  EXPECT_THROW(server->gvGetValue(" "), DBUError);
  EXPECT_TRUE(session->sent.empty());
}

// Each entry point must refuse a statement holding '\0' with 50508 before sending anything. The
// `s` literal suffix keeps the embedded '\0' inside the std::string, where a plain const char*
// would end the text there.
TEST_F(ServerFake, StatementHoldingNulFailsBeforeTheDriver) {
  using namespace std::string_literals;
  const std::string cut = "DELETE FROM dbo.t\0 WHERE id = 1"s;
  const std::vector<std::pair<std::string, std::function<void()>>> calls = {
      {"gExecute", [&] { server->gExecute(cut); }},
      {"gbRecordExists", [&] { server->gbRecordExists("SELECT 1\0 WHERE 1 = 0"s); }},
      {"gvGetValue", [&] { server->gvGetValue("SELECT a FROM t\0 WHERE 1 = 0"s); }},
      {"gvGetRows", [&] { server->gvGetRows("SELECT a FROM t\0 WHERE 1 = 0"s); }},
  };
  for (const auto& [op, call] : calls) {
    try {
      call();
      ADD_FAILURE() << op << ": no error";
    } catch (const DBUError& e) {
      EXPECT_EQ(e.Number(), 50508) << op;
      // The source is "srvDBU." plus the operation's own name, so every entry point reports
      // itself.
      EXPECT_EQ(e.Source(), "srvDBU." + op);
      EXPECT_NE(e.Description().find("NUL"), std::string::npos) << e.Description();
    }
  }
  EXPECT_TRUE(session->sent.empty());
}

// Outside a unit or trial, gExecute sends the caller's text unchanged: no prefix, no terminator,
// and non-ASCII characters kept as they are.
TEST_F(ServerFake, ExecuteSendsTheCallersSqlUnchanged) {
  server->gExecute("UPDATE x SET a = 'ä' WHERE b = 1");
  ASSERT_EQ(session->sent.size(), 1u);
  EXPECT_EQ(session->sent[0], "UPDATE x SET a = 'ä' WHERE b = 1");
}

TEST_F(ServerFake, ValuesRowsAndExistence) {
  // Answers in query order: q1 no row, q2 a NULL cell, q3 text, q4 no row, q5 a row, q6 a
  // two-by-two set, q7 no row.
  session->answers = {{}, One(std::nullopt), One("Grüße"), {}, One("x"),
                      {{DbCell("1"), std::nullopt}, {DbCell("2"), DbCell("b")}}, {}};
  // gvGetValue gives "" both for no row and for a NULL cell, so a caller cannot tell the two
  // apart.
  EXPECT_EQ(server->gvGetValue("q1"), "");   // no row
  EXPECT_EQ(server->gvGetValue("q2"), "");   // NULL
  EXPECT_EQ(server->gvGetValue("q3"), "Grüße");
  EXPECT_FALSE(server->gbRecordExists("q4"));
  // Existence depends only on whether a row came back, not on its value.
  EXPECT_TRUE(server->gbRecordExists("q5"));
  const RowSet rows = server->gvGetRows("q6");
  ASSERT_EQ(rows.RowCount(), 2u);
  ASSERT_EQ(rows.ColumnCount(), 2u);
  // At(row, column) counts from zero; a NULL cell stays nullopt instead of becoming "".
  EXPECT_EQ(rows.At(1, 1), DbCell("b"));
  EXPECT_EQ(rows.At(1, 0), std::nullopt);
  EXPECT_TRUE(server->gvGetRows("q7").Empty());
}

TEST_F(ServerFake, ColumnExistsAndMaxId) {
  // Answers: "1" and "0" for the two column checks, then "41", "0", "12.0" and "3000000000" for
  // the max ids. "12.0" is accepted as 12, and 3000000000 exceeds the int32 range (2147483647), so
  // that call fails with number 6.
  session->answers = {One("1"), One("0"), One("41"), One("0"), One("12.0"), One("3000000000")};
  EXPECT_TRUE(server->gbColumnExists("tOnlineKonto", "idOnlineKonto"));
  EXPECT_FALSE(server->gbColumnExists("tOnlineKonto", "fehlt"));
  // The server sends exactly what the tsql builder produces, so the builder's golden tests cover
  // the server's text as well.
  EXPECT_EQ(session->sent[0], tsql::ColumnExists("tOnlineKonto", "idOnlineKonto"));
  EXPECT_EQ(server->glGetMaxId("Dokumentvorlagen", "DokV_Id"), 41);
  // Names are bracketed and qualified with dbo, and ISNULL turns an empty table's MAX into 0.
  EXPECT_EQ(session->sent[2], "SELECT ISNULL(MAX([DokV_Id]), 0) FROM [dbo].[Dokumentvorlagen];");
  EXPECT_EQ(server->glGetMaxId("t", "id"), 0);
  EXPECT_EQ(server->glGetMaxId("t", "id"), 12);
  try {
    server->glGetMaxId("t", "id");
    ADD_FAILURE() << "no overflow";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Number(), 6);
    EXPECT_EQ(e.Source(), "srvDBU.glGetMaxId");
  }
}

// Each schema call sends exactly one batch, the one its tsql builder produces, in call order. Only
// table creation and column addition raise events, and only detail events.
TEST_F(ServerFake, SchemaOperationsSendTheGeneratedBatchAndRaiseOnlyDetailEvents) {
  const auto fields = odbc_test::OnlineKontoFields();
  server->gCreateDbTable("tOnlineKonto", "19.02 Onlinekonten, z.B. PayPal (RQ)", fields);
  server->gAddColumns("tEMVReWeWJ", {{2, 20, 0, "0", "Erfassung", "WJ_FibuLeistMon"}});
  server->gCreateIndex("tOnlineKonto", {{"flIdZeit", 0}}, 0);
  server->gDropIndex("Person_Kommunikation", {{"Ps_Id", 0}}, 0);
  server->gCreateForeignKey("Adresse", "tOnlineKonto", "Adr_Id", "flAdresse", -1);
  server->gDropForeignKey("tEMVMain", "tEMVReweBearbSts", "idPerson", "flPerson");
  server->gSetColumnSize("tOnlineKonto", "dcAccount", 255);
  server->gRefreshTable("tTaetigkeit");
  server->gSetDBVersion("19.02.5", "2x3");
  const std::vector<std::string> expected = {
      tsql::CreateTable("tOnlineKonto", "19.02 Onlinekonten, z.B. PayPal (RQ)", fields),
      tsql::AddColumns("tEMVReWeWJ", {{2, 20, 0, "0", "Erfassung", "WJ_FibuLeistMon"}}),
      tsql::CreateIndex("tOnlineKonto", {{"flIdZeit", 0}}, 0),
      tsql::DropIndex("Person_Kommunikation", {{"Ps_Id", 0}}, 0),
      tsql::CreateForeignKey("Adresse", "tOnlineKonto", "Adr_Id", "flAdresse", -1),
      tsql::DropForeignKey("tEMVMain", "tEMVReweBearbSts", "idPerson", "flPerson"),
      tsql::SetColumnSize("tOnlineKonto", "dcAccount", 255),
      tsql::RefreshTable("tTaetigkeit"),
      tsql::SetDBVersion("19.02.5", "2x3"),
  };
  EXPECT_EQ(session->sent, expected);
  // The number in the event text follows the field list: ten fields for tOnlineKonto and one for
  // the added column.
  EXPECT_EQ(events.log, (std::vector<std::string>{"detail Erstelle Tabelle tOnlineKonto (10 Spalten)",
                                                  "detail Erweitere Tabelle tEMVReWeWJ um 1 Spalten"}));
}

// The invalid definition fails as kErrInternal before the detail event and before any statement,
// so validation comes first.
TEST_F(ServerFake, InvalidDefinitionFailsWithoutEventOrStatement) {
  try {
    server->gCreateDbTable("t", "", {{0, 99, 0, "", "", "x"}});
    ADD_FAILURE() << "no error";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Number(), kErrInternal);
    EXPECT_EQ(e.Source(), "srvDBU.gCreateDbTable");
  }
  EXPECT_TRUE(session->sent.empty());
  EXPECT_TRUE(events.log.empty());
}

// One failing call: the native number the fake reports, and the DBUError number and source the
// server must turn it into.
struct FailureCase {
  const char* what;
  std::function<void(COdbcUpdateServer&)> call;
  std::int32_t native;
  std::int32_t number;
  const char* source;
};

TEST_F(ServerFake, FailuresGetTheOperationsNumberAndSource) {
  // For generated operations, a native error saying the target is missing takes the operation's
  // own number: 4902 and 4924 become 50502, 3701 becomes 50503. Other natives pass through
  // unchanged. Caller SQL and queries keep 3701 and 208 even where a generated operation would map
  // them.
  const FailureCase cases[] = {
      {"name of the table taken", [](auto& s) { s.gCreateDbTable("t", "", {{5, 4, 0, "", "", "id"}}); }, 2714, 2714,
       "srvDBU.gCreateDbTable"},
      {"guard: table exists", [](auto& s) { s.gCreateDbTable("t", "", {{5, 4, 0, "", "", "id"}}); }, 50016, 50016,
       "srvDBU.gCreateDbTable"},
      {"column listed twice", [](auto& s) { s.gAddColumns("t", {{0, 4, 0, "", "", "a"}}); }, 2705, 2705,
       "srvDBU.gAddColumns"},
      {"guard: column exists", [](auto& s) { s.gAddColumns("t", {{0, 4, 0, "", "", "a"}}); }, 50500, 50500,
       "srvDBU.gAddColumns"},
      {"add to missing table", [](auto& s) { s.gAddColumns("t", {{0, 4, 0, "", "", "a"}}); }, 4902, 50502,
       "srvDBU.gAddColumns"},
      {"size of missing column", [](auto& s) { s.gSetColumnSize("t", "c", 20); }, 4924, 50502,
       "srvDBU.gSetColumnSize"},
      // A taken name is not the object asked for: no tolerated number.
      {"index name taken", [](auto& s) { s.gCreateIndex("t", {{"a", 0}}, 0); }, 1913, 1913, "srvDBU.gCreateIndex"},
      {"key exists", [](auto& s) { s.gCreateIndex("t", {{"a", 0}}, 2); }, 1779, 1779, "srvDBU.gCreateIndex"},
      {"index to drop missing", [](auto& s) { s.gDropIndex("t", {{"a", 0}}, 0); }, 3701, 50503,
       "srvDBU.gDropIndex"},
      {"relation name taken", [](auto& s) { s.gCreateForeignKey("p", "c", "id", "fl", 4); }, 2714, 2714,
       "srvDBU.gCreateForeignKey"},
      {"relation to drop missing", [](auto& s) { s.gDropForeignKey("p", "c", "id", "fl"); }, 3728, 50503,
       "srvDBU.gDropForeignKey"},
      {"max id of missing table", [](auto& s) { s.glGetMaxId("t", "id"); }, 208, 50502, "srvDBU.glGetMaxId"},
      {"caller SQL keeps native", [](auto& s) { s.gExecute("DROP INDEX x ON t"); }, 3701, 3701,
       "srvDBU.gExecute"},
      {"query keeps native", [](auto& s) { s.gvGetValue("SELECT a FROM nix"); }, 208, 208, "srvDBU.gvGetValue"},
      {"relation data conflict", [](auto& s) { s.gCreateForeignKey("p", "c", "id", "fl", 4); }, 547, 547,
       "srvDBU.gCreateForeignKey"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::int32_t native = c.native;
    // Every batch fails with the case's native number, so the call's first statement is the one
    // that fails.
    session->fail = [native](const std::string&) {
      throw odbc::SqlFailure({{"42000", native, "Meldung des Servers"}});
    };
    try {
      c.call(*server);
      ADD_FAILURE() << "no error";
    } catch (const DBUError& e) {
      EXPECT_EQ(e.Number(), c.number);
      EXPECT_EQ(e.Source(), c.source);
      // The description has the form "[SQLSTATE state; native] message", for example "[SQLSTATE
      // 42000; 2714] Meldung des Servers".
      EXPECT_EQ(e.Description(), "[SQLSTATE 42000; " + std::to_string(c.native) + "] Meldung des Servers");
    }
  }
}

TEST_F(ServerFake, VersionIsWrittenAndReadBack) {
  // The first read gets the stored version; the second gets no row, which reads as "".
  session->answers = {One("19.02.5"), {}};
  server->gSetDBVersion("19.02.5", "2x3");
  EXPECT_EQ(server->gsGetDBVersion("2x3"), "19.02.5");
  EXPECT_EQ(server->gsGetDBVersion("2x3"), "");
  EXPECT_EQ(session->sent[0], tsql::SetDBVersion("19.02.5", "2x3"));
  // The kind goes into the query as an N'' literal, and the table and column names are bracketed.
  EXPECT_EQ(session->sent[1], "SELECT [dcVersion] FROM [dbo].[tSysDBVersion] WHERE [dcKind] = N'2x3';");
  try {
    // A version that is not numeric fails with kErrTypeMismatch.
    server->gSetDBVersion("neunzehn", "2x3");
    ADD_FAILURE() << "no error";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Number(), kErrTypeMismatch);
    EXPECT_EQ(e.Source(), "srvDBU.gSetDBVersion");
  }
}

// The answer row holds the return code and the full lock name; "0" means granted, and the server
// keeps the name for the release.
TEST_F(ServerFake, AppLockGrantedHeldAndReleased) {
  IUpdateLock& lock = *server;
  session->answers = {{{DbCell("0"), DbCell("XemyDBU1902:Kanzlei")}}};
  EXPECT_TRUE(lock.TryAcquire("XemyDBU1902").acquired);
  EXPECT_EQ(session->sent.back(), tsql::TryAppLock("XemyDBU1902"));

  // "-1" means another session holds the lock. The server then queries the holder and formats
  // host, program, login and session id into one German sentence.
  session->answers = {One("-1"), {{DbCell("57"), DbCell("KANZLEI-PC3"), DbCell("Xemy Admin"), DbCell("KANZLEI\\mueller")}}};
  LockAttempt held = lock.TryAcquire("XemyDBU1902");
  EXPECT_FALSE(held.acquired);
  EXPECT_EQ(held.holder, "Rechner KANZLEI-PC3, Programm Xemy Admin, Anmeldung KANZLEI\\mueller (Sitzung 57)");
  EXPECT_EQ(session->sent.back(), tsql::AppLockHolder("XemyDBU1902"));

  // With no holder row, the text says the holder is unknown and invisible, instead of failing.
  session->answers = {One("-1"), {}};
  held = lock.TryAcquire("XemyDBU1902");
  EXPECT_FALSE(held.acquired);
  EXPECT_EQ(held.holder, "unbekannt (die haltende Sitzung ist nicht sichtbar)");

  // The release names the lock exactly as the server answered it at acquisition
  // ("XemyDBU1902:Kanzlei"), not the bare resource.
  lock.Release("XemyDBU1902");
  EXPECT_EQ(session->sent.back(), tsql::ReleaseAppLock("XemyDBU1902:Kanzlei"));
}

// The release names the lock the server answered when it was taken, not what the session's
// database is called by then; a lock never taken is not released.
TEST_F(ServerFake, AppLockReleasedUnderTheNameItWasTakenUnder) {
  IUpdateLock& lock = *server;
  // With no lock taken, Release sends nothing.
  lock.Release("XemyDBU1902");
  EXPECT_TRUE(session->sent.empty());
  // Code "1" is a grant too. The returned name, with its space and umlaut, must come back
  // unchanged in the release.
  session->answers = {{{DbCell("1"), DbCell("XemyDBU1902:Kanzlei Süd")}}};
  ASSERT_TRUE(lock.TryAcquire("XemyDBU1902").acquired);
  lock.Release("XemyDBU1902");
  ASSERT_EQ(session->sent.size(), 2u);
  EXPECT_EQ(session->sent[1], tsql::ReleaseAppLock("XemyDBU1902:Kanzlei Süd"));
  // After the release the lock is forgotten, so a second Release sends nothing.
  lock.Release("XemyDBU1902");
  EXPECT_EQ(session->sent.size(), 2u);
}

// A grant answered without the lock-name column leaves no name to release under, so it fails under
// the source srvDBU.TryAcquireAppLock.
TEST_F(ServerFake, AppLockGrantedWithoutItsNameIsAFailure) {
  session->answers = {One("0")};
  try {
    server->TryAcquire("XemyDBU1902");
    ADD_FAILURE() << "no error";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Source(), "srvDBU.TryAcquireAppLock");
  }
}

TEST_F(ServerFake, AppLockHolderIsLookedUpInTheEnginesOwnLockList) {
  auto s = std::make_unique<FakeSession>();
  FakeSession* babelfish = s.get();
  // A server built for the Babelfish dialect uses that dialect's holder query.
  COdbcUpdateServer engine(std::move(s), tsql::Dialect::kBabelfish);
  babelfish->answers = {One("-1"), {}};
  EXPECT_FALSE(engine.TryAcquire("XemyDBU1902").acquired);
  EXPECT_EQ(babelfish->sent.back(), tsql::AppLockHolder("XemyDBU1902", tsql::Dialect::kBabelfish));
}

// ListOtherSessions first asks whether the login may see other sessions ("1" means yes), then
// lists them. The fifth column is the open-transaction count: "2" reads as true, "0" as false and
// NULL as unknown; a NULL host becomes "".
TEST_F(ServerFake, OtherSessionsOfTheDatabaseWithTheirTransactions) {
  ISessionList& list = *server;
  session->answers = {One("1"),
                      {{DbCell("57"), DbCell("KANZLEI-PC3"), DbCell("Xemy Office"), DbCell("KANZLEI\\mueller"), DbCell("2")},
                       {DbCell("61"), std::nullopt, DbCell(""), DbCell("sa"), DbCell("0")},
                       {DbCell("64"), DbCell("PC9"), DbCell("isql"), DbCell("xemy"), std::nullopt}}};
  const OtherSessions others = list.ListOtherSessions();
  ASSERT_EQ(session->sent.size(), 2u);
  EXPECT_EQ(session->sent[0], tsql::MaySeeOtherSessions());
  EXPECT_EQ(session->sent[1], tsql::OtherSessionsOfDatabase());
  EXPECT_TRUE(others.visible);
  ASSERT_EQ(others.sessions.size(), 3u);
  EXPECT_EQ(others.sessions[0].id, "57");
  EXPECT_EQ(others.sessions[0].host, "KANZLEI-PC3");
  EXPECT_EQ(others.sessions[0].program, "Xemy Office");
  EXPECT_EQ(others.sessions[0].login, "KANZLEI\\mueller");
  EXPECT_EQ(others.sessions[0].openTransaction, std::optional<bool>(true));
  EXPECT_EQ(others.sessions[1].host, "");
  EXPECT_EQ(others.sessions[1].openTransaction, std::optional<bool>(false));
  EXPECT_FALSE(others.sessions[2].openTransaction.has_value()) << "not shown is not 'none open'";
}

// When the permission check answers "0" the server stops. It sends no list query and marks the
// result invisible, with a reason naming VIEW SERVER STATE.
TEST_F(ServerFake, OtherSessionsHiddenFromALoginWithoutViewServerState) {
  session->answers = {One("0"), {{DbCell("57"), DbCell("x"), DbCell("y"), DbCell("z"), DbCell("1")}}};
  const OtherSessions others = server->ListOtherSessions();
  EXPECT_FALSE(others.visible);
  EXPECT_NE(others.why.find("VIEW SERVER STATE"), std::string::npos);
  EXPECT_TRUE(others.sessions.empty());
  EXPECT_EQ(session->sent.size(), 1u) << "an empty list would read as 'nobody else'";
}

// On Babelfish there is no permission query: the list query is the only batch, and its "1" counts
// as an open transaction.
TEST_F(ServerFake, OtherSessionsOnBabelfishNeedNoServerPermission) {
  auto s = std::make_unique<FakeSession>();
  FakeSession* babelfish = s.get();
  COdbcUpdateServer engine(std::move(s), tsql::Dialect::kBabelfish);
  babelfish->answers = {{{DbCell("23431"), DbCell("vm"), DbCell("xemydbu"), DbCell("xemy"), DbCell("1")}}};
  const OtherSessions others = engine.ListOtherSessions();
  ASSERT_EQ(babelfish->sent, std::vector<std::string>{tsql::OtherSessionsOfDatabase()});
  ASSERT_EQ(others.sessions.size(), 1u);
  EXPECT_EQ(others.sessions[0].openTransaction, std::optional<bool>(true));
}

// A failure of the list query itself comes out under ListOtherSessions' source and keeps the
// native number 297.
TEST_F(ServerFake, OtherSessionsUnreadableIsAFailureOfItsOwn) {
  session->fail = [](const std::string& sql) {
    if (sql == tsql::OtherSessionsOfDatabase())
      throw odbc::SqlFailure({{"42000", 297, "The user does not have permission to perform this action."}});
  };
  session->answers = {One("1")};
  try {
    server->ListOtherSessions();
    ADD_FAILURE() << "no error";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Source(), "srvDBU.ListOtherSessions");
    EXPECT_EQ(e.Number(), 297);
  }
}

// A holder lookup that fails (native 300) does not turn a refused lock into an error. The holder
// text says unknown and quotes the native number.
TEST_F(ServerFake, AppLockHolderUnreadableStillReportsHeld) {
  session->answers = {One("-1")};
  session->fail = [](const std::string& sql) {
    if (sql.find("dm_exec_sessions") != std::string::npos)
      throw odbc::SqlFailure({{"42000", 300, "VIEW SERVER STATE permission was denied"}});
  };
  const LockAttempt held = server->TryAcquire("XemyDBU1902");
  EXPECT_FALSE(held.acquired);
  EXPECT_NE(held.holder.find("unbekannt"), std::string::npos);
  EXPECT_NE(held.holder.find("300"), std::string::npos);
}

// A lock timeout raised as error 1222 counts like a "-1" answer. The holder query still runs and
// takes the only queued answer.
TEST_F(ServerFake, AppLockTimeoutReportedAsErrorCountsAsHeld) {
  session->answers = {{{DbCell("12"), DbCell("PC7"), DbCell("xemydbu"), DbCell("sa")}}};
  session->fail = [](const std::string& sql) {
    if (sql == tsql::TryAppLock("XemyDBU1902"))
      throw odbc::SqlFailure({{"HYT00", 1222, "Lock request time out period exceeded."}});
  };
  const LockAttempt held = server->TryAcquire("XemyDBU1902");
  EXPECT_FALSE(held.acquired);
  EXPECT_EQ(held.holder, "Rechner PC7, Programm xemydbu, Anmeldung sa (Sitzung 12)");
}

// A return code that is neither a grant nor a refusal (-999) is a failure, and its description
// quotes the code.
TEST_F(ServerFake, AppLockErrorsOtherThanTimeoutAreFailures) {
  session->answers = {One("-999")};
  try {
    server->TryAcquire("XemyDBU1902");
    ADD_FAILURE() << "no error";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Source(), "srvDBU.TryAcquireAppLock");
    EXPECT_NE(e.Description().find("-999"), std::string::npos);
  }
}

}  // namespace

namespace {

// BeginTrial sends this batch: XACT_ABORT off, two nested BEGINs, and an exclusive,
// transaction-owned app lock named after @@SPID. The later checks look for that lock as the
// trial's marker.
constexpr const char* kBeginTrial =
    "SET XACT_ABORT OFF;\nBEGIN TRANSACTION;\nBEGIN TRANSACTION;\nDECLARE @marke nvarchar(64) = N'xemy_probelauf:' + "
    "CAST(@@SPID AS nvarchar(10));\nEXEC sp_getapplock @Resource = @marke, @LockMode = N'Exclusive', @LockOwner = "
    "N'Transaction', @LockTimeout = 0;";
// Answers "2" while the trial's own transaction is open: its depth, and its marker.
constexpr const char* kTrialCheck =
    "SELECT CAST(@@TRANCOUNT AS nvarchar(10)) + CASE WHEN APPLOCK_MODE(N'public', N'xemy_probelauf:' + CAST(@@SPID AS "
    "nvarchar(10)), N'Transaction') = N'Exclusive' THEN N'' ELSE N' ohne Markierung' END;";

// A trial: one marked transaction two levels deep around everything, checked after every
// statement of the caller, after every failure and before its rollback.
TEST_F(ServerFake, TrialOpensTwoLevelsAndChecksAfterTheCallersStatements) {
  // The single "2" answers the check BeginTrial sends right after its batch.
  session->answers = {One("2")};
  server->BeginTrial();
  EXPECT_TRUE(server->InTrial());
  ASSERT_EQ(session->sent.size(), 2u);
  EXPECT_EQ(session->sent[0], kBeginTrial);
  EXPECT_EQ(session->sent[1], kTrialCheck);

  session->answers = {One("2")};
  // A caller statement in a trial is followed by a check, so a COMMIT or ROLLBACK inside it is
  // noticed at once.
  server->gExecute("UPDATE t SET a = 1");
  EXPECT_EQ(session->sent.back(), kTrialCheck);

  // Generated changes keep to savepoints: no check after them.
  const std::size_t before = session->sent.size();
  // A generated change adds exactly one batch, with no check after it.
  server->gRefreshTable("t");
  EXPECT_EQ(session->sent.size(), before + 1);

  session->answers = {One("2")};
  // RollBackTrial checks first, then rolls back behind an @@TRANCOUNT guard, so an already ended
  // transaction raises no second error.
  server->RollBackTrial();
  EXPECT_EQ(session->sent[session->sent.size() - 2], kTrialCheck) << "still the transaction it began";
  EXPECT_EQ(session->sent.back(), "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;");
  EXPECT_FALSE(server->InTrial());
  const std::size_t after = session->sent.size();
  // With no trial open, RollBackTrial sends nothing.
  server->RollBackTrial();  // nothing left to undo
  EXPECT_EQ(session->sent.size(), after);
}

// A run kept whole: both levels commit in one batch, and only while the transaction is the
// trial's own and whole; a doomed or interrupted one, or one the batch finds otherwise, is
// rolled back and nothing is kept.
TEST_F(ServerFake, CommitTrialKeepsTheWholeOnlyWhenItIsStillTheTrialsOwn) {
  session->answers = {One("2")};
  server->BeginTrial();
  session->answers = {One("2")};
  server->gExecute("UPDATE t SET a = 1");
  // "ok" from the commit batch means both levels were committed.
  session->answers = {One("ok")};
  server->CommitTrial();
  EXPECT_FALSE(server->InTrial());
  const std::string& commit = session->sent.back();
  // The commit batch commits only at depth 2, with a committable transaction (XACT_STATE 1) and
  // the trial's lock still held, and both COMMITs travel in that one batch.
  EXPECT_NE(commit.find("IF @@TRANCOUNT = 2 AND XACT_STATE() = 1 AND APPLOCK_MODE(N'public', N'xemy_probelauf:'"),
            std::string::npos)
      << commit;
  EXPECT_NE(commit.find("COMMIT TRANSACTION;\n    COMMIT TRANSACTION;"), std::string::npos) << commit;

  struct Case {
    const char* what;
    std::function<void(COdbcUpdateServer&)> before;
    const char* found;  // the commit batch's answer
    std::int32_t number;
  };
  // An interrupt before CommitTrial, and a commit batch that answers with a depth and state
  // instead of "ok", each end the trial with their own failure number.
  const Case cases[] = {
      {"interrupted", [](COdbcUpdateServer& s) { s.Interrupt("SIGTERM"); }, "ok", kErrInterrupted},
      {"the batch finds another depth", [](COdbcUpdateServer&) {}, "1 statt 2, XACT_STATE 1", kErrTrialTransactionLost},
  };
  for (const Case& c : cases) {
    // SetUp builds a fresh server and fake for each case; the previous ones are destroyed.
    SetUp();
    session->answers = {One("2")};
    server->BeginTrial();
    c.before(*server);
    // Interrupted, no commit batch goes: the rollback's own check is the only question.
    if (c.number == kErrInterrupted)
      session->answers = {One("2")};
    else
      session->answers = {One(c.found)};
    try {
      server->CommitTrial();
      ADD_FAILURE() << c.what << ": kept";
    } catch (const DBUError& e) {
      EXPECT_EQ(e.Number(), c.number) << c.what << ": " << e.Description();
    }
    // The trial ends even when its commit fails.
    EXPECT_FALSE(server->InTrial()) << c.what;
    // Interrupted, the commit never goes; found otherwise, the batch itself rolled back.
    bool committed = false, rolledBack = false;
    // The scan covers everything sent in the case. The commit batch carries its own ROLLBACK
    // branch, so in the "another depth" case that batch also counts as the rollback.
    for (const auto& sql : session->sent) {
      committed = committed || sql.find("COMMIT TRANSACTION") != std::string::npos;
      rolledBack = rolledBack || sql.find("ROLLBACK TRANSACTION") != std::string::npos;
    }
    if (c.number == kErrInterrupted) EXPECT_FALSE(committed) << c.what << ": the commit batch was sent";
    EXPECT_TRUE(rolledBack) << c.what;
  }
}

// A script that committed both levels and began two new ones leaves the depth right but not
// the marker: the trial's end says that what ran in between may have been kept.
TEST_F(ServerFake, TrialEndFindsATransactionItDidNotBegin) {
  // A generated change gets no check after it, so only the rollback's check can find the foreign
  // transaction.
  session->answers = {One("2")};
  server->BeginTrial();
  // A generated change is not checked after it: only the rollback can find what it did.
  server->gRefreshTable("t");
  // The depth is right but the marker is missing. The rollback still goes out, but it fails 50505
  // saying the work may have been committed ("kann festgeschrieben sein").
  session->answers = {One("2 ohne Markierung")};
  try {
    server->RollBackTrial();
    ADD_FAILURE() << "a foreign transaction rolled back as the trial's";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Number(), 50505);
    EXPECT_EQ(e.Source(), "srvDBU.RollBackTrial");
    EXPECT_NE(e.Description().find("kann festgeschrieben sein"), std::string::npos) << e.Description();
  }
  EXPECT_EQ(session->sent.back(), "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;") << "rolled back all the same";
  EXPECT_FALSE(server->InTrial());
}

TEST_F(ServerFake, TrialStopsWhenAStatementEndedItsTransaction) {
  struct Case {
    const char* what;
    const char* depthAfter;
  };
  // The check after the caller's COMMIT answers depth 1 or 0 instead of 2.
  for (const Case& c : {Case{"a stray COMMIT counted it down", "1"}, Case{"a ROLLBACK ended it", "0"}}) {
    SetUp();
    session->answers = {One("2")};
    server->BeginTrial();
    session->answers = {One(c.depthAfter)};
    try {
      // The failure quotes the offending statement ("Anweisung: COMMIT"), and the guarded rollback
      // goes out at once.
      server->gExecute("COMMIT");
      ADD_FAILURE() << c.what << ": no error";
    } catch (const DBUError& e) {
      EXPECT_EQ(e.Number(), 50505) << c.what;
      EXPECT_EQ(e.Source(), "srvDBU.gExecute") << c.what;
      EXPECT_NE(e.Description().find("Anweisung: COMMIT"), std::string::npos) << e.Description();
    }
    EXPECT_EQ(session->sent.back(), "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;") << "what is left of it goes";
    // The trial lasts until its rollback: nothing after the loss reaches the server, no unit
    // opens a transaction of its own, and every call fails as the trial did.
    EXPECT_TRUE(server->InTrial()) << c.what;
    // Once the trial is lost, the calls below must fail without sending anything; the count is
    // compared afterwards.
    const std::size_t sent = session->sent.size();
    // Each call fails with 50505 and the original statement's text, whatever the call is,
    // BeginUnit included.
    for (const auto& [name, call] : std::vector<std::pair<const char*, std::function<void()>>>{
             {"BeginUnit", [&] { server->BeginUnit(); }},
             {"gExecute", [&] { server->gExecute("UPDATE t SET a = 2"); }},
             {"gAddColumns", [&] { server->gAddColumns("t", {}); }},
             {"gsGetDBVersion", [&] { server->gsGetDBVersion("2x3"); }}}) {
      try {
        call();
        ADD_FAILURE() << c.what << ": " << name << " went through";
      } catch (const DBUError& e) {
        EXPECT_EQ(e.Number(), 50505) << c.what << ": " << name;
        EXPECT_NE(e.Description().find("Anweisung: COMMIT"), std::string::npos) << name << ": " << e.Description();
      }
    }
    EXPECT_EQ(session->sent.size(), sent) << c.what;
    // Counted down only (depth 1), the statement committed nothing; one that left depth 0 may
    // have committed both levels, and the trial's end says so.
    bool saysMayBeKept = false;
    // At depth 1, RollBackTrial's failure, if any, says nothing of committed work; at depth 0 it
    // says the work may be committed.
    try {
      server->RollBackTrial();
    } catch (const DBUError& e) {
      EXPECT_EQ(e.Number(), 50505);
      saysMayBeKept = e.Description().find("kann festgeschrieben sein") != std::string::npos;
    }
    EXPECT_EQ(saysMayBeKept, std::string(c.depthAfter) != "1") << c.what;
    EXPECT_FALSE(server->InTrial()) << c.what;
    // The trial was already found lost, so RollBackTrial sends only the rollback, with no check
    // before it.
    EXPECT_EQ(session->sent.back(), "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;")
        << "a doomed trial was found gone: no check of a transaction it no longer has";
    EXPECT_EQ(session->sent.size(), sent + 1);
  }
}

// A statement the server refuses inside a transaction (native 574) gets a German prefix saying so.
// It keeps the server's message and number, and the trial stays open.
TEST_F(ServerFake, TrialNamesAStatementTheServerRefusesInATransaction) {
  session->answers = {One("2")};
  server->BeginTrial();
  session->fail = [](const std::string& sql) {
    if (sql.rfind("CREATE FULLTEXT", 0) == 0)
      throw odbc::SqlFailure({{"25000", 574, "CREATE FULLTEXT INDEX statement not allowed within multi-statement transaction."}});
  };
  session->answers = {One("2")};
  try {
    server->gExecute("CREATE FULLTEXT INDEX ON t (a) KEY INDEX PK_t");
    ADD_FAILURE() << "no error";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Number(), 574);
    EXPECT_EQ(e.Description().rfind("Probelauf: diese Anweisung kann nicht innerhalb einer Transaktion laufen", 0), 0u)
        << e.Description();
    EXPECT_NE(e.Description().find("not allowed within multi-statement transaction"), std::string::npos);
  }
  EXPECT_TRUE(server->InTrial()) << "the transaction is still there";
  // Outside a trial the same refusal reads as the server wrote it.
  session->answers = {One("2")};
  // After the rollback no trial is open, so the same refusal keeps the server's wording without
  // the "Probelauf" prefix.
  server->RollBackTrial();
  try {
    server->gExecute("CREATE FULLTEXT INDEX ON t (a) KEY INDEX PK_t");
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Description().find("Probelauf"), std::string::npos);
  }
}

}  // namespace

namespace {

// The batch commits only at depth exactly 1 with XACT_STATE 1, and answers "ok". Otherwise it
// saves depth and state, rolls back whatever is open, and answers for example "0 statt 1,
// XACT_STATE 0"; the failure quotes that text as "(Transaktionstiefe ...)".
constexpr const char* kCommitUnit =
    "IF @@TRANCOUNT = 1 AND XACT_STATE() = 1\n"
    "BEGIN\n    COMMIT TRANSACTION;\n    SELECT N'ok';\nEND\n"
    "ELSE\nBEGIN\n    DECLARE @tiefe int = @@TRANCOUNT, @zustand int = XACT_STATE();\n"
    "    IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;\n"
    "    SELECT CAST(@tiefe AS nvarchar(10)) + N' statt 1, XACT_STATE ' + CAST(@zustand AS nvarchar(10));\nEND;";

// Outside a trial a unit is a transaction of its own: committed only when exactly it is open
// and usable, else rolled back and failed with 50506.
TEST_F(ServerFake, UnitIsATransactionOfItsOwnCommittedOnlyWhenWhole) {
  struct Case {
    const char* what;
    const char* answer;  // of the commit batch
    bool fails;
  };
  // Every answer other than "ok" fails 50506: depth 0 when a statement committed, depth 2 when one
  // was left open, state -1 when the transaction is doomed.
  for (const Case& c : {Case{"whole", "ok", false}, Case{"a statement committed it", "0 statt 1, XACT_STATE 0", true},
                        Case{"a statement left one open inside it", "2 statt 1, XACT_STATE 1", true},
                        Case{"doomed by a failure", "1 statt 1, XACT_STATE -1", true}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    // BeginUnit sends nothing; the BEGIN is put in front of the unit's first write.
    server->BeginUnit();
    EXPECT_TRUE(server->InUnit());
    server->gExecute("INSERT INTO t VALUES (1)");
    session->answers = {One(c.answer)};
    if (c.fails) {
      try {
        server->CommitUnit();
        ADD_FAILURE() << "no error";
      } catch (const DBUError& e) {
        EXPECT_EQ(e.Number(), 50506);
        EXPECT_EQ(e.Source(), "srvDBU.CommitUnit");
        EXPECT_NE(e.Description().find(std::string("(Transaktionstiefe ") + c.answer + ")"), std::string::npos)
            << e.Description();
        EXPECT_NE(e.Description().find("zurückgerollt"), std::string::npos) << e.Description();
      }
    } else {
      server->CommitUnit();
    }
    EXPECT_FALSE(server->InUnit());
    // The unit's BEGIN travels with its first write.
    EXPECT_EQ(session->sent, (std::vector<std::string>{"BEGIN TRANSACTION;\nINSERT INTO t VALUES (1)", kCommitUnit}));
    // The commit batch rolled back what was left; a rollback afterwards sends nothing.
    server->RollBackUnit();
    // The commit batch already ended the transaction, so the later RollBackUnit finds nothing
    // open.
    EXPECT_EQ(session->sent.size(), 2u);
  }
}

TEST_F(ServerFake, UnitRollsBackItsTransactionAndDoesNotNest) {
  // A second BeginUnit while one is open is an internal error; the first unit stays open and is
  // rolled back below.
  server->BeginUnit();
  try {
    server->BeginUnit();
    ADD_FAILURE() << "a second unit inside the first";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Number(), kErrInternal);
    EXPECT_EQ(e.Source(), "srvDBU.BeginUnit");
  }
  server->gExecute("DELETE FROM t");
  server->RollBackUnit();
  EXPECT_EQ(session->sent, (std::vector<std::string>{"BEGIN TRANSACTION;\nDELETE FROM t",
                                                     "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;"}));
  EXPECT_FALSE(server->InUnit());
  // Nothing open: neither ending sends anything.
  server->RollBackUnit();
  server->CommitUnit();
  EXPECT_EQ(session->sent.size(), 2u);
}

// Inside a trial a unit is a savepoint of the trial's transaction: its commit leaves it to the
// trial, its rollback goes back to the savepoint (unless the transaction is doomed).
TEST_F(ServerFake, UnitInsideATrialIsASavepoint) {
  // In a trial, BeginUnit sends a SAVE TRANSACTION and then a check, and the caller's statement
  // gets a check too, so each round queues two "2" answers.
  session->answers = {One("2")};
  server->BeginTrial();
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    session->sent.clear();
    session->answers = {One("2"), One("2")};
    server->BeginUnit();
    server->gExecute("UPDATE t SET a = 1");
    if (commit)
      server->CommitUnit();
    else
      server->RollBackUnit();
    std::vector<std::string> expected = {"SAVE TRANSACTION xemy_einheit;", kTrialCheck, "UPDATE t SET a = 1",
                                         kTrialCheck};
    // The unit rolls back to its savepoint only while XACT_STATE is 1, because a doomed
    // transaction allows no partial rollback.
    if (!commit) expected.push_back("IF XACT_STATE() = 1 ROLLBACK TRANSACTION xemy_einheit;");
    EXPECT_EQ(session->sent, expected);
    EXPECT_FALSE(server->InUnit());
    EXPECT_TRUE(server->InTrial());
  }
  // A statement inside the unit that ended the trial's transaction stops the trial.
  session->answers = {One("2"), One("0")};
  // Answers: "2" for the savepoint's check, then "0" for the check after COMMIT, which loses the
  // trial.
  server->BeginUnit();
  try {
    server->gExecute("COMMIT");
    ADD_FAILURE() << "no error";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Number(), 50505);
  }
  // The unit cannot commit; the trial stays a trial, refused, until its rollback.
  try {
    // The unit fails with the trial's 50505 and is closed, but the trial stays open until
    // RollBackTrial.
    server->CommitUnit();
    ADD_FAILURE() << "a unit of a lost trial committed";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Number(), 50505);
  }
  EXPECT_FALSE(server->InUnit());
  EXPECT_TRUE(server->InTrial());
  // The statement left depth 0: it may have committed the trial's work, and the end says so.
  EXPECT_THROW(server->RollBackTrial(), DBUError);
  EXPECT_FALSE(server->InTrial());
}

// SaysConnectionLost looks at every record, not only the first. SQLSTATE 08S01, 08003 or 08007
// counts, and so do the driver's HY000 texts for a failed read or write, an unexpected EOF, a
// close by the server or a reset. 08001, timeouts, deadlocks and generic errors do not.
TEST(ConnectionLost, RecognisedByStateOrByTheDriversWords) {
  struct Case {
    const char* what;
    std::vector<odbc::SqlDiagnostic> records;
    bool lost;
  };
  const Case cases[] = {
      {"link failure", {{"08S01", 0, "[FreeTDS][SQL Server]Communication link failure"}}, true},
      {"not open", {{"08003", 0, "Connection not open"}}, true},
      {"lost during a commit", {{"08007", 0, "Connection failure during transaction"}}, true},
      {"read failed as HY000", {{"HY000", 20004, "[FreeTDS][SQL Server]Read from the server failed"}}, true},
      {"write failed as HY000", {{"HY000", 20006, "[FreeTDS][SQL Server]Write to the server failed"}}, true},
      {"EOF as HY000", {{"HY000", 20017, "[FreeTDS][SQL Server]Unexpected EOF from the server"}}, true},
      {"closed by the server", {{"HY000", 0, "[FreeTDS][SQL Server]Server closed connection"}}, true},
      {"reset", {{"HY000", 0, "[FreeTDS][SQL Server]Connection reset by peer"}}, true},
      {"lost in a later record", {{"01000", 0, "Warnung"}, {"08S01", 0, "Communication link failure"}}, true},
      // Says nothing of the connection: only the driver's dead flag tells.
      {"unknown error", {{"HY000", 0, "[FreeTDS][SQL Server]Unknown error"}}, false},
      {"cannot connect at all", {{"08001", 0, "[FreeTDS][SQL Server]Unable to connect to data source"}}, false},
      {"server error", {{"42000", 2627, "Violation of PRIMARY KEY constraint"}}, false},
      {"deadlock victim", {{"40001", 1205, "Transaction was deadlocked"}}, false},
      {"timeout", {{"HYT00", 0, "Query timeout expired"}}, false},
      {"no records", {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(odbc::SaysConnectionLost(c.records), c.lost) << c.what;
}

// A lost connection fails with 50507 saying what the server did with what was open; after it
// nothing more is sent.
TEST_F(ServerFake, LostConnectionSaysSoAndWhatTheServerRolledBack) {
  // before opens what the case needs, call is where the failure hits, record and deadFlag say what
  // the driver reports, and says is the phrase on what the server rolled back.
  struct Case {
    const char* what;
    std::function<void(COdbcUpdateServer&, FakeSession&)> before;  // what is open
    std::function<void(COdbcUpdateServer&)> call;                 // where it breaks
    odbc::SqlDiagnostic record;
    bool deadFlag;
    const char* source;
    const char* says;
  };
  const auto inUnit = [](COdbcUpdateServer& s, FakeSession&) {
    s.BeginUnit();
    s.gExecute("INSERT INTO t VALUES (0)");  // the unit's transaction is open
  };
  const auto inTrial = [](COdbcUpdateServer& s, FakeSession& f) {
    f.answers = {{{DbCell("2")}}};
    s.BeginTrial();
  };
  const auto nothing = [](COdbcUpdateServer&, FakeSession&) {};
  const auto execute = [](COdbcUpdateServer& s) { s.gExecute("INSERT INTO t VALUES (1)"); };
  // The driver's dead flag alone also makes a failure count as a lost connection, even when the
  // record says only "Unknown error". The text differs for a unit, a unit's commit, a trial, and
  // the time between units.
  const Case cases[] = {
      {"in a unit", inUnit, execute, {"08S01", 0, "Communication link failure"}, false, "srvDBU.gExecute",
       "Der Server hat die offene Arbeitseinheit zurückgerollt"},
      {"reset seen only by the driver", inUnit, execute, {"HY000", 0, "[FreeTDS][SQL Server]Unknown error"}, true,
       "srvDBU.gExecute", "Der Server hat die offene Arbeitseinheit zurückgerollt"},
      {"at the unit's commit", inUnit, [](COdbcUpdateServer& s) { s.CommitUnit(); },
       {"08S01", 0, "Communication link failure"}, false, "srvDBU.CommitUnit", "ist offen; sie gilt ganz oder gar nicht"},
      {"in a trial", inTrial, execute, {"08S01", 0, "Communication link failure"}, false, "srvDBU.gExecute",
       "Transaktion des Probelaufs zurückgerollt"},
      {"between units", nothing, [](COdbcUpdateServer& s) { s.gsGetDBVersion("2x3"); },
       {"08S01", 0, "Communication link failure"}, false, "srvDBU.gsGetDBVersion",
       "Eine offene Transaktion hat der Server zurückgerollt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.before(*server, *session);
    const auto record = c.record;
    // From here on every batch fails with the case's record.
    session->fail = [record](const std::string&) { throw odbc::SqlFailure({record}); };
    session->dead = c.deadFlag;
    try {
      c.call(*server);
      ADD_FAILURE() << "no error";
    } catch (const DBUError& e) {
      EXPECT_EQ(e.Number(), 50507);
      EXPECT_EQ(e.Source(), c.source);
      EXPECT_NE(e.Description().find("Die Verbindung zur Datenbank ist abgebrochen"), std::string::npos)
          << e.Description();
      EXPECT_NE(e.Description().find(c.says), std::string::npos) << e.Description();
      // The driver's own message stays in the description after the server's explanation.
      EXPECT_NE(e.Description().find(record.message), std::string::npos) << "the driver's own words stay";
    }
    EXPECT_TRUE(server->ConnectionLost());
    // Nothing more goes out: the unit cannot commit, the rollbacks have nothing to do, every
    // operation fails at once.
    const std::size_t sent = session->sent.size();
    // A unit still marked open refuses to commit with 50507, without sending anything.
    if (server->InUnit()) {
      try {
        server->CommitUnit();
        ADD_FAILURE() << "a unit committed after the loss";
      } catch (const DBUError& e) {
        EXPECT_EQ(e.Number(), 50507);
      }
    }
    // After the loss both rollbacks send nothing and only clear the unit and trial states.
    server->RollBackUnit();
    server->RollBackTrial();
    EXPECT_FALSE(server->InUnit());
    EXPECT_FALSE(server->InTrial());
    // Every later call fails at once with 50507, saying the connection was already lost ("schon
    // abgebrochen").
    try {
      server->gExecute("UPDATE t SET a = 2");
      ADD_FAILURE() << "no error after the loss";
    } catch (const DBUError& e) {
      EXPECT_EQ(e.Number(), 50507);
      EXPECT_NE(e.Description().find("schon abgebrochen"), std::string::npos) << e.Description();
    }
    EXPECT_EQ(session->sent.size(), sent);
  }
}

// A failure that is no lost connection keeps its own number, also inside a unit.
TEST_F(ServerFake, AnOrdinaryFailureInAUnitIsNoLostConnection) {
  // An ordinary failure such as 2627 keeps its native number, leaves the connection usable and
  // leaves the unit open, so the normal guarded rollback goes out.
  server->BeginUnit();
  session->fail = [](const std::string& sql) {
    if (sql.find("INSERT") != std::string::npos)
      throw odbc::SqlFailure({{"23000", 2627, "Violation of PRIMARY KEY constraint"}});
  };
  try {
    server->gExecute("INSERT INTO t VALUES (1)");
    ADD_FAILURE() << "no error";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Number(), 2627);
  }
  EXPECT_FALSE(server->ConnectionLost());
  EXPECT_TRUE(server->InUnit());
  server->RollBackUnit();
  EXPECT_EQ(session->sent.back(), "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;");
}

}  // namespace

namespace {

// A failure of the session dooms the unit in hand: a task that swallows it (as the tasks that
// tolerate every failure of their own do) gets the same failure from every later call, none
// of which reaches the server, and the unit cannot commit. Scripted as SQL Server behaves: a
// lock timeout (1222) ends only the statement and keeps the transaction open, so without the
// doom the unit would commit without its change.
TEST_F(ServerFake, ASessionFailureDoomsTheUnitWhateverTheTaskTolerates) {
  // number is the failure that every later call of the doomed unit repeats: 1222 becomes 50510, a
  // deadlock keeps 1205 and a lost link gives 50507.
  struct Case {
    const char* what;
    odbc::SqlDiagnostic record;
    std::int32_t number;  // the unit's failure; 0: a statement's own, which dooms nothing
  };
  const Case cases[] = {
      {"lock timeout, transaction kept", {"HY000", 1222, "Lock request time out period exceeded."}, 50510},
      {"deadlock victim", {"40001", 1205, "Transaction (Process ID 57) was deadlocked on lock resources"}, 1205},
      {"connection lost", {"08S01", 0, "Communication link failure"}, 50507},
      {"the statement's own error", {"42S21", 2705, "Column names in each table must be unique."}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    server->BeginUnit();
    const auto record = c.record;
    session->fail = [record](const std::string& sql) {
      // The fake fails only the batch holding ALTER TABLE, the unit's first write, which also
      // carries its BEGIN.
      if (sql.find("ALTER TABLE") != std::string::npos) throw odbc::SqlFailure({record});
    };
    try {
      server->gAddColumns("tSZFibuSteuern", {Column("dcEinlVJ", 5, 0, 0, "0", "")});
    } catch (...) {  // the task tolerates every failure of its own
    }
    const std::size_t sent = session->sent.size();
    session->answers = {One("ok")};
    // A statement's own error (2705) dooms nothing: the unit goes on and commits with the normal
    // batch.
    if (c.number == 0) {
      server->gExecute("UPDATE tSZFibuSteuern SET dcEinlVJ = 0");
      server->CommitUnit();
      EXPECT_EQ(session->sent.back(), kCommitUnit) << "a statement's own failure is the task's to judge";
      continue;
    }
    // Each later call, whether it reads, writes or commits, repeats the unit's failure with its
    // original source srvDBU.gAddColumns, and none of them reaches the server.
    for (const auto& [name, call] : std::vector<std::pair<const char*, std::function<void()>>>{
             {"gExecute", [&] { server->gExecute("UPDATE tSZFibuSteuern SET dcEinlVJ = 0"); }},
             {"gbColumnExists", [&] { server->gbColumnExists("tSZFibuSteuern", "dcEinlVJ"); }},
             {"CommitUnit", [&] { server->CommitUnit(); }}}) {
      try {
        call();
        ADD_FAILURE() << name << " went through in a doomed unit";
      } catch (const DBUError& e) {
        EXPECT_EQ(e.Number(), c.number) << name;
        EXPECT_EQ(e.Source(), "srvDBU.gAddColumns") << name << ": the failure as it happened";
      }
    }
    EXPECT_FALSE(server->InUnit()) << "the refused commit rolled the unit back";
    // The only batch added after the failure is the guarded rollback sent by the refused commit.
    for (std::size_t i = sent; i < session->sent.size(); ++i)
      EXPECT_EQ(session->sent[i], "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;") << "only the rollback goes out";
    // The next unit starts clean (a deadlock victim's unit runs again).
    if (c.number != 50507) {
      // The failure is cleared so the next unit runs normally; after a lost link nothing more may
      // be sent, so that case skips this.
      session->fail = nullptr;
      server->BeginUnit();
      server->gExecute("UPDATE tSZFibuSteuern SET dcEinlVJ = 0");
      session->answers = {One("ok")};
      server->CommitUnit();
      EXPECT_EQ(session->sent.back(), kCommitUnit);
    }
  }
}

// In a trial a deadlock victim's rollback takes the trial's transaction: the trial is doomed and
// stays a trial, so the retry is refused (decided by the state before the failure) and no unit
// opens a transaction of its own until the trial's rollback.
TEST_F(ServerFake, ADeadlockVictimInATrialIsNeverRunAgainOutsideIt) {
  // The unit inside the trial is a savepoint, and its check takes this "2".
  session->answers = {One("2")};
  server->BeginTrial();
  session->answers = {One("2")};
  server->BeginUnit();
  session->fail = [](const std::string& sql) {
    if (sql.rfind("UPDATE", 0) == 0) throw odbc::SqlFailure({{"40001", 1205, "Transaction was deadlocked"}});
  };
  // The check after the deadlocked statement answers depth 0. The deadlock took the trial's whole
  // transaction, so the failure becomes 50505 naming the deadlock ("Verklemmung").
  session->answers = {One("0")};  // the server rolled the whole transaction back
  std::optional<DBUError> failure;
  try {
    server->gExecute("UPDATE t SET a = 1");
  } catch (const DBUError& e) {
    failure = e;
  }
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Number(), 50505);
  EXPECT_NE(failure->Description().find("Verklemmung"), std::string::npos) << failure->Description();
  server->RollBackUnit();
  EXPECT_TRUE(server->InTrial());
  // RetryUnit is false both for that failure and for a bare kErrDeadlockVictim while the doomed
  // trial lasts.
  EXPECT_FALSE(server->RetryUnit(*failure, 1));
  EXPECT_FALSE(server->RetryUnit(DBUError(kErrDeadlockVictim, "srvDBU.gExecute", "deadlocked"), 1));
  const std::size_t sent = session->sent.size();
  // BeginUnit is refused without sending a BEGIN, so no unit can open a transaction of its own.
  EXPECT_THROW(server->BeginUnit(), DBUError);
  EXPECT_EQ(session->sent.size(), sent) << "no BEGIN TRANSACTION outside the trial";
  server->RollBackTrial();
  EXPECT_FALSE(server->InTrial());
}

// An interrupt cancels the statement running and refuses everything after it but the
// rollbacks, the lock's release and a version read outside any unit.
TEST_F(ServerFake, AnInterruptEndsTheUnitAndRefusesTheRest) {
  // The lock is taken first so that its release can be checked after the interrupt.
  session->answers = {{{DbCell("0"), DbCell("XemyDBU.Update:db")}}};
  ASSERT_TRUE(server->TryAcquire("XemyDBU.Update").acquired);
  server->BeginUnit();
  // The cancel arrives while the statement runs: the driver reports it as cancelled.
  session->fail = [this](const std::string& sql) {
    // Interrupt is called while the statement is still inside the session call, and the driver's
    // HY008 cancel comes out as kErrInterrupted with the reason in its text.
    if (sql.find("UPDATE t SET a = 1") == std::string::npos) return;
    server->Interrupt("SIGTERM");
    throw odbc::SqlFailure({{"HY008", 0, "Operation canceled"}});
  };
  try {
    server->gExecute("UPDATE t SET a = 1");
    ADD_FAILURE() << "no failure";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Number(), kErrInterrupted);
    EXPECT_NE(e.Description().find("SIGTERM"), std::string::npos) << e.Description();
  }
  EXPECT_TRUE(server->Interrupted());
  const std::size_t sent = session->sent.size();
  // After the interrupt gExecute sends nothing, and CommitUnit is refused but sends the guarded
  // rollback, so exactly one batch is added.
  EXPECT_THROW(server->gExecute("UPDATE t SET a = 2"), DBUError);
  EXPECT_THROW(server->CommitUnit(), DBUError);
  EXPECT_EQ(session->sent.size(), sent + 1);
  EXPECT_EQ(session->sent.back(), "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;");
  EXPECT_THROW(server->BeginUnit(), DBUError);
  session->fail = nullptr;
  // A version read outside any unit still goes through.
  session->answers = {One("19.02.5")};
  EXPECT_EQ(server->gsGetDBVersion("2x3"), "19.02.5") << "where the database stands can still be read";
  // The release still goes out, under the name the server answered at acquisition.
  server->Release("XemyDBU.Update");
  EXPECT_EQ(session->sent.back(), tsql::ReleaseAppLock("XemyDBU.Update:db"));
}

}  // namespace

namespace {

// A unit that only reads holds no transaction: its bracket costs no round trip. Its first write
// (or a caller's query that may write) opens the transaction first.
TEST_F(ServerFake, AUnitOpensItsTransactionAtItsFirstWrite) {
  // sent holds the batches between BeginUnit and the commit.
  struct Case {
    const char* what;
    std::function<void(COdbcUpdateServer&)> body;
    std::vector<std::string> sent;  // after BeginUnit, before the commit
  };
  // Reads go out unwrapped. The first write carries "BEGIN TRANSACTION;\n" in front, and a caller
  // query holding an INSERT counts as a write. CREATE PROCEDURE and CREATE OR ALTER VIEW get the
  // BEGIN as a batch of its own, recognised past comments, letter case and extra spaces.
  const Case cases[] = {
      {"reads only",
       [](COdbcUpdateServer& s) {
         s.gbRecordExists("SELECT idKind FROM dbo.tKind WHERE idKind = 1");
         s.gbColumnExists("t", "a");
       },
       {"SELECT idKind FROM dbo.tKind WHERE idKind = 1", tsql::ColumnExists("t", "a")}},
      {"a read, then writes: the BEGIN travels with the first",
       [](COdbcUpdateServer& s) {
         s.gvGetValue("SELECT COUNT(*) FROM t");
         s.gExecute("UPDATE t SET a = 1");
         s.gExecute("UPDATE t SET a = 2");
       },
       {"SELECT COUNT(*) FROM t", "BEGIN TRANSACTION;\nUPDATE t SET a = 1", "UPDATE t SET a = 2"}},
      {"a caller's query that writes",
       [](COdbcUpdateServer& s) { s.gvGetValue("SELECT 1 INSERT INTO t VALUES (1)"); },
       {"BEGIN TRANSACTION;\nSELECT 1 INSERT INTO t VALUES (1)"}},
      {"a generated change", [](COdbcUpdateServer& s) { s.gRefreshTable("t"); },
       {"BEGIN TRANSACTION;\n" + tsql::RefreshTable("t", tsql::Dialect::kSqlServer)}},
      {"a statement that must begin its batch gets the BEGIN ahead",
       [](COdbcUpdateServer& s) { s.gExecute("-- Kopf\r\n/* alt */ CREATE  PROCEDURE dbo.p AS SELECT 1"); },
       {"BEGIN TRANSACTION;", "-- Kopf\r\n/* alt */ CREATE  PROCEDURE dbo.p AS SELECT 1"}},
      {"CREATE OR ALTER VIEW too",
       [](COdbcUpdateServer& s) { s.gExecute("create or alter view dbo.v as select 1 as a"); },
       {"BEGIN TRANSACTION;", "create or alter view dbo.v as select 1 as a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    server->BeginUnit();
    c.body(*server);
    EXPECT_EQ(session->sent, c.sent);
    // A unit wrote if some batch began with the BEGIN. Only then does CommitUnit send its batch; a
    // read-only unit's commit sends nothing.
    const bool wrote = std::any_of(c.sent.begin(), c.sent.end(),
                                   [](const std::string& q) { return q.rfind("BEGIN TRANSACTION;", 0) == 0; });
    session->answers = {One("ok")};
    server->CommitUnit();
    EXPECT_FALSE(server->InUnit());
    EXPECT_EQ(session->sent.size(), c.sent.size() + (wrote ? 1 : 0));
    if (wrote) EXPECT_EQ(session->sent.back(), kCommitUnit);
  }
}

}  // namespace

namespace {

// A batch the server refuses whole (a compile error) never ran the BEGIN it carried: the unit
// stays pending, so a task that tolerates the failure still commits rightly; a batch that failed
// after its BEGIN ran leaves the transaction to the unit.
TEST_F(ServerFake, AFailedBatchThatCarriedTheBeginIsCheckedForIt) {
  struct Case {
    const char* what;
    const char* depthAfter;  // what SELECT @@TRANCOUNT answers after the failure
    bool commitSent;
  };
  // "0" means the batch never ran its BEGIN, so no commit batch is sent; "1" means the BEGIN ran,
  // so the commit batch goes.
  for (const Case& c : {Case{"refused whole", "0", false}, Case{"failed after its BEGIN", "1", true}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    server->BeginUnit();
    session->fail = [](const std::string& sql) {
      if (sql.find("ALTER TABLE") != std::string::npos)
        throw odbc::SqlFailure({{"42S22", 207, "Invalid column name 'x'."}});
    };
    // After the failing batch the server asks "SELECT @@TRANCOUNT;" to learn whether the BEGIN it
    // carried ran.
    session->answers = {One(c.depthAfter)};
    EXPECT_THROW(server->gExecute("ALTER TABLE t ADD y AS x"), DBUError);
    EXPECT_EQ(session->sent.back(), "SELECT @@TRANCOUNT;");
    session->fail = nullptr;
    session->answers = {One("ok")};
    server->CommitUnit();  // the task tolerated it
    EXPECT_EQ(session->sent.back() == kCommitUnit, c.commitSent) << session->sent.back();
    // Where the BEGIN never ran, a fresh unit's first write carries the BEGIN again.
    if (!c.commitSent) {
      // The next write of a fresh unit carries its BEGIN again.
      server->BeginUnit();
      server->gExecute("UPDATE t SET a = 1");
      EXPECT_EQ(session->sent.back(), "BEGIN TRANSACTION;\nUPDATE t SET a = 1");
    }
  }
}

}  // namespace
