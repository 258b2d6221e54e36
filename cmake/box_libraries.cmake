# The libraries of the box and of wrapping: toml++ (header-only; Debian
# libtomlplusplus-dev) reads TRANSLATIONS/quarlen.toml, and libunibreak
# (Debian libunibreak-dev) finds where a line may break (UAX #14). Where
# tools/fetch_sources.sh has fetched their Debian source packages (outside
# the tree), every build takes them from there, the Windows build and the
# page included: toml++'s headers in place, libunibreak compiled into a
# static library of its own. A native build without them takes the
# system's: toml++ through a folder that holds only its headers, so that a
# build never has /usr/include itself on its include path.
# Gives the targets quarlen_tomlplusplus and quarlen_unibreak.

add_library(quarlen_tomlplusplus INTERFACE)
# No exceptions, as in the rest of the code: errors come back by value.
target_compile_definitions(quarlen_tomlplusplus INTERFACE TOML_EXCEPTIONS=0 TOML_HEADER_ONLY=1)
quarlen_source_dir(QUARLEN_TOML_INCLUDE_DIR "tomlplusplus-*/include" toml++/toml.h)
if(NOT QUARLEN_TOML_INCLUDE_DIR AND NOT (CMAKE_CROSSCOMPILING OR EMSCRIPTEN))
  find_path(QUARLEN_TOML_SYSTEM_DIR toml++/toml.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
  if(QUARLEN_TOML_SYSTEM_DIR)
    set(toml_only ${PROJECT_BINARY_DIR}/tomlplusplus-include)
    file(MAKE_DIRECTORY ${toml_only})
    file(CREATE_LINK ${QUARLEN_TOML_SYSTEM_DIR}/toml++ ${toml_only}/toml++ SYMBOLIC)
    set(QUARLEN_TOML_INCLUDE_DIR ${toml_only})
  endif()
endif()
if(NOT QUARLEN_TOML_INCLUDE_DIR)
  message(FATAL_ERROR "toml++ not found: install libtomlplusplus-dev, or run tools/fetch_sources.sh")
endif()
target_include_directories(quarlen_tomlplusplus SYSTEM INTERFACE ${QUARLEN_TOML_INCLUDE_DIR})

add_library(quarlen_unibreak INTERFACE)
quarlen_source_dir(QUARLEN_UNIBREAK_SOURCE_DIR "libunibreak-*/src" linebreak.c)
if(QUARLEN_UNIBREAK_SOURCE_DIR)
  enable_language(C)
  set(u ${QUARLEN_UNIBREAK_SOURCE_DIR})
  add_library(quarlen_unibreak_static STATIC ${u}/linebreak.c ${u}/linebreakdata.c ${u}/linebreakdef.c)
  target_include_directories(quarlen_unibreak_static SYSTEM PUBLIC ${u})
  set_target_properties(quarlen_unibreak_static PROPERTIES POSITION_INDEPENDENT_CODE ON C_STANDARD 99)
  target_compile_options(quarlen_unibreak_static PRIVATE $<$<NOT:$<C_COMPILER_ID:MSVC>>:-w>)
  target_link_libraries(quarlen_unibreak INTERFACE quarlen_unibreak_static)
elseif(NOT (CMAKE_CROSSCOMPILING OR EMSCRIPTEN))
  find_library(QUARLEN_UNIBREAK_LIBRARY unibreak)
  find_path(QUARLEN_UNIBREAK_INCLUDE linebreak.h)
  if(NOT QUARLEN_UNIBREAK_LIBRARY OR NOT QUARLEN_UNIBREAK_INCLUDE)
    message(FATAL_ERROR "libunibreak not found: install libunibreak-dev, or run tools/fetch_sources.sh")
  endif()
  target_link_libraries(quarlen_unibreak INTERFACE ${QUARLEN_UNIBREAK_LIBRARY})
else()
  message(FATAL_ERROR "a cross build compiles libunibreak from its source: run tools/fetch_sources.sh")
endif()
