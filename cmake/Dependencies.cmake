# TinyXML 2.6, minizip and zlib from Debian; GoogleTest from Debian's sources.
# Natively they come from the -dev packages; in the win32 build TinyXML and minizip are
# compiled here from the sources that scripts/win32-deps unpacked (Debian's source
# packages), against Debian's zlib for mingw.

if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
  pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
  find_package(ZLIB REQUIRED)
  add_library(dep_tinyxml INTERFACE)
  target_link_libraries(dep_tinyxml INTERFACE PkgConfig::TINYXML)
  add_library(dep_minizip INTERFACE)
  target_link_libraries(dep_minizip INTERFACE PkgConfig::MINIZIP ZLIB::ZLIB)
  if(DOVRANE_BUILD_TESTS)
    find_package(GTest REQUIRED)
  endif()
else()
  set(DOVRANE_WIN32_DEPS "${CMAKE_BINARY_DIR}/deps-src" CACHE PATH
      "Folder where scripts/win32-deps unpacked the Debian sources of tinyxml and minizip")
  set(tx "${DOVRANE_WIN32_DEPS}/tinyxml")
  set(mz "${DOVRANE_WIN32_DEPS}/minizip")
  if(NOT EXISTS "${tx}/tinyxml.cpp" OR NOT EXISTS "${mz}/zip.c")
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

  if(DOVRANE_BUILD_TESTS)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  endif()
endif()
