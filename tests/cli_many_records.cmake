# Runs the built extractor on a generated script of a few thousand records
# and compares the translation text file. Under the sanitizer build this is
# the leak and bounds check of a long run. Invoked with TOOL, MAKE, WORK and,
# for a cross build, EMULATOR.

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND ${EMULATOR} "${MAKE}" many.s want.txt WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "generating the script failed with ${status}")
endif()
execute_process(COMMAND ${EMULATOR} "${TOOL}" many.s many.txt WORKING_DIRECTORY "${WORK}"
                OUTPUT_QUIET ERROR_FILE "${WORK}/stderr.txt" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(READ "${WORK}/stderr.txt" stderr)
  message(FATAL_ERROR "the run exited with ${status}:\n${stderr}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files many.txt want.txt
                WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE differ)
if(differ)
  message(FATAL_ERROR "many.txt differs from want.txt")
endif()
