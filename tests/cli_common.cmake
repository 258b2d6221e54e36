# What the end-to-end scripts share.

# Fails the test when the two files differ in any byte.
function(expect_same_file got want)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${got}" "${want}"
                  RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "${got} differs from ${want}")
  endif()
endfunction()
