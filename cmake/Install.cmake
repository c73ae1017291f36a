# What `cmake --install build --prefix P` puts where. Natively: the programs in P/bin, the
# README, the bundled example and Debian's copyright and changelog in P/share/doc/dovrane.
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
  # Debian wants both in every package's doc folder; the changelog gzipped at the highest
  # level and without a time stamp, so the package's bytes do not depend on when it was made.
  set(debian "${CMAKE_BINARY_DIR}/debian")
  configure_file(cmake/debian/changelog.in "${debian}/changelog" @ONLY)
  execute_process(COMMAND gzip -9 -n -c "${debian}/changelog"
                  OUTPUT_FILE "${debian}/changelog.gz" COMMAND_ERROR_IS_FATAL ANY)
  install(FILES cmake/debian/copyright "${debian}/changelog.gz"
          DESTINATION "${dovrane_doc_dir}" COMPONENT runtime)
endif()
