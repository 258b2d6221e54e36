# The PO, JSON and XLIFF files of the demo, through the built programs: the
# writer gives examples/demo.po, demo.json and demo.xlf byte for byte, quarlen-insert
# takes each format by its extension, and the English translations give
# examples/demo_en.s byte for byte, with the summary of the text format's.
# Invoked by CTest with TOOL (quarlen-insert), WRITER (format_tool),
# EXAMPLES, WORK and, for a cross build, EMULATOR.

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
include(${CMAKE_CURRENT_LIST_DIR}/cli_common.cmake)

# Runs quarlen-insert on the demo script and `translation`; sets status and err.
function(insert translation new)
  execute_process(COMMAND ${EMULATOR} "${TOOL}" "${EXAMPLES}/demo.s" "${translation}" "${new}"
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  set(status "${status}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

foreach(kind po json xlf)
  set(format ${kind})
  if(kind STREQUAL "xlf")
    set(format xliff)
  endif()
  execute_process(COMMAND ${EMULATOR} "${WRITER}" ${format} "${EXAMPLES}/demo.s" demo.s
                          "${WORK}/demo.${kind}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "writing demo.${kind}: status ${status}")
  endif()
  expect_same_file("${WORK}/demo.${kind}" "${EXAMPLES}/demo.${kind}")

  insert("${EXAMPLES}/demo_en.${kind}" "${WORK}/demo_en_${kind}.s")
  if(NOT status EQUAL 0 OR NOT err MATCHES "^9 entries: 8 changed, 1 unchanged; 8 texts translated, 2 speaker names changed; wrote '[^\n]*demo_en_${kind}.s'\n$")
    message(FATAL_ERROR "English ${kind}: status ${status}, stderr [${err}]")
  endif()
  expect_same_file("${WORK}/demo_en_${kind}.s" "${EXAMPLES}/demo_en.s")

  # Untouched, the file gives the script back.
  insert("${EXAMPLES}/demo.${kind}" "${WORK}/demo_${kind}.s")
  if(NOT status EQUAL 0 OR NOT err MATCHES "^9 entries: 0 changed, 9 unchanged; 0 texts translated, 0 speaker names changed; wrote ")
    message(FATAL_ERROR "untouched ${kind}: status ${status}, stderr [${err}]")
  endif()
  expect_same_file("${WORK}/demo_${kind}.s" "${EXAMPLES}/demo.s")
endforeach()

# A PO file's problems: the line of its entry and the label, nothing written.
file(READ "${EXAMPLES}/demo_en.po" po)
string(REPLACE "msgstr \"Lend it\"" "msgstr \"Lend the umbrella\"" po "${po}")
file(WRITE "${WORK}/long.po" "${po}")
insert("${WORK}/long.po" "${WORK}/long.s")
if(NOT status EQUAL 1 OR NOT err MATCHES "^line 74, 0007 Cho: the new text in cp932 needs 17 bytes where 8 fit \\(9 too many\\)\n9 entries: 8 changed, 1 unchanged; 8 texts translated, 2 speaker names changed; 1 problem, nothing written\n$"
   OR EXISTS "${WORK}/long.s")
  message(FATAL_ERROR "too long in PO: status ${status}, stderr [${err}]")
endif()
