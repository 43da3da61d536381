# Runs xemy_split on the test files and compares its output and exit status.
# -DTOOL=<xemy_split> -DDATA=<testdata dir>
execute_process(COMMAND ${TOOL} mixed.sql owner.sql WORKING_DIRECTORY ${DATA}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(READ ${DATA}/expected.jsonl expected)
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "output differs.\n--- got:\n${out}\n--- expected:\n${expected}")
endif()
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "exit status ${rc} after a failed owner check, expected 1")
endif()

execute_process(COMMAND ${TOOL} mixed.sql WORKING_DIRECTORY ${DATA} OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "exit status ${rc} for a clean script, expected 0")
endif()

execute_process(COMMAND ${TOOL} no-such-file.sql mixed.sql WORKING_DIRECTORY ${DATA}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 2 OR NOT err MATCHES "cannot read no-such-file.sql")
  message(FATAL_ERROR "unreadable file: exit status ${rc}, stderr '${err}'")
endif()
if(NOT out MATCHES "\"file\":\"mixed.sql\",\"statements\":2")
  message(FATAL_ERROR "the readable file after an unreadable one was not split:\n${out}")
endif()
