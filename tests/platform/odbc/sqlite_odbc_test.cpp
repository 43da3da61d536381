// The generic ODBC path (driver manager, wide functions, results, diagnostics, failed
// connections) against SQLite's ODBC driver, with SQL that SQLite and SQL Server both accept.
#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <filesystem>

#include "host/dbu_error.h"
#include "platform/odbc/odbc_connection.h"
#include "platform/odbc/odbc_server.h"
#include "tests/platform/odbc/shared_cases.h"

namespace {

using namespace xemy;

class SqliteOdbc : public testing::Test {
 protected:
  void SetUp() override {
    // Without the driver file there is nothing to connect to, so the whole fixture is skipped
    // rather than failed.
    if (!std::filesystem::exists(XEMY_SQLITE_ODBC_DRIVER))
      GTEST_SKIP() << "SQLite ODBC driver missing: install libsqliteodbc";
    // SQLite's driver has no wide functions, so unixODBC converts our UTF-16 to the process'
    // character set; that must be UTF-8 (FreeTDS and Microsoft's driver take UTF-16 as is).
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr) << "locale C.UTF-8 missing";
    // mkstemp needs a writable array ending in six X; it replaces them in place and creates the
    // file, so tmpl then holds the real path.
    char tmpl[] = "/tmp/xemy_odbc_XXXXXX";
    const int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    // Only the path is needed: the descriptor is closed at once, and the driver opens the
    // zero-length file as an empty SQLite database.
    close(fd);
    // file_ must be set before ConnectionString is called on the next line.
    file_ = tmpl;
    server_ = COdbcUpdateServer::Open(ConnectionString());
  }
  void TearDown() override {
    // The server is released before the file is removed, so its connection is closed first.
    server_.reset();
    if (!file_.empty()) std::filesystem::remove(file_);
  }
  // Also used by tests that open a second connection to the same database file.
  std::string ConnectionString() const {
    return std::string("Driver=") + XEMY_SQLITE_ODBC_DRIVER + ";Database=" + file_ + ";";
  }

  std::string file_;
  std::unique_ptr<COdbcUpdateServer> server_;
};

TEST_F(SqliteOdbc, ExecuteValuesRowsAndNulls) { odbc_test::ExecuteValuesRowsAndNulls(*server_); }

TEST_F(SqliteOdbc, UmlautsAndLongTextsRoundTripThroughTheWideApi) {
  server_->gExecute("CREATE TABLE Texte (id INTEGER, t TEXT)");
  // Characters of the basic plane only: unixODBC converts for an ANSI driver through UCS-2.
  const std::string umlauts = "Änderung für Größe, Übermaß – 50 €";
  std::string longText;
  // 3000 repetitions of three two-byte umlauts give 9000 characters, or 18000 bytes of UTF-8.
  for (int i = 0; i < 3000; ++i) longText += "äöü";  // longer than one read buffer
  // The texts hold no apostrophe, so pasting them into the SQL literal keeps the statement well
  // formed.
  server_->gExecute("INSERT INTO Texte (id, t) VALUES (1, '" + umlauts + "')");
  server_->gExecute("INSERT INTO Texte (id, t) VALUES (2, '" + longText + "')");
  EXPECT_EQ(server_->gvGetValue("SELECT t FROM Texte WHERE id = 1"), umlauts);
  EXPECT_EQ(server_->gvGetValue("SELECT t FROM Texte WHERE id = 2"), longText);
  // The search text is written out again so the match happens in the database, not only in a
  // comparison of the values read back.
  EXPECT_TRUE(server_->gbRecordExists("SELECT id FROM Texte WHERE t = 'Änderung für Größe, Übermaß – 50 €'"));
}

TEST_F(SqliteOdbc, StatementHoldingNulRunsNotEvenItsHead) {
  using namespace std::string_literals;
  server_->gExecute("CREATE TABLE t (id INTEGER)");
  server_->gExecute("INSERT INTO t (id) VALUES (1)");
  server_->gExecute("INSERT INTO t (id) VALUES (2)");
  // The s suffix keeps the embedded NUL and the text after it in the string; a plain literal would
  // end at the NUL and leave a valid DELETE.
  const std::string cut = "DELETE FROM t\0 WHERE id = 1"s;
  try {
    server_->gExecute(cut);
    ADD_FAILURE() << "no error";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Number(), 50508);
  }
  // The connection itself refuses too, whoever calls it.
  auto connection = odbc::OdbcConnection::Open(ConnectionString());
  EXPECT_THROW(connection->Execute(cut), DBUError);
  // Two rows still present show that the DELETE before the NUL ran on neither path.
  EXPECT_EQ(server_->gvGetValue("SELECT COUNT(*) FROM t"), "2");
}

TEST_F(SqliteOdbc, StatementErrorCarriesSqlStateMessageAndSource) {
  try {
    server_->gExecute("SELECT nix FROM GibtEsNicht");
    ADD_FAILURE() << "no error";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Source(), "srvDBU.gExecute");
    EXPECT_NE(e.Description().find("[SQLSTATE "), std::string::npos) << e.Description();
    EXPECT_NE(e.Description().find("GibtEsNicht"), std::string::npos) << e.Description();
    EXPECT_NE(e.Number(), 0);
  }
  try {
    // The misspelled keyword gives a syntax error, and the source names the method called, not
    // gExecute.
    server_->gvGetRows("SELEKT 1");
    ADD_FAILURE() << "no error";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Source(), "srvDBU.gvGetRows");
    EXPECT_NE(e.Description().find("syntax"), std::string::npos) << e.Description();
  }
  // The connection stays usable after a failure.
  EXPECT_EQ(server_->gvGetValue("SELECT 1 + 1"), "2");
}

TEST_F(SqliteOdbc, ConnectionNamesItsDbmsSoSqlServerSettingsStayAway) {
  auto c = odbc::OdbcConnection::Open(ConnectionString());
  EXPECT_EQ(c->DbmsName(), "SQLite");
}

TEST(OdbcOpen, FailedConnectionReportsSqlStateAndMasksThePassword) {
  // The password is braced and holds a semicolon, so masking must cover everything up to the
  // closing brace; the checks below require that neither half shows.
  const std::string cs = "Driver=/nonexistent/libxemynodriver.so;Database=/tmp/x.db;UID=admin;PWD={Geheim;42}";
  try {
    COdbcUpdateServer::Open(cs);
    ADD_FAILURE() << "no error";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Source(), "srvDBU.Open");
    EXPECT_NE(e.Description().find("Verbindung zur Datenbank ist fehlgeschlagen"), std::string::npos);
    EXPECT_NE(e.Description().find("PWD=***"), std::string::npos) << e.Description();
    EXPECT_NE(e.Description().find("[SQLSTATE "), std::string::npos) << e.Description();
    EXPECT_EQ(e.Description().find("Geheim"), std::string::npos) << e.Description();
    EXPECT_EQ(e.Description().find("42}"), std::string::npos) << e.Description();
  }
}

TEST(OdbcOpen, UnknownDataSourceNamesTheDriverManagersState) {
  try {
    // unixODBC reports an unknown data source name with SQLSTATE IM002, and this password must not
    // appear in the message either.
    COdbcUpdateServer::Open("DSN=xemy_gibt_es_nicht;PWD=pw123");
    ADD_FAILURE() << "no error";
  } catch (const DBUError& e) {
    EXPECT_NE(e.Description().find("IM002"), std::string::npos) << e.Description();
    EXPECT_EQ(e.Description().find("pw123"), std::string::npos) << e.Description();
  }
}

}  // namespace
