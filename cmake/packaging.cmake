# What `cmake --install` puts where, and the release archive that `cpack`
# makes from it: quarlen-VERSION-win64.zip in a Windows build,
# quarlen-VERSION-Linux.tar.gz (or the system's name) elsewhere.
include(GNUInstallDirs)

# The install tree: the programs in bin/, the documents, the reference
# (docs/) and the examples in share/doc/quarlen/.
set(source_root ${PROJECT_SOURCE_DIR})
install(TARGETS quarlen-extract quarlen-insert quarlen
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT quarlen)
install(FILES ${source_root}/README.md ${source_root}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT quarlen)
install(DIRECTORY ${source_root}/docs/
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT quarlen)
install(DIRECTORY ${source_root}/examples/
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT quarlen)

# The Windows zip is one flat folder: the programs next to the text that
# says how to run them, so that a Command Prompt opened there finds both.
# LICENSE gets the .txt that lets Windows open it; docs\ stands beside
# README.md, so that the README's links work there too. Only cpack installs
# this.
if(WIN32)
  install(TARGETS quarlen-extract quarlen-insert quarlen
          RUNTIME DESTINATION . COMPONENT windows_zip EXCLUDE_FROM_ALL)
  install(FILES ${source_root}/packaging/README-Windows.txt ${source_root}/README.md
          DESTINATION . COMPONENT windows_zip EXCLUDE_FROM_ALL)
  install(FILES ${source_root}/LICENSE RENAME LICENSE.txt
          DESTINATION . COMPONENT windows_zip EXCLUDE_FROM_ALL)
  install(DIRECTORY ${source_root}/docs/
          DESTINATION docs COMPONENT windows_zip EXCLUDE_FROM_ALL)
  install(DIRECTORY ${source_root}/examples/
          DESTINATION examples COMPONENT windows_zip EXCLUDE_FROM_ALL)
endif()

# The archive's name and contents.
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(archive_component windows_zip)
else()
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME})
  set(CPACK_GENERATOR TGZ)
  set(archive_component quarlen)
endif()
set(CPACK_PACKAGE_NAME quarlen)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The quarlen developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Takes a game's script texts out for translation and puts them back")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
# One component only: nothing else that a build may install (a test
# framework built from source, say) ends up in the archive.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};${archive_component};/")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
