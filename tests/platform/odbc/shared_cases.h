// Cases of the generic ODBC path written once, in SQL that SQLite and SQL Server both accept,
// and run against every backend the tests have: SQLite's ODBC driver always, the live server
// when one is configured.
#pragma once

#include <gtest/gtest.h>

#include "platform/odbc/odbc_server.h"

namespace xemy::odbc_test {

// Statements, single values, rows and NULLs on an empty database (creates table Kunde).
inline void ExecuteValuesRowsAndNulls(IUpdateServer& s) {
  s.gExecute("CREATE TABLE Kunde (id INTEGER NOT NULL, name VARCHAR(50), ort VARCHAR(50))");
  s.gExecute("INSERT INTO Kunde (id, name, ort) VALUES (1, 'Müller & Söhne', 'Köln')");
  s.gExecute("INSERT INTO Kunde (id, name, ort) VALUES (2, 'Straße', NULL)");

  EXPECT_EQ(s.gvGetValue("SELECT name FROM Kunde WHERE id = 1"), "Müller & Söhne");
  EXPECT_EQ(s.gvGetValue("SELECT ort FROM Kunde WHERE id = 2"), "");   // NULL
  EXPECT_EQ(s.gvGetValue("SELECT ort FROM Kunde WHERE id = 99"), "");  // no row
  EXPECT_EQ(s.gvGetValue("SELECT COUNT(*) FROM Kunde"), "2");
  EXPECT_TRUE(s.gbRecordExists("SELECT id FROM Kunde WHERE name = 'Straße'"));
  EXPECT_FALSE(s.gbRecordExists("SELECT id FROM Kunde WHERE name = 'Strasse'"));

  const RowSet rows = s.gvGetRows("SELECT id, name, ort FROM Kunde ORDER BY id");
  ASSERT_EQ(rows.RowCount(), 2u);
  ASSERT_EQ(rows.ColumnCount(), 3u);
  EXPECT_EQ(rows.At(0, 1), DbCell("2"));
  EXPECT_EQ(rows.At(2, 0), DbCell("Köln"));
  EXPECT_EQ(rows.At(2, 1), std::nullopt);
  EXPECT_TRUE(s.gvGetRows("SELECT id FROM Kunde WHERE id > 5").Empty());
}

}  // namespace xemy::odbc_test
