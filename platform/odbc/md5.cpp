/*
 * Hashes the bytes of data with libmd's MD5Data and returns the hex digest without its terminating
 * NUL.
 */
#include "platform/odbc/md5.h"

#include <md5.h>  // libmd

#include <cstdint>

namespace xemy::odbc {

std::string Md5Hex(std::string_view data) {
  char hex[MD5_DIGEST_STRING_LENGTH];
  MD5Data(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), hex);
  return std::string(hex, MD5_DIGEST_STRING_LENGTH - 1);
}

}  // namespace xemy::odbc
