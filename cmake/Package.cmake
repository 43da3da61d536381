# Install rules and the Debian package (CPack DEB).
#
# The installed tree is relocatable: xemydbu in bin/, the module and the helper library in the
# package's own lib/xemydbu/, found through run paths relative to each file ($ORIGIN), so the
# tree works wherever it is unpacked. The program looks for the module in ../lib/xemydbu first.

set(XEMY_PRIVATE_LIBDIR lib/xemydbu)
set(XEMY_PACKAGE_MAINTAINER "XemyDBU1902 maintainers <xemydbu@example.com>"
    CACHE STRING "Maintainer field of the Debian package and its changelog")
set(XEMY_DEB_RELEASE 1 CACHE STRING "Debian revision of the package (19.2.21-<this>)")
set(XEMY_DEB_VERSION "${PROJECT_VERSION}-${XEMY_DEB_RELEASE}")

set_target_properties(xemydbu PROPERTIES INSTALL_RPATH "$ORIGIN/../${XEMY_PRIVATE_LIBDIR}")
set_target_properties(XemyDBU1902 PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS xemydbu RUNTIME DESTINATION bin)
install(TARGETS XemyDBU1902 XemyDBUPublics LIBRARY DESTINATION ${XEMY_PRIVATE_LIBDIR})

# The manual page: its source with the options part the program writes of itself.
find_program(XEMY_GZIP gzip REQUIRED)
set(XEMY_MAN_DIR ${CMAKE_BINARY_DIR}/share/man/man1)
set(XEMY_MAN_PAGE ${XEMY_MAN_DIR}/xemydbu.1.gz)
set(XEMY_MAN_OPTIONS ${CMAKE_BINARY_DIR}/generated/xemydbu-man-options.roff)
# The version as texts show it: 19.02.21.
math(EXPR XEMY_MINOR_PADDED "100 + ${PROJECT_VERSION_MINOR}")
string(SUBSTRING "${XEMY_MINOR_PADDED}" 1 2 XEMY_MINOR_PADDED)
add_custom_command(
  OUTPUT ${XEMY_MAN_PAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${XEMY_MAN_DIR}
  # The sanitizer build's program reports the module and the helper library sharing globals.
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_odr_violation=0 $<TARGET_FILE:xemydbu> --man-options
          > ${XEMY_MAN_OPTIONS}
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/packaging/xemydbu.1.in -DOPTIONS_FILE=${XEMY_MAN_OPTIONS}
          -DOUT=${XEMY_MAN_DIR}/xemydbu.1 -DGZIP=${XEMY_GZIP}
          -DXEMY_VERSION=${PROJECT_VERSION}
          -DXEMY_RELEASE=${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}
          -DXEMY_BUILD=${PROJECT_VERSION_PATCH}
          -DXEMY_VERSION_TEXT=${PROJECT_VERSION_MAJOR}.${XEMY_MINOR_PADDED}.${PROJECT_VERSION_PATCH}
          -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
  DEPENDS xemydbu ${PROJECT_SOURCE_DIR}/packaging/xemydbu.1.in ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
  COMMENT "Writing the manual page xemydbu(1)")

# The Debian changelog, compressed as the policy wants it.
set(XEMY_CHANGELOG ${CMAKE_BINARY_DIR}/generated/changelog.Debian)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.Debian.in ${XEMY_CHANGELOG} @ONLY)
add_custom_command(
  OUTPUT ${XEMY_CHANGELOG}.gz
  COMMAND ${XEMY_GZIP} -9nkf ${XEMY_CHANGELOG}
  DEPENDS ${XEMY_CHANGELOG}
  COMMENT "Compressing the Debian changelog")
add_custom_target(xemydbu_docs ALL DEPENDS ${XEMY_MAN_PAGE} ${XEMY_CHANGELOG}.gz)

install(FILES ${XEMY_MAN_PAGE} DESTINATION share/man/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/xemydbu.bash-completion
        DESTINATION share/bash-completion/completions RENAME xemydbu)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${XEMY_CHANGELOG}.gz DESTINATION share/doc/xemydbu)
install(FILES ${PROJECT_SOURCE_DIR}/examples/dryrun-answers.json DESTINATION share/doc/xemydbu/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME xemydbu)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "XemyDBU1902 developers")
set(CPACK_PACKAGE_CONTACT "${XEMY_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${XEMY_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${XEMY_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The ODBC driver manager and FreeTDS, the driver that reaches SQL Server; the rest comes from
# the shared libraries the files link (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "unixodbc, tdsodbc")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(XEMY_RELEASE_TEXT "release ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}, build ${PROJECT_VERSION_PATCH}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "database update of the office suite to ${XEMY_RELEASE_TEXT}")
# The long description; CPack puts the summary above it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "xemydbu brings the SQL Server database of the office suite for tax advisers
and accountants up to ${XEMY_RELEASE_TEXT}, through unixODBC and FreeTDS.
It loads the update module XemyDBU1902, which runs the tasks of the four area
updaters and the T-SQL script of every build above the database's version,
and records each version reached.

A dry run shows every call the update would make without a database; a trial
runs the whole update inside one transaction and rolls it back.")
include(CPack)
