# Runs the built inserter on the demo the way a translator would: the
# English translation must give examples/demo_en.s byte for byte, the
# untouched translation file the script itself, and the statuses and the
# summary must be what the translator reads. Invoked by CTest with TOOL,
# EXAMPLES, WORK and, for a cross build, EMULATOR.

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
foreach(name demo.s demo.txt demo_en.txt)
  file(COPY "${EXAMPLES}/${name}" DESTINATION "${WORK}")
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/cli_common.cmake)

# Runs the inserter with the given arguments; sets status, out and err.
macro(insert)
  run_tool(${ARGN})
endmacro()

insert(demo.s demo_en.txt demo_en.s)
if(NOT status EQUAL 0 OR NOT err STREQUAL "9 entries: 8 changed, 1 unchanged; 8 texts translated, 2 speaker names changed; wrote 'demo_en.s'\n")
  message(FATAL_ERROR "English run: status ${status}, stderr [${err}]")
endif()
expect_same_file("${WORK}/demo_en.s" "${EXAMPLES}/demo_en.s")

# Nobody edited it: the script comes back byte for byte, here to a name in
# another script.
insert(demo.s demo.txt 台本.s)
if(NOT status EQUAL 0 OR NOT err STREQUAL "9 entries: 0 changed, 9 unchanged; 0 texts translated, 0 speaker names changed; wrote '台本.s'\n")
  message(FATAL_ERROR "unchanged run: status ${status}, stderr [${err}]")
endif()
expect_same_file("${WORK}/台本.s" "${EXAMPLES}/demo.s")

# --check writes nothing.
insert(--check demo.s demo_en.txt)
if(NOT status EQUAL 0 OR NOT err STREQUAL "9 entries: 8 changed, 1 unchanged; 8 texts translated, 2 speaker names changed; no problems (--check: nothing written)\n")
  message(FATAL_ERROR "--check: status ${status}, stderr [${err}]")
endif()

# Under cp936 the kept speaker name 拓海 is encoded again (cp932 91 F1 8A 43,
# cp936 CD D8 BA A3); the kept text of 0009, halfwidth katakana, has no
# code there and stays, with a warning and in the summary, status 0.
set(kept_warning "line 30, 0009: warning: the kept text is left in code page 932: U+FF83 'ﾃ' has no code in cp936; U+FF7D 'ｽ' has no code in cp936; U+FF84 'ﾄ' has no code in cp936\n")
insert(--encoding cp936 demo.s demo_en.txt demo_zh.s)
if(NOT status EQUAL 0 OR NOT err STREQUAL "${kept_warning}9 entries: 8 changed, 1 unchanged; 8 texts translated, 2 speaker names changed; 1 kept text left in code page 932; wrote 'demo_zh.s'\n")
  message(FATAL_ERROR "cp936 run: status ${status}, stderr [${err}]")
endif()
file(READ "${WORK}/demo_zh.s" zh HEX)
if(zh MATCHES "91f18a43" OR NOT zh MATCHES "cdd8baa3")
  message(FATAL_ERROR "cp936 run: the kept name 拓海 is not in cp936")
endif()
insert(--check --encoding cp936 demo.s demo_en.txt)
if(NOT status EQUAL 0 OR NOT err STREQUAL "${kept_warning}9 entries: 8 changed, 1 unchanged; 8 texts translated, 2 speaker names changed; 1 kept text left in code page 932; no problems (--check: nothing written)\n")
  message(FATAL_ERROR "cp936 --check: status ${status}, stderr [${err}]")
endif()

# Wrong arguments: status 2 and the usage; --help and --version: status 0.
insert(demo.s demo_en.txt)
if(NOT status EQUAL 2 OR NOT err MATCHES "^quarlen-insert: [^\n]+\n\nUsage: quarlen-insert ")
  message(FATAL_ERROR "wrong arguments: status ${status}, stderr [${err}]")
endif()
insert(--help)
if(NOT status EQUAL 0 OR NOT out MATCHES "^Usage: quarlen-insert " OR NOT err STREQUAL "")
  message(FATAL_ERROR "--help: status ${status}, stdout [${out}], stderr [${err}]")
endif()
insert(--version)
if(NOT status EQUAL 0 OR NOT out MATCHES "^quarlen-insert [0-9]+\\.[0-9]+\\.[0-9]+\n$")
  message(FATAL_ERROR "--version: status ${status}, stdout [${out}]")
endif()
