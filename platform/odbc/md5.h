// MD5 (libmd), only to recognise the names Babelfish gives indexes; not for security.
#pragma once

#include <string>
#include <string_view>

namespace xemy::odbc {

// 32 lower-case hexadecimal digits.
std::string Md5Hex(std::string_view data);

}  // namespace xemy::odbc
