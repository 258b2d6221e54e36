# What the end-to-end scripts share.

# Fails the test when the two files differ in any byte.
function(expect_same_file got want)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${got}" "${want}"
                  RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "${got} differs from ${want}")
  endif()
endfunction()

# Runs TOOL (under EMULATOR, for a cross build) in WORK with the given
# arguments; sets status, out and err where it is called.
macro(run_tool)
  execute_process(COMMAND ${EMULATOR} "${TOOL}" ${ARGN}
                  WORKING_DIRECTORY "${WORK}"
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
endmacro()
