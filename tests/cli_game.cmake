# Runs the quarlen program on the small game of examples/ the way the
# README shows it: extract, carry a translation over to a patched script,
# check, insert; each file byte for byte. Invoked by CTest with TOOL,
# EXTRACT (quarlen-extract), EXAMPLES, WORK and, for a cross build, EMULATOR.

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
include(${CMAKE_CURRENT_LIST_DIR}/cli_common.cmake)

# Runs quarlen with the given arguments in WORK; sets status, out and err.
macro(quarlen)
  run_tool(${ARGN})
endmacro()

function(expect what want_status want_err)
  if(NOT status EQUAL want_status OR NOT err STREQUAL want_err)
    message(FATAL_ERROR "${what}: status ${status}, stderr [${err}], want status ${want_status}, stderr [${want_err}]")
  endif()
endfunction()

set(game "${EXAMPLES}/game")

# A fresh extraction: one file per script, each what quarlen-extract writes.
quarlen(extract --jobs 2 "${game}" fresh)
expect("extract" 0 "wrote 'fresh/extras/omake.txt': 1 entry
wrote 'fresh/scenario/ch01.txt': 9 entries
wrote 'fresh/scenario/ch02.txt': 4 entries
3 scripts: 3 written, 0 merged, 0 unchanged
")
foreach(name extras/omake scenario/ch01 scenario/ch02)
  execute_process(COMMAND ${EMULATOR} "${EXTRACT}" "${game}/${name}.s" "${WORK}/one.txt"
                  OUTPUT_QUIET ERROR_QUIET)
  expect_same_file("${WORK}/fresh/${name}.txt" "${WORK}/one.txt")
endforeach()
expect_same_file("${WORK}/fresh/scenario/ch01.txt" "${EXAMPLES}/demo.txt")

# A single script: the translation file's name says its kind.
quarlen(extract "${game}/scenario/ch01.s" one.po)
expect("extract of one script" 0 "wrote 'one.po': 9 entries\n1 script: 1 written, 0 merged, 0 unchanged\n")
file(READ "${WORK}/one.po" po)
if(NOT po MATCHES "^# Translation of ch01\\.s" OR NOT po MATCHES "\n#: ch01\\.s:49\n")
  message(FATAL_ERROR "extract of one script to .po wrote [${po}]")
endif()

# Again: every file still matches its script and is left as it is.
quarlen(extract "${game}" fresh)
expect("extract again" 0 "3 scripts: 0 written, 0 merged, 3 unchanged\n")

# The game got a patch: the translation is carried over, a line changed a
# little keeps its translation above it for review, and what found no place
# is kept as notes.
file(COPY "${EXAMPLES}/game_en" DESTINATION "${WORK}")
quarlen(extract "${EXAMPLES}/game_v2" game_en)
expect("extract over a patched script" 0
       "merged 'game_en/scenario/ch01.txt': 9 entries, 6 carried over, 1 new, 1 kept for review, 1 kept as notes
no script for 'game_en/scenario/ch02.txt': it is left as it is
1 script: 0 written, 1 merged, 0 unchanged; 1 translation file without a script
")
expect_same_file("${WORK}/game_en/scenario/ch01.txt" "${EXAMPLES}/game_v2_en/scenario/ch01.txt")
expect_same_file("${WORK}/game_en/scenario/ch02.txt" "${EXAMPLES}/game_en/scenario/ch02.txt")

# The progress table, and the new scripts.
quarlen(check "${game}" "${EXAMPLES}/game_en")
expect("check" 0 "3 scripts: no problems\n")
if(NOT out MATCHES "\nscenario/ch01\\.s +9 +8 +2 +1 +0 +0  0\n"
   OR NOT out MATCHES "\nextras/omake\\.s +1 +- +- +- +- +-  not started\n"
   OR NOT out MATCHES "\ntotal +14 +11 +3 +2 +0 +0  0\n78\\.6% of 14 entries translated\n$")
  message(FATAL_ERROR "check: the table is [${out}]")
endif()
quarlen(insert --jobs 1 "${game}" "${EXAMPLES}/game_en" new)
expect("insert" 0 "not translated, not written: '${game}/extras/omake.s'
3 scripts, 2 translated, 1 not started: 11 of 14 entries changed; 11 texts translated, 3 speaker names changed; wrote 2 new scripts to 'new'
")
foreach(name scenario/ch01 scenario/ch02)
  expect_same_file("${WORK}/new/${name}.s" "${EXAMPLES}/game_new/${name}.s")
endforeach()

# Under cp936 the kept text of ch01's 0009 (halfwidth katakana) stays in
# cp932: a warning with the file's path, counted in the summary, status 0.
set(kept "${EXAMPLES}/game_en/scenario/ch01.txt: line 30, 0009: warning: the kept text is left in code page 932: U+FF83 'ﾃ' has no code in cp936; U+FF7D 'ｽ' has no code in cp936; U+FF84 'ﾄ' has no code in cp936\n")
quarlen(check --encoding cp936 "${game}" "${EXAMPLES}/game_en")
expect("check cp936" 0 "${kept}3 scripts: no problems; 1 kept text left in code page 932\n")
quarlen(insert --encoding cp936 --jobs 1 "${game}" "${EXAMPLES}/game_en" new_zh)
expect("insert cp936" 0 "${kept}not translated, not written: '${game}/extras/omake.s'
3 scripts, 2 translated, 1 not started: 11 of 14 entries changed; 11 texts translated, 3 speaker names changed; 1 kept text left in code page 932; wrote 2 new scripts to 'new_zh'
")
if(EXISTS "${WORK}/new/extras")
  message(FATAL_ERROR "insert wrote a folder for the script without a translation")
endif()

# Refusals: NEW inside the game, a problem in one file, wrong arguments.
quarlen(insert "${game}" "${EXAMPLES}/game_en" "${game}/new")
expect("NEW inside GAME" 2 "Error: will not write the new scripts to '${game}/new': it is, holds or lies inside '${game}'\n")
file(WRITE "${WORK}/game_en/scenario/ch01.txt" "stray")
quarlen(check "${game}" game_en)
if(NOT status EQUAL 1 OR NOT err MATCHES "game_en/scenario/ch01.txt: line 1: this line is not part of any block\n")
  message(FATAL_ERROR "check with a broken file: status ${status}, stderr [${err}]")
endif()
quarlen(insert "${game}" game_en broken)
if(NOT status EQUAL 1 OR NOT err MATCHES "nothing written\n$" OR EXISTS "${WORK}/broken")
  message(FATAL_ERROR "insert with a broken file: status ${status}, stderr [${err}]")
endif()
# Two translation files for one script: a problem, and both stay.
file(COPY "${EXAMPLES}/demo_en.po" DESTINATION "${WORK}/two/scenario")
file(RENAME "${WORK}/two/scenario/demo_en.po" "${WORK}/two/scenario/ch01.po")
file(COPY "${EXAMPLES}/game_en/scenario/ch01.txt" DESTINATION "${WORK}/two/scenario")
foreach(command extract check)
  quarlen(${command} "${game}" two)
  if(NOT status EQUAL 1 OR NOT err MATCHES "Error: 'two/scenario/ch01.txt' and 'two/scenario/ch01.po' are both translation files of '[^']*/scenario/ch01.s': keep one")
    message(FATAL_ERROR "${command} with two translation files: status ${status}, stderr [${err}]")
  endif()
endforeach()
expect_same_file("${WORK}/two/scenario/ch01.po" "${EXAMPLES}/demo_en.po")
expect_same_file("${WORK}/two/scenario/ch01.txt" "${EXAMPLES}/game_en/scenario/ch01.txt")

quarlen(extract "${game}")
if(NOT status EQUAL 2 OR NOT err MATCHES "^quarlen: TRANSLATIONS is required\n\n")
  message(FATAL_ERROR "wrong arguments: status ${status}, stderr [${err}]")
endif()
quarlen(--version)
if(NOT status EQUAL 0 OR NOT out MATCHES "^quarlen [0-9]+\\.[0-9]+\\.[0-9]+\n$")
  message(FATAL_ERROR "--version: status ${status}, stdout [${out}]")
endif()
