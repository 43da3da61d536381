# The update module. Only driver/, host/, sql/, areas/, emv/ and errors/ go in, and they use the
# standard library alone; the helper library is the one outside piece it links.

file(GLOB XEMY_MODULE_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/driver/*.cpp
  ${PROJECT_SOURCE_DIR}/errors/*.cpp
  ${PROJECT_SOURCE_DIR}/sql/*.cpp
  ${PROJECT_SOURCE_DIR}/areas/*.cpp
  ${PROJECT_SOURCE_DIR}/emv/*.cpp)

# The build scripts travel inside the module: every sql/scripts/DBU*.sql becomes a byte array.
file(GLOB XEMY_SCRIPT_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/sql/scripts/DBU*.sql)
set(XEMY_SCRIPTS_CPP ${CMAKE_BINARY_DIR}/generated/carried_scripts_data.cpp)
string(REPLACE ";" "|" XEMY_SCRIPT_LIST "${XEMY_SCRIPT_FILES}")
add_custom_command(
  OUTPUT ${XEMY_SCRIPTS_CPP}
  COMMAND ${CMAKE_COMMAND} -DOUT=${XEMY_SCRIPTS_CPP} "-DFILES=${XEMY_SCRIPT_LIST}"
          -P ${PROJECT_SOURCE_DIR}/cmake/EmbedScripts.cmake
  VERBATIM
  DEPENDS ${XEMY_SCRIPT_FILES} ${PROJECT_SOURCE_DIR}/cmake/EmbedScripts.cmake
  COMMENT "Embedding build scripts")

add_library(XemyDBU1902 SHARED ${XEMY_MODULE_SOURCES} ${XEMY_SCRIPTS_CPP})
set_target_properties(XemyDBU1902 PROPERTIES PREFIX "" OUTPUT_NAME "XemyDBU1902")
target_include_directories(XemyDBU1902 PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(XemyDBU1902 PRIVATE
  XEMY_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  XEMY_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  XEMY_VERSION_PATCH=${PROJECT_VERSION_PATCH})
target_link_libraries(XemyDBU1902 PUBLIC XemyDBUPublics XemyServerCapabilities ${CMAKE_DL_LIBS})
# A module loaded beside another copy of itself (a renamed release, or a host that links the
# module's classes) must call its own functions, not the first copy's.
target_link_options(XemyDBU1902 PRIVATE -Wl,-Bsymbolic-functions)
