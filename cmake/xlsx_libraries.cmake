# The workbook's libraries: libxlsxwriter writes it, minizip reads its zip
# (and packs libxlsxwriter's), zlib deflates. Where tools/fetch_sources.sh
# has fetched Debian's source packages of the three (outside the tree),
# every build compiles them into static libraries of its own, the Windows
# build and the page included, so that no program needs them installed; a
# native build without them links the system's (Debian: libxlsxwriter-dev,
# libminizip-dev, zlib1g-dev). Gives the target quarlen_xlsx, which says
# whether the build has the workbook (QUARLEN_XLSX).

quarlen_source_dir(QUARLEN_XLSXWRITER_SOURCE_DIR "libxlsxwriter-*" include/xlsxwriter.h)
quarlen_source_dir(QUARLEN_MINIZIP_SOURCE_DIR "minizip-*" unzip.c)
quarlen_source_dir(QUARLEN_ZLIB_SOURCE_DIR "zlib-*" deflate.c)
if(QUARLEN_XLSXWRITER_SOURCE_DIR AND QUARLEN_MINIZIP_SOURCE_DIR AND QUARLEN_ZLIB_SOURCE_DIR)
  set(xlsx_sources ON)
else()
  set(xlsx_sources OFF)
endif()

if(xlsx_sources OR NOT (CMAKE_CROSSCOMPILING OR EMSCRIPTEN))
  set(xlsx_default ON)
else()
  set(xlsx_default OFF)
endif()
option(QUARLEN_XLSX "The workbook format (needs libxlsxwriter, minizip and zlib)" ${xlsx_default})

add_library(quarlen_xlsx INTERFACE)
if(NOT QUARLEN_XLSX)
  target_compile_definitions(quarlen_xlsx INTERFACE QUARLEN_XLSX=0)
  return()
endif()
target_compile_definitions(quarlen_xlsx INTERFACE QUARLEN_XLSX=1)

