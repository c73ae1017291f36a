# TinyXML 2.6, minizip, zlib and libdeflate from Debian; GoogleTest from Debian's sources.
# Natively they come from the -dev packages; in the win32 build TinyXML, minizip and
# libdeflate are compiled here from the sources that scripts/win32-deps unpacked (Debian's
# source packages), against Debian's zlib for mingw. libdeflate deflates file data; minizip
# writes the headers and reads archives with zlib.

if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
  pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
  find_package(ZLIB REQUIRED)
  add_library(dep_tinyxml INTERFACE)
  target_link_libraries(dep_tinyxml INTERFACE PkgConfig::TINYXML)
  add_library(dep_minizip INTERFACE)
  target_link_libraries(dep_minizip INTERFACE PkgConfig::MINIZIP ZLIB::ZLIB)
  add_library(dep_zlib INTERFACE)
  target_link_libraries(dep_zlib INTERFACE ZLIB::ZLIB)
  pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
  add_library(dep_libdeflate INTERFACE)
  target_link_libraries(dep_libdeflate INTERFACE PkgConfig::LIBDEFLATE)
  if(DOVRANE_BUILD_TESTS)
    find_package(GTest REQUIRED)
  endif()
else()
  set(DOVRANE_WIN32_DEPS "${CMAKE_BINARY_DIR}/deps-src" CACHE PATH
      "Folder where scripts/win32-deps unpacked the Debian sources of tinyxml, minizip and libdeflate")
  set(tx "${DOVRANE_WIN32_DEPS}/tinyxml")
  set(mz "${DOVRANE_WIN32_DEPS}/minizip")
  set(ld "${DOVRANE_WIN32_DEPS}/libdeflate")
  if(NOT EXISTS "${tx}/tinyxml.cpp" OR NOT EXISTS "${mz}/zip.c" OR
     NOT EXISTS "${ld}/lib/deflate_compress.c")
    message(FATAL_ERROR "win32 dependency sources missing in ${DOVRANE_WIN32_DEPS}: run scripts/win32-deps")
  endif()

  add_library(dep_tinyxml STATIC
    "${tx}/tinyxml.cpp" "${tx}/tinystr.cpp" "${tx}/tinyxmlerror.cpp" "${tx}/tinyxmlparser.cpp")
  # Debian builds TinyXML with its STL interface; keep the same ABI here.
  target_compile_definitions(dep_tinyxml PUBLIC TIXML_USE_STL)
  target_compile_options(dep_tinyxml PRIVATE -w)
  target_include_directories(dep_tinyxml SYSTEM PUBLIC "${DOVRANE_WIN32_DEPS}/include")

  find_library(MINGW_ZLIB NAMES libz.a z REQUIRED)
  add_library(dep_minizip STATIC "${mz}/zip.c" "${mz}/unzip.c" "${mz}/ioapi.c")
  target_compile_options(dep_minizip PRIVATE -w)
  target_include_directories(dep_minizip SYSTEM PUBLIC "${DOVRANE_WIN32_DEPS}/include")
  target_link_libraries(dep_minizip PUBLIC "${MINGW_ZLIB}")
  add_library(dep_zlib INTERFACE)
  target_link_libraries(dep_zlib INTERFACE "${MINGW_ZLIB}")

  # The compressor, the decompressor (the check of files deflated ahead) and the CRC-32,
  # with libdeflate's run-time choice of x86 code paths.
  add_library(dep_libdeflate STATIC
    "${ld}/lib/deflate_compress.c" "${ld}/lib/deflate_decompress.c" "${ld}/lib/crc32.c"
    "${ld}/lib/utils.c"
    "${ld}/lib/x86/cpu_features.c")
  target_compile_options(dep_libdeflate PRIVATE -w -O2)
  target_include_directories(dep_libdeflate SYSTEM PUBLIC "${ld}")

  if(DOVRANE_BUILD_TESTS)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  endif()
endif()
