// Scripts are Windows-1252 bytes; inside the program every text is UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace xemy {

// Each byte becomes one character: 0x00-0x7F as they are, 0x80-0x9F by the Windows-1252
// table (the five unassigned bytes map to the C1 control of the same code), 0xA0-0xFF to
// U+00A0-U+00FF.
std::string Cp1252ToUtf8(std::string_view bytes);

// No byte takes more than three bytes in UTF-8.
inline constexpr std::size_t kUtf8BytesPerCp1252Byte = 3;

// The same conversion into out, which has room for kUtf8BytesPerCp1252Byte * bytes.size();
// returns the length written. Bytes are converted one by one, so a text converted in pieces
// gives the same as converted whole.
std::size_t Cp1252ToUtf8(std::string_view bytes, char* out);

// The reverse for texts that only hold characters of Windows-1252; others become '?'.
std::string Utf8ToCp1252(std::string_view text);

}  // namespace xemy
