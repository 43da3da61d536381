// The line between the release's and the office's. What the release puts in place (its tables,
// routines, the rows it inserts itself, the values it sets on its own rows named by their key)
// is what verify judges and repair may put back. The one-time conversions the builds run over
// the office's rows (a date filled in where none was, drafts removed, flags ORed into every fee
// row) are history once they ran: those rows are the office's again, and neither verify nor
// repair runs such a statement again, judges its rows or writes them.
//
// Every statement of the builds that writes rows is named here, by its build and a piece of its
// text, with the side it falls on and why. A statement no line names is run by nobody (see
// Unlisted) and a test holds the list to every statement the module sends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace xemy::app {

struct DataWrite {
  enum class Owner {
    kRelease,  // puts the release's own rows or values in place: judged, repaired
    kOffice,   // a conversion of the office's rows: never run again, never judged
  };
  const char* build;      // "19.02.3"; "" for every build
  const char* statement;  // a piece of the statement's text, blanks folded to one space
  Owner owner;
  const char* why;
};

// The table, in the order of the builds.
const std::vector<DataWrite>& DataWrites();

// Whether a statement writes rows: it inserts, updates, deletes, merges or truncates, or calls
// a procedure. A statement that creates or alters a routine writes none, whatever its body does.
bool WritesRows(std::string_view sql);

// The line for a statement that writes rows; nullptr when none names it. A statement holding a
// conversion of the office's beside the release's own writes is the office's.
const DataWrite* ClassifyWrite(std::string_view build, std::string_view sql);

// A statement that is nothing but procedure calls, one a line ("EXEC dbo.p 1, 2"), is judged
// call by call: its calls, in order. Empty for any other statement.
std::vector<std::string> CallsOf(std::string_view sql);

// Why an unlisted statement is not run: what it would change cannot be told from the office's.
inline constexpr const char* kUnlisted =
    "a statement that writes rows and is not in the release's table: not run, so what it puts in place is not "
    "judged";

}  // namespace xemy::app
