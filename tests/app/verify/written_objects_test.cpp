// What a statement writes, read from its text: the tables verify reads before the replay first
// writes them. A name missed here is a table whose drift verify cannot see.
#include <gtest/gtest.h>

#include "app/verify/written_objects.h"

namespace xemy::app {
namespace {

using Names = std::set<std::string>;

struct Case {
  const char* what;
  const char* sql;
  Names tables;
  Names procedures;
  Names defined;
};

const Case kCases[] = {
    {"insert with into and schema", "INSERT INTO [dbo].[tMPVersion_MPAuftrag] (a) VALUES (1)", {"tmpversion_mpauftrag"}, {}, {}},
    {"insert without into", "INSERT dbo.tAktentypDV ( flAktentyp, flDokV ) VALUES (8, 1)", {"taktentypdv"}, {}, {}},
    {"update by name", "UPDATE dbo.Applikationen SET App_Class = N'x' WHERE App_Id = 3702", {"applikationen"}, {}, {}},
    {"update through an alias",
     "UPDATE MP SET MP.a = 1 FROM dbo.tMPVersion AS MP INNER JOIN dbo.tAuftrag A ON A.id = MP.id",
     {"tmpversion"}, {}, {}},
    {"delete through an alias", "DELETE W FROM dbo.tWorkspaces W WHERE W.x = 1", {"tworkspaces"}, {}, {}},
    {"delete without from", "DELETE tLookup WHERE ID = 3", {"tlookup"}, {}, {}},
    {"a procedure called, a parameter named", "EXEC dbo.GvAuftBuchung_Persist @id = 1, @x = 2", {}, {"gvauftbuchung_persist"}, {}},
    {"a call by EXECUTE with a result variable", "EXECUTE @rc = dbo.spQuor_get_id 'x'", {}, {"spquor_get_id"}, {}},
    {"dynamic SQL read in its string", "EXEC sp_executesql N'UPDATE dbo.Einstellungen SET a = 1'", {"einstellungen"},
     {"sp_executesql"}, {}},
    {"a table variable is no table", "DECLARE @t TABLE (a int); INSERT INTO @t VALUES (1)", {}, {}, {}},
    {"drop and create a procedure",
     "IF EXISTS (SELECT * FROM sys.objects WHERE name = N'P') DROP PROCEDURE [dbo].[TAX_P]\nCREATE PROCEDURE "
     "[dbo].[TAX_P] AS SELECT 1",
     {}, {}, {"tax_p"}},
    {"create a table and an index on it",
     "CREATE TABLE [dbo].[SBA_Verweise]([idClient] [int] NOT NULL)\nCREATE CLUSTERED INDEX [UDIdx] ON "
     "[dbo].[SBA_Verweise] ([idClient] ASC)",
     {}, {}, {"sba_verweise"}},
    {"ON DELETE CASCADE writes no rows",
     "ALTER TABLE dbo.a ADD CONSTRAINT fk FOREIGN KEY (x) REFERENCES dbo.b (y) ON DELETE CASCADE ON UPDATE NO ACTION",
     {}, {}, {"a"}},
    {"a select writes nothing", "SELECT * FROM dbo.Dokumentvorlagen d JOIN dbo.x ON 1 = 1", {}, {}, {}},
};

TEST(ObjectsWritten, ReadsWhatAStatementWrites) {
  for (const auto& c : kCases) {
    const WrittenObjects w = ObjectsWritten(c.sql);
    EXPECT_EQ(w.tables, c.tables) << c.what;
    EXPECT_EQ(w.procedures, c.procedures) << c.what;
    EXPECT_EQ(w.defined, c.defined) << c.what;
  }
}

TEST(ObjectsWritten, PlainNamesLoseBracketsAndCase) {
  EXPECT_EQ(PlainName("[Dokumentvorlagen]"), "dokumentvorlagen");
  EXPECT_EQ(PlainName("tEMVBank"), "temvbank");
}

}  // namespace
}  // namespace xemy::app
