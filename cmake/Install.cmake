# What `cmake --install build --prefix P` puts where. Natively: the programs in P/bin, their
# manual pages in P/share/man/man1, the README, the bundled example and Debian's copyright
# and changelog in P/share/doc/dovrane.
# The win32 build lays out a folder as people unzip it on Windows: Dovrane.exe, peinspect.exe,
# README.md and the example side by side at the prefix's root.
#
# Components: "runtime" is Dovrane, its README and the example; "tools" is peinspect, which
# the Windows zip leaves out.
include(GNUInstallDirs)
if(WIN32)
  set(dovrane_bin_dir ".")
  set(dovrane_doc_dir ".")
else()
  set(dovrane_bin_dir "${CMAKE_INSTALL_BINDIR}")
  set(dovrane_doc_dir "${CMAKE_INSTALL_DATADIR}/doc/dovrane")
endif()

install(TARGETS Dovrane RUNTIME DESTINATION "${dovrane_bin_dir}" COMPONENT runtime)
install(TARGETS peinspect RUNTIME DESTINATION "${dovrane_bin_dir}" COMPONENT tools)
install(FILES README.md DESTINATION "${dovrane_doc_dir}" COMPONENT runtime)
install(DIRECTORY examples/ DESTINATION "${dovrane_doc_dir}/examples" COMPONENT runtime)

if(NOT WIN32)
  # Debian wants a copyright and a changelog in every package's doc folder. Changelog and
  # manual pages go gzipped at the highest level and without a time stamp, so the package's
  # bytes do not depend on when it was made.
  set(debian "${CMAKE_BINARY_DIR}/debian")
  configure_file(cmake/debian/changelog.in "${debian}/changelog" @ONLY)
  function(dovrane_gzip from to)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${from}")
    execute_process(COMMAND gzip -9 -n -c "${from}" OUTPUT_FILE "${debian}/${to}.gz"
                    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" COMMAND_ERROR_IS_FATAL ANY)
  endfunction()
  dovrane_gzip("${debian}/changelog" changelog)
  dovrane_gzip(cmake/man/Dovrane.1 Dovrane.1)
  dovrane_gzip(cmake/man/peinspect.1 peinspect.1)
  install(FILES cmake/debian/copyright "${debian}/changelog.gz"
          DESTINATION "${dovrane_doc_dir}" COMPONENT runtime)
  install(FILES "${debian}/Dovrane.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1"
          COMPONENT runtime)
  install(FILES "${debian}/peinspect.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1"
          COMPONENT tools)
endif()
