/*
 * Classifies each row-writing statement of the builds against a fixed table of text pieces, each
 * tied to one build or to every build and marked as the release's or the office's. Statements are
 * compared after Folded collapses their whitespace, so each piece must itself be written with
 * single blanks. WritesRows first decides whether a statement writes rows at all. ClassifyWrite
 * then finds its line, and an office line wins over any release line. CallsOf lets a statement
 * made only of procedure calls be judged call by call.
 */
#include "app/verify/release_line.h"

#include <algorithm>
#include <cctype>

#include "app/verify/written_objects.h"

namespace xemy::app {

namespace {

using Owner = DataWrite::Owner;
// Short names that keep each table line narrow.
constexpr Owner R = Owner::kRelease;
constexpr Owner O = Owner::kOffice;

// Reviewed statement by statement against the build scripts and the tasks. A statement is the
// office's when any office line matches it, else the release's by the first line that does.
const std::vector<DataWrite> kDataWrites = {
    // Rows the tasks insert, each tested first by its key: the release's own.
    {"", "INSERT INTO tSysQuorTables", R, "the suite's table catalogue: a row for each table the release creates"},
    {"", "INSERT INTO [dbo].[tSysQuorColumns]", R, "the suite's column catalogue: the columns of the release's tables"},
    {"", "INSERT INTO tEMVTables", R, "a client-field table of the release, by its number"},
    {"", "INSERT INTO tEMVClientFields", R, "a client-field row of the release's blocks, by table and column"},
    {"", "INSERT INTO BRFunktion", R, "a rights function of the release, by its number"},
    {"", "INSERT INTO Applikationen", R, "an application of the release, by its number"},
    {"", "INSERT INTO Dokumentvorlagen", R, "a template of the release, by application and key"},
    {"", "INSERT INTO tDokVRegTreeDefault", R, "the register defaults of the release's template"},
    {"", "INSERT INTO tIADokvorlagen", R, "an assignment of the release's template"},
    {"", "INSERT INTO tAktentypDV", R, "a file type of the release's template"},
    {"", "INSERT INTO tDokVGueltigkeit", R, "a validity row of the release's template"},
    {"", "INSERT INTO Angelegenheit_v4", R, "the release's matter, by number and order type"},
    {"", "INSERT INTO Angelegenheit_GebVO", R, "the fee row of the release's matter"},
    {"", "INSERT INTO tTaetigkeit", R, "the release's activity, by name"},
    {"", "INSERT INTO tAngelegenheitTaetigkeit", R, "the link of the release's matter and activity"},
    {"", "INSERT INTO tGgwBasis", R, "the release's fee basis, by its code"},
    {"", "EXEC dbo.SYSp_Meta", R, "the suite's catalogue of the release's columns and indexes, by name"},

    // Build 1.
    {"19.02.1", "UPDATE tDokVGueltigkeit SET dlYearValidUntil = 2011 WHERE flIDApp = 3513", R,
     "the validity of template 3513/2, by its key"},
    {"19.02.1", "DELETE FROM tDokVGueltigkeit WHERE flIDApp = 3513 AND dlDokVKey = 2", R,
     "the validity of template 3513/2, by its key"},
    {"19.02.1", "SET DokV_DocPropTabCaptions", R, "the tab captions of template 3702/1, by its key"},
    {"19.02.1", "UPDATE dbo.Applikationen SET App_Class", R, "the class of application 3702, by its key"},
    {"19.02.1", "UPDATE dbo.tauftrag SET diZustand = 0 WHERE diZustand IS NULL", O,
     "orders without a state: the office's orders"},
    {"19.02.1", "INSERT INTO [dbo].[tMPVersion_MPAuftrag]", O,
     "planned orders linked to their plan version from the column the release drops: the office's planning"},
    {"19.02.1", "UPDATE MP SET MP.dtStart = A.dtStarttermin, MP.dtFertigstellung", O,
     "planning rows without a start date: the office's planning"},
    {"19.02.1", "UPDATE MZ SET MZ.dtStart", O, "planning times without a start date: the office's planning"},
    {"19.02.1", "Ein_String IN (N'V19.2', N'V19.24')", O,
     "the office's staff-planning workspaces and views, reset once behind a marker setting"},

    // Build 2.
    {"19.02.2", "SET AGV_AufErfassbar = ISNULL(AGV_AufErfassbar, 0) | 24", O,
     "flags ORed into every fee row: the office's fee rows"},
    {"19.02.2", "UPDATE dbo.Dokumentvorlagen SET dbDeleted = -1 WHERE App_Id = 115 AND DokV_Key = 1", R,
     "template 115/1 retired, by its key"},
    {"19.02.2", "DELETE FROM Einstellungen WHERE Ein_Schluessel = 'Mitarbeiterplanung'", O,
     "the office's staff-planning setting, removed once"},
    {"19.02.2", "DELETE FROM tIADokvorlagen WHERE dbLicenceDefault = -1", O,
     "assignments chosen by their licence flag, the office's among them"},
    {"19.02.2", "WHERE App_Id = 163 AND DokV_Key = 1", R, "a tab caption of template 163/1, by its key"},
    {"19.02.2", "EXEC dbo.GvAufteilung_Persist", R, "a standard split of the release, by split set, number and basis"},
    {"19.02.2", "EXEC dbo.GvAuftBuchung_Persist", O,
     "booking rows of the standard splits in their first form; build 6 clears and rewrites them"},

    // Build 3.
    {"19.02.3", "UPDATE Dokumentvorlagen SET Dokumentvorlagen.dlFeatures = 2 where Dokumentvorlagen.App_Id=1850", O,
     "every template of application 1850, the office's copies among them"},
    {"19.02.3", "DELETE FROM dbo.tMPVersion WHERE AktiveVersion = 0", O,
     "inactive planning versions: the office's drafts"},
    {"19.02.3", "DELETE MA FROM dbo.tMPAuftrag MA WHERE NOT EXISTS", O,
     "planned orders without a plan version: the office's planning"},
    {"19.02.3", "UPDATE dbo.tMPVersion SET Planversion = 1", O, "every planning version: the office's"},
    {"19.02.3", "EXEC dbo.spQuor_get_id 'Dokumentvorlagen'", R,
     "template 1060/-1 of the release (build 21 replaces it by key 9130)"},
    {"19.02.3", "DELETE FROM dbo.tMPMitZeitAuftrag WHERE flMPAuftrag IS NULL", O,
     "planning times without a planned order: the office's planning"},

    // Build 4.
    {"19.02.4", "Ein_String = N'V19.24'", O,
     "the office's staff-planning workspaces and views, reset once behind a marker setting"},

    // Build 5.
    {"19.02.5", "UPDATE Dokumentvorlagen SET DokV_PropString = REPLACE(", O,
     "templates chosen by their title, the office's copies among them"},

    // Build 6.
    {"19.02.6", "EXEC dbo.GvAufteilung_Persist", R, "a standard split of the release, by split set, number and basis"},
    {"19.02.6", "UPDATE dbo.tAufteilung SET dlNr = 460", R, "standard split 1003 renumbered 460, by its key"},
    {"19.02.6", "EXEC dbo.GvAuftBuchung_ClearStd", O,
     "every booking row of a standard split cleared, the office's own year ranges among them, and written anew"},
    {"19.02.6", "EXEC dbo.GvAuftBuchung_Persist", O,
     "booking rows moved on from the year 0 they had before the build: a conversion of what was there"},

    // Build 21.
    {"19.02.21", "delete from Dokumentvorlagen where App_Id = 1060 and Reg_Id = 7198 and DokV_Key = -1", R,
     "template 1060/-1 replaced, by its key"},
    {"19.02.21", "update Dokumentvorlagen set DokV_Titel = 'Unterlage' where App_Id = 1060", R,
     "the title of template 1060/9130, by its key"},
    {"19.02.21", "UPDATE Dokumentvorlagen SET Dokumentvorlagen.dlFeatures = 34 where Dokumentvorlagen.App_Id=1850", O,
     "every template of application 1850, the office's copies among them"},
    {"19.02.21", "UPDATE tTaetigkeit SET dlGGWKenner =", R, "the fee code of the release's activity, by its name"},
    {"19.02.21", "EXEC dbo.GvAuftBuchung_Persist", R,
     "the booking rows of the standard splits from 2018, by split, chart of accounts and first year"},
    {"19.02.21", "WHERE App_Id = 1000028 AND DokV_Original = -1", R,
     "the original templates of application 1000028: the office's copies are no originals"},
    {"19.02.21", "UPDATE A SET A.dtStarttermin", O, "orders without a start date: the office's orders"},
    {"19.02.21", "UPDATE dbo.tauftrag SET dtStarttermin", O, "orders without a start date: the office's orders"},
    {"19.02.21", "UPDATE MP SET MP.dtStart = A.dtStarttermin FROM", O,
     "planning rows without a start date: the office's planning"},
};

// Collapses each run of whitespace to one blank and drops blanks at both ends: '  UPDATE   t  SET
// ' becomes 'UPDATE t SET'. A blank is written only when something was written before it and a
// later non-blank character follows.
std::string Folded(std::string_view sql) {
  std::string out;
  out.reserve(sql.size());
  bool blank = false;
  for (char c : sql) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// Compares case-insensitively against word, which must be upper case, and requires the match to
// end at a word boundary. On a match, at moves past the word and one following blank; on no match,
// at is left as it was.
bool StartsWithWord(const std::string& text, std::size_t& at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  const std::size_t end = at + word.size();
  // A letter, digit or underscore right after the word means a longer name, so "EXEC" does not
  // match "EXECUTE" and "PROC" does not match "PROCEDURE".
  if (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) return false;
  at = end < text.size() && text[end] == ' ' ? end + 1 : end;
  return true;
}

// CREATE or ALTER of a procedure, view, function or trigger (what the module sends starts so).
bool DefinesRoutine(const std::string& folded) {
  std::size_t at = 0;
  if (!StartsWithWord(folded, at, "CREATE") && !StartsWithWord(folded, at, "ALTER")) return false;
  // Checked only at the word after CREATE or ALTER; because of the word boundary the order of the
  // kinds does not matter.
  for (std::string_view kind : {"PROCEDURE", "PROC", "VIEW", "FUNCTION", "TRIGGER"}) {
    std::size_t here = at;
    if (StartsWithWord(folded, here, kind)) return true;
  }
  return false;
}

}  // namespace

const std::vector<DataWrite>& DataWrites() { return kDataWrites; }

std::vector<std::string> CallsOf(std::string_view sql) {
  std::vector<std::string> calls;
  std::size_t from = 0;
  while (from < sql.size()) {
    // The last line has no newline: npos is clamped to the size, and from then passes the end and
    // stops the loop.
    const std::size_t end = std::min(sql.find('\n', from), sql.size());
    const std::string line = Folded(sql.substr(from, end - from));
    from = end + 1;
    // Blank lines between calls are skipped, so a statement of only blank lines gives no calls.
    if (line.empty()) continue;
    std::size_t at = 0;
    // A call whose text goes on in the next line is no call of a line: judged whole.
    if (!StartsWithWord(line, at, "EXEC") && !StartsWithWord(line, at, "EXECUTE")) return {};
    // An odd count of quotes means a string runs on into the next line. A doubled quote inside a
    // string counts twice and keeps the count even: "EXEC dbo.p 'it''s'" has four quotes and stays
    // one call.
    if (line.find('\'') != std::string::npos && std::count(line.begin(), line.end(), '\'') % 2 != 0) return {};
    // The call is kept folded but in its own case: "exec  dbo.q 1" is kept as "exec dbo.q 1".
    calls.push_back(line);
  }
  return calls;
}

bool WritesRows(std::string_view sql) {
  // Only the first 200 characters are folded for this test: CREATE or ALTER and the kind of
  // routine come first, and a routine's body, however long, is never looked at.
  if (DefinesRoutine(Folded(sql.substr(0, 200)))) return false;
  const WrittenObjects w = ObjectsWritten(sql);
  // Otherwise, any table or procedure that ObjectsWritten reports for the statement makes it a row
  // write.
  return !w.tables.empty() || !w.procedures.empty();
}

// A statement runs whole or not at all: one that holds a conversion of the office's rows beside
// the release's own writes (a script's lines up to the next GO are one statement) is the
// office's.
const DataWrite* ClassifyWrite(std::string_view build, std::string_view sql) {
  // The whole statement is folded once, so pieces that span its lines still match.
  const std::string folded = Folded(sql);
  const DataWrite* release = nullptr;
  for (const auto& line : kDataWrites) {
    // A line with an empty build applies to every build; otherwise the build must match exactly.
    if (*line.build && build != line.build) continue;
    // Matching is a case-sensitive substring search of the folded text, so a piece's letters must
    // match the statement's own spelling.
    if (folded.find(line.statement) == std::string::npos) continue;
    // An office line ends the search at once, while for release lines only the first found, in
    // table order, is kept. For build 19.02.2, a statement holding both "EXEC
    // dbo.GvAufteilung_Persist" and "EXEC dbo.GvAuftBuchung_Persist" is the office's.
    if (line.owner == DataWrite::Owner::kOffice) return &line;
    if (!release) release = &line;
  }
  // nullptr when no line of this build or of every build is found in the text.
  return release;
}

}  // namespace xemy::app