if(xlsx_sources)
  enable_language(C)
  set(third_party_options $<$<NOT:$<C_COMPILER_ID:MSVC>>:-w>)
  set(z ${QUARLEN_ZLIB_SOURCE_DIR})
  add_library(quarlen_zlib STATIC
    ${z}/adler32.c ${z}/compress.c ${z}/crc32.c ${z}/deflate.c ${z}/gzclose.c ${z}/gzlib.c
    ${z}/gzread.c ${z}/gzwrite.c ${z}/infback.c ${z}/inffast.c ${z}/inflate.c ${z}/inftrees.c
    ${z}/trees.c ${z}/uncompr.c ${z}/zutil.c)
  target_include_directories(quarlen_zlib SYSTEM PUBLIC ${z})

  # libxlsxwriter includes "minizip/zip.h": the folder is seen under that
  # name through a link of its own.
  set(m ${QUARLEN_MINIZIP_SOURCE_DIR})
  set(minizip_include ${PROJECT_BINARY_DIR}/minizip-include)
  file(MAKE_DIRECTORY ${minizip_include})
  file(CREATE_LINK ${m} ${minizip_include}/minizip SYMBOLIC)
  set(minizip_files ${m}/ioapi.c ${m}/unzip.c ${m}/zip.c)
  if(WIN32)
    list(APPEND minizip_files ${m}/iowin32.c)
  endif()
  add_library(quarlen_minizip STATIC ${minizip_files})
  target_include_directories(quarlen_minizip SYSTEM PUBLIC ${m} ${minizip_include})
  target_link_libraries(quarlen_minizip PUBLIC quarlen_zlib)
  if(EMSCRIPTEN)
    target_compile_definitions(quarlen_minizip PUBLIC IOAPI_NO_64)
  endif()

  set(x ${QUARLEN_XLSXWRITER_SOURCE_DIR})
  file(GLOB xlsxwriter_files ${x}/src/*.c)
  # The packager deflates every part at zlib's default level, which no
  # call or macro of the library changes; at level 1 a long sheet packs in
  # a third of the time, for a file an eighth larger. The build compiles a
  # copy of packager.c, made here from the fetched source with the level
  # put in, in place of the source's own.
  set(packager ${x}/src/packager.c)
  file(READ ${packager} packager_text)
  set(default_level "Z_DEFLATED, Z_DEFAULT_COMPRESSION,")
  string(REPLACE "${default_level}" "" without_default "${packager_text}")
  string(LENGTH "${packager_text}" length_before)
  string(LENGTH "${without_default}" length_after)
  string(LENGTH "${default_level}" length_call)
  math(EXPR calls "(${length_before} - ${length_after}) / ${length_call}")
  if(NOT calls EQUAL 2)
    message(FATAL_ERROR "${packager} opens ${calls} parts at zlib's default level where 2 were looked for: "
                        "the fast level cannot be put in")
  endif()
  string(REPLACE "${default_level}" "Z_DEFLATED, Z_BEST_SPEED," packager_text "${packager_text}")
  set(fast_packager ${PROJECT_BINARY_DIR}/xlsxwriter-fast/packager.c)
  set(written_text "")
  if(EXISTS ${fast_packager})
    file(READ ${fast_packager} written_text)
  endif()
  if(NOT written_text STREQUAL packager_text)
    file(WRITE ${fast_packager} "${packager_text}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${packager})
  list(REMOVE_ITEM xlsxwriter_files ${packager})
  list(APPEND xlsxwriter_files ${fast_packager})
  add_library(quarlen_xlsxwriter STATIC ${xlsxwriter_files} ${x}/third_party/md5/md5.c
              ${x}/third_party/tmpfileplus/tmpfileplus.c)
  target_include_directories(quarlen_xlsxwriter SYSTEM PUBLIC ${x}/include)
  target_compile_definitions(quarlen_xlsxwriter PRIVATE USE_SYSTEM_MINIZIP)
  target_link_libraries(quarlen_xlsxwriter PUBLIC quarlen_minizip)

  foreach(library quarlen_zlib quarlen_minizip quarlen_xlsxwriter)
    set_target_properties(${library} PROPERTIES POSITION_INDEPENDENT_CODE ON C_STANDARD 99)
    target_compile_options(${library} PRIVATE ${third_party_options})
  endforeach()
  target_link_libraries(quarlen_xlsx INTERFACE quarlen_xlsxwriter quarlen_minizip)
elseif(NOT (CMAKE_CROSSCOMPILING OR EMSCRIPTEN))
  find_path(QUARLEN_XLSXWRITER_INCLUDE xlsxwriter.h)
  find_library(QUARLEN_XLSXWRITER_LIBRARY xlsxwriter)
  find_path(QUARLEN_MINIZIP_INCLUDE unzip.h PATH_SUFFIXES minizip)
  find_library(QUARLEN_MINIZIP_LIBRARY minizip)
  find_package(ZLIB)
  if(NOT QUARLEN_XLSXWRITER_INCLUDE OR NOT QUARLEN_XLSXWRITER_LIBRARY OR NOT QUARLEN_MINIZIP_INCLUDE
     OR NOT QUARLEN_MINIZIP_LIBRARY OR NOT ZLIB_FOUND)
    message(FATAL_ERROR "the workbook format needs libxlsxwriter-dev, libminizip-dev and zlib1g-dev, "
                        "or their sources (tools/fetch_sources.sh); -DQUARLEN_XLSX=OFF builds without it")
  endif()
  target_include_directories(quarlen_xlsx SYSTEM INTERFACE ${QUARLEN_XLSXWRITER_INCLUDE} ${QUARLEN_MINIZIP_INCLUDE})
  target_link_libraries(quarlen_xlsx INTERFACE ${QUARLEN_XLSXWRITER_LIBRARY} ${QUARLEN_MINIZIP_LIBRARY} ZLIB::ZLIB)
else()
  message(FATAL_ERROR "a cross build compiles the workbook's libraries from their sources: "
                      "run tools/fetch_sources.sh, or -DQUARLEN_XLSX=OFF builds without the workbook")
endif()
