# expat streams the workbook's sheet and shared strings as they are
# unpacked. Where tools/fetch_sources.sh has fetched Debian's source
# package (outside the tree), every build compiles it into a static library
# of its own, the Windows build and the page included; a native build
# without it links the system's (Debian: libexpat1-dev). Gives the target
# quarlen_expat, empty in a build without the workbook (QUARLEN_XLSX off).

add_library(quarlen_expat INTERFACE)
if(NOT QUARLEN_XLSX)
  return()
endif()

quarlen_source_dir(QUARLEN_EXPAT_SOURCE_DIR "expat-*/expat/lib" xmlparse.c)

if(QUARLEN_EXPAT_SOURCE_DIR)
  enable_language(C)
  # The configuration Debian's own build writes (DTDs, namespaces), the
  # hash salt from the system (rand_s on Windows; the page has no source
  # of its own, and reads the user's own files alone).
  set(expat_config ${PROJECT_BINARY_DIR}/expat-config)
  file(MAKE_DIRECTORY ${expat_config})
  set(expat_entropy "#define XML_DEV_URANDOM 1")
  if(EMSCRIPTEN)
    set(expat_entropy "#define XML_POOR_ENTROPY 1")
  elseif(WIN32)
    set(expat_entropy "")
  endif()
  string(JOIN "\n" expat_config_lines "#ifndef EXPAT_CONFIG_H" "#define EXPAT_CONFIG_H 1"
         "#define BYTEORDER 1234" "#define HAVE_STDINT_H 1" "#define HAVE_STDLIB_H 1" "#define HAVE_STRING_H 1"
         "#define XML_CONTEXT_BYTES 1024" "#define XML_DTD 1" "#define XML_NS 1" "${expat_entropy}" "#endif" "")
  file(CONFIGURE OUTPUT ${expat_config}/expat_config.h CONTENT "${expat_config_lines}")
  set(e ${QUARLEN_EXPAT_SOURCE_DIR})
  add_library(quarlen_expat_static STATIC ${e}/xmlparse.c ${e}/xmlrole.c ${e}/xmltok.c)
  target_include_directories(quarlen_expat_static PRIVATE ${expat_config})
  target_include_directories(quarlen_expat_static SYSTEM PUBLIC ${e})
  target_compile_definitions(quarlen_expat_static PUBLIC XML_STATIC)
  set_target_properties(quarlen_expat_static PROPERTIES POSITION_INDEPENDENT_CODE ON C_STANDARD 99)
  target_compile_options(quarlen_expat_static PRIVATE $<$<NOT:$<C_COMPILER_ID:MSVC>>:-w>)
  target_link_libraries(quarlen_expat INTERFACE quarlen_expat_static)
elseif(NOT (CMAKE_CROSSCOMPILING OR EMSCRIPTEN))
  find_package(EXPAT)
  if(NOT EXPAT_FOUND)
    message(FATAL_ERROR "the workbook format needs libexpat1-dev, or its source (tools/fetch_sources.sh); "
                        "-DQUARLEN_XLSX=OFF builds without it")
  endif()
  target_link_libraries(quarlen_expat INTERFACE EXPAT::EXPAT)
else()
  message(FATAL_ERROR "a cross build compiles expat from its source: run tools/fetch_sources.sh, "
                      "or -DQUARLEN_XLSX=OFF builds without the workbook")
endif()
