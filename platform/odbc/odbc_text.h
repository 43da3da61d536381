// Text helpers at the ODBC boundary: UTF-8 (our texts) <-> UTF-16 (SQLWCHAR of the wide API),
// and masking of secrets in anything that echoes a connection string.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xemy::odbc {

// Without leading and trailing white space.
std::string_view Trim(std::string_view s);

// Invalid input sequences become U+FFFD instead of failing: a garbled character in a message
// must not hide the message itself.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// One key=value part of a connection string as written: the key untrimmed, the value with its
// braces; a part without '=' has no value.
struct ConnectionAttribute {
  std::string_view key;
  std::string_view rawValue;
  bool hasValue = false;
};
// A value written into a connection string so that FreeTDS and Microsoft's driver both read it
// back unchanged: as it is where it can stand bare (no ';', no '{' first, no white space at
// either end), else in braces. FreeTDS (1.3) ends a braced value at its first '}' and does not
// read "}}" as one brace, so a value that needs braces and holds a '}' cannot be written for it:
// nullopt.
std::optional<std::string> ConnectionValue(std::string_view value);

// The parts as driver managers read them: a value opening with '{' runs to the '}' that is
// not doubled, whatever it holds.
std::vector<ConnectionAttribute> SplitConnectionString(std::string_view connectionString);

// Replaces the value of every PWD= / Password= attribute (any case, braced or not) by "***".
// Everything else stays as written, so the result still tells which server and database.
std::string MaskConnectionString(std::string_view connectionString);

// Adds APP={name} unless the string names an application already (FreeTDS and Microsoft's
// driver pass it on as program_name, which the application-lock holder text shows).
std::string WithApplicationName(std::string_view connectionString, std::string_view application);

// The password of a connection string as the driver sees it (braces removed, "}}" -> "}"),
// empty when there is none.
std::string PasswordOf(std::string_view connectionString);

// Replaces every occurrence of secret in text by "***"; a driver may quote the attributes it
// was given in its messages.
std::string ScrubSecret(std::string text, std::string_view secret);

}  // namespace xemy::odbc
