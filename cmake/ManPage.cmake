# Writes the manual page: packaging/xemydbu.1.in with its placeholders filled and the @OPTIONS@
# line replaced by the program's own options part (xemydbu --man-options), then gzip -9n.
#   cmake -DIN=... -DOPTIONS_FILE=... -DOUT=... -DGZIP=... -DXEMY_VERSION=... -DXEMY_RELEASE=...
#         -DXEMY_BUILD=... -DXEMY_VERSION_TEXT=... -P ManPage.cmake
cmake_minimum_required(VERSION 3.25)
file(READ ${IN} page)
file(READ ${OPTIONS_FILE} options)
if(NOT options MATCHES "\\.SH OPTIONS\n" OR NOT options MATCHES "\\.SH COMMANDS\n")
  message(FATAL_ERROR "${OPTIONS_FILE}: the program's options part has no OPTIONS and COMMANDS sections")
endif()
set(marker "\n@OPTIONS@\n")
string(FIND "${page}" "${marker}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${IN}: no @OPTIONS@ line")
endif()
# The page's own text is configured; the program's part goes in as it is.
string(SUBSTRING "${page}" 0 ${at} head)
string(LENGTH "${marker}" skip)
math(EXPR rest "${at} + ${skip}")
string(SUBSTRING "${page}" ${rest} -1 tail)
string(CONFIGURE "${head}" head @ONLY)
string(CONFIGURE "${tail}" tail @ONLY)
file(WRITE ${OUT} "${head}\n${options}${tail}")
execute_process(COMMAND ${GZIP} -9nf ${OUT} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip ${OUT} failed")
endif()
