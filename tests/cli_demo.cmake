# Runs the built extractor on examples/demo.s the way a translator would and
# compares every byte it produces. Invoked by CTest with TOOL, EXAMPLES, WORK
# and, for a cross build, EMULATOR (the program that runs TOOL).

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${EXAMPLES}/demo.s" DESTINATION "${WORK}")

include(${CMAKE_CURRENT_LIST_DIR}/cli_common.cmake)

# Standard error and standard output into one file, as on a shared pipe, so
# that the order of report lines and choice lengths is checked too.
execute_process(COMMAND ${EMULATOR} "${TOOL}" demo.s demo.txt
                WORKING_DIRECTORY "${WORK}"
                OUTPUT_FILE "${WORK}/console.txt"
                ERROR_FILE "${WORK}/console.txt"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "demo run exited with ${status}")
endif()
expect_same_file("${WORK}/demo.txt" "${EXAMPLES}/demo.txt")
expect_same_file("${WORK}/console.txt" "${CMAKE_CURRENT_LIST_DIR}/data/demo_console.txt")

# File names in another script: the same bytes out, the name shown as given.
execute_process(COMMAND ${CMAKE_COMMAND} -E copy "${WORK}/demo.s" "${WORK}/台本.s")
execute_process(COMMAND ${EMULATOR} "${TOOL}" 台本.s 翻訳.txt
                WORKING_DIRECTORY "${WORK}"
                OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT err MATCHES "^In file: 台本.s\n")
  message(FATAL_ERROR "run on 台本.s: status ${status}, stderr [${err}]")
endif()
expect_same_file("${WORK}/翻訳.txt" "${EXAMPLES}/demo.txt")

# Only the choice lengths go to standard output.
execute_process(COMMAND ${EMULATOR} "${TOOL}" demo.s demo.txt
                WORKING_DIRECTORY "${WORK}"
                OUTPUT_VARIABLE out ERROR_QUIET RESULT_VARIABLE status)
if(NOT out STREQUAL "Cho_len =9\nCho_len =13\n")
  message(FATAL_ERROR "standard output was [${out}]")
endif()

# Wrong argument count: usage on standard error, status -1 (255 to the shell).
execute_process(COMMAND ${EMULATOR} "${TOOL}" demo.s
                WORKING_DIRECTORY "${WORK}"
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
# The program path is the one the system passed: under an emulator, its own
# spelling of TOOL (Wine's is Z:\...\quarlen-extract.exe).
if(EMULATOR)
  get_filename_component(tool_name "${TOOL}" NAME)
  set(usage_ok FALSE)
  if(err MATCHES "^\n    <Quarlen s-script extractor>\n    Usage: [^\n]*${tool_name} <\\*\\.s> <\\*\\.txt>\n$")
    set(usage_ok TRUE)
  endif()
else()
  string(COMPARE EQUAL "${err}" "\n    <Quarlen s-script extractor>\n    Usage: ${TOOL} <*.s> <*.txt>\n" usage_ok)
endif()
if(NOT status EQUAL 255 OR NOT out STREQUAL "" OR NOT usage_ok)
  message(FATAL_ERROR "usage run: status ${status}, stdout [${out}], stderr [${err}]")
endif()

# A missing script: one line naming it, status 1, no translation file made.
execute_process(COMMAND ${EMULATOR} "${TOOL}" missing.s missing.txt
                WORKING_DIRECTORY "${WORK}"
                ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 1 OR NOT err MATCHES "^In file: missing.s\nError: cannot read script file 'missing.s': [^\n]+\n$"
   OR EXISTS "${WORK}/missing.txt")
  message(FATAL_ERROR "missing script: status ${status}, stderr [${err}]")
endif()
