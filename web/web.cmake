# The translator's page (preset wasm): the core compiled by Emscripten into
# quarlen.js, with the WebAssembly inside it so that the page also works
# from a folder on disk, then the page's files and its release zip.

set(QUARLEN_WEB_EXPORTS
  _malloc _free _qw_free _qw_reply_sample _qw_tables _qw_open _qw_script_room _qw_translation_room _qw_set_aside _qw_take_back _qw_prepare _qw_extraction _qw_hash _qw_measure
  _qw_measure_all _qw_carries _qw_compose _qw_insert _qw_insert_translations _qw_read _qw_edits_part
  _qw_clear_review _qw_set_review _qw_identical
  _qw_game_run _qw_game_out _qw_game_out_size _qw_game_err _qw_game_err_size _qw_game_give
  _qw_game_wanted _qw_game_wanted_hashes _qw_game_translation_files
  _qw_set_settings _qw_set_glossary _qw_boxes _qw_box_lines _qw_wrap _qw_checks _qw_run_checks _qw_terms
  _qw_use_boxes _qw_game_boxes)
list(JOIN QUARLEN_WEB_EXPORTS "," QUARLEN_WEB_EXPORT_LIST)

# The quarlen program's commands, run over the module's in-memory folders
# (web/game_bindings.cc): one job, so no thread.
add_library(quarlen_web_game STATIC ${QUARLEN_GAME_SOURCES})
target_link_libraries(quarlen_web_game PUBLIC quarlen_core)
target_link_libraries(quarlen_web_game PRIVATE quarlen_tomlplusplus)

add_executable(quarlen_web web/bindings.cc web/game_bindings.cc)
target_link_libraries(quarlen_web PRIVATE quarlen_web_game)
set_target_properties(quarlen_web PROPERTIES OUTPUT_NAME quarlen SUFFIX .js)
# Emscripten's filesystem in memory is kept in: libxlsxwriter (Debian's
# 1.1.4 has no output to memory) writes a workbook's parts to temporary
# files and the workbook to a file, which the writer then reads back.
target_link_options(quarlen_web PRIVATE
  -sMODULARIZE=1 -sEXPORT_NAME=createQuarlen -sSINGLE_FILE=1
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=268435456 -sMAXIMUM_MEMORY=2147483648
  -sENVIRONMENT=web,worker,node -sFILESYSTEM=1 -sEXPORTED_RUNTIME_METHODS=FS
  -sEXPORTED_FUNCTIONS=${QUARLEN_WEB_EXPORT_LIST})

# The page: its own files, fflate's browser build (the zips of a game, from
# node_modules, pinned in package-lock.json) with its licence, and the
# Worker's script made of the module, catalogue.js, worker.js,
# game_worker.js, search.js and game_find_worker.js, wrapped
# in one function that the page hands to the Worker as a Blob (a page
# opened from disk may not start a Worker from a file); and so the zip
# Worker's, fflate and zip_worker.js.
set(QUARLEN_WEB_FILES index.html style.css i18n.js rows.js history.js catalogue.js search.js marks.js
                      kept_work.js page_state.js worker_client.js view.js typing.js restore.js problems.js
                      files.js app.js game.js game_find.js box_view.js)
set(fflate ${CMAKE_CURRENT_SOURCE_DIR}/node_modules/fflate)
if(NOT EXISTS ${fflate}/umd/index.js)
  message(FATAL_ERROR "no ${fflate}/umd/index.js: run npm ci in ${CMAKE_CURRENT_SOURCE_DIR}")
endif()
set(site ${CMAKE_CURRENT_BINARY_DIR}/quarlen-web-${PROJECT_VERSION})
set(site_outputs ${site}/quarlen-worker.js ${site}/quarlen-zip-worker.js ${site}/LICENSE.txt
                 ${site}/fflate.js ${site}/LICENSE-fflate.txt)
foreach(file ${QUARLEN_WEB_FILES})
  list(APPEND site_outputs ${site}/${file})
endforeach()
list(TRANSFORM QUARLEN_WEB_FILES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/web/ OUTPUT_VARIABLE web_sources)
add_custom_command(
  OUTPUT ${site_outputs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${site}
  COMMAND ${CMAKE_COMMAND} -E copy ${web_sources} ${site}/
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE ${site}/LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${fflate}/umd/index.js ${site}/fflate.js
  COMMAND ${CMAKE_COMMAND} -E copy ${fflate}/LICENSE ${site}/LICENSE-fflate.txt
  COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:quarlen_web>
          -DCATALOGUE=${CMAKE_CURRENT_SOURCE_DIR}/web/catalogue.js
          -DWORKER=${CMAKE_CURRENT_SOURCE_DIR}/web/worker.js
          -DGAME_WORKER=${CMAKE_CURRENT_SOURCE_DIR}/web/game_worker.js
          -DSEARCH=${CMAKE_CURRENT_SOURCE_DIR}/web/search.js
          -DGAME_FIND_WORKER=${CMAKE_CURRENT_SOURCE_DIR}/web/game_find_worker.js
          -DBOX_WORKER=${CMAKE_CURRENT_SOURCE_DIR}/web/box_worker.js
          -DOUT=${site}/quarlen-worker.js
          -DVERSION=${PROJECT_VERSION} -P ${CMAKE_CURRENT_SOURCE_DIR}/web/bundle_worker.cmake
  COMMAND ${CMAKE_COMMAND} -DFFLATE=${fflate}/umd/index.js
          -DZIP_WORKER=${CMAKE_CURRENT_SOURCE_DIR}/web/zip_worker.js
          -DOUT=${site}/quarlen-zip-worker.js
          -DVERSION=${PROJECT_VERSION} -P ${CMAKE_CURRENT_SOURCE_DIR}/web/bundle_zip_worker.cmake
  DEPENDS quarlen_web ${web_sources} ${CMAKE_CURRENT_SOURCE_DIR}/web/worker.js
          ${CMAKE_CURRENT_SOURCE_DIR}/web/game_worker.js ${CMAKE_CURRENT_SOURCE_DIR}/web/game_find_worker.js
          ${CMAKE_CURRENT_SOURCE_DIR}/web/box_worker.js ${fflate}/umd/index.js ${fflate}/LICENSE
          ${CMAKE_CURRENT_SOURCE_DIR}/web/zip_worker.js ${CMAKE_CURRENT_SOURCE_DIR}/web/bundle_zip_worker.cmake
          ${CMAKE_CURRENT_SOURCE_DIR}/web/bundle_worker.cmake ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE
  COMMENT "The page in ${site}")
add_custom_target(quarlen_site ALL DEPENDS ${site_outputs})

# The release zip of the page: one folder, quarlen-web-VERSION/.
set(web_zip ${CMAKE_CURRENT_BINARY_DIR}/quarlen-web-${PROJECT_VERSION}.zip)
add_custom_command(
  OUTPUT ${web_zip}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${web_zip}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${web_zip} --format=zip quarlen-web-${PROJECT_VERSION}
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  DEPENDS ${site_outputs}
  COMMENT "quarlen-web-${PROJECT_VERSION}.zip")
add_custom_target(quarlen_web_zip ALL DEPENDS ${web_zip})
add_dependencies(quarlen_web_zip quarlen_site)
