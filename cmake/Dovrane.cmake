# Helpers that keep every folder's CMakeLists.txt to a few lines. Every folder names its
# sources: a file dropped into a folder builds nothing until it is listed.
#
# dovrane_library(NAME SOURCES file.cpp ... [DEPS ...]): a static library. Files ending in
# _posix.cpp build only natively, _win32.cpp only in the win32 build.
#
# dovrane_tests(NAME SOURCES file_test.cpp ... [DEPS ...]): one test program, registered with
# CTest, with the same rule for _posix_test.cpp and _win32_test.cpp. In the win32 build CTest
# runs it through Wine.

function(dovrane_sources out)
  set(kept "")
  foreach(f IN LISTS ARGN)
    if(WIN32 AND f MATCHES "_posix(_test)?\\.cpp$")
      continue()
    endif()
    if(NOT WIN32 AND f MATCHES "_win32(_test)?\\.cpp$")
      continue()
    endif()
    list(APPEND kept "${f}")
  endforeach()
  set(${out} "${kept}" PARENT_SCOPE)
endfunction()

function(dovrane_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  dovrane_sources(sources ${ARG_SOURCES})
  add_library(${name} STATIC ${sources})
  dovrane_include_root(${name} "${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# A library exports an include root of its own that holds its folder alone (a link in the
# build tree, at the folder's place below the source root), so that "folder/header.h"
# resolves only for the libraries a target links: a header of a library that is not among
# its dependencies does not compile.
function(dovrane_include_root target folder)
  set(scope PUBLIC)
  if(ARGC GREATER 2)
    set(scope ${ARGV2})  # INTERFACE for a library of headers alone
  endif()
  file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${folder}")
  set(root "${CMAKE_BINARY_DIR}/include/${target}")
  get_filename_component(parent "${root}/${relative}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  if(NOT IS_SYMLINK "${root}/${relative}")
    file(CREATE_LINK "${folder}" "${root}/${relative}" SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} "${root}")
endfunction()

function(dovrane_tests name)
  if(NOT DOVRANE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  dovrane_sources(sources ${ARG_SOURCES})
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} testsupport GTest::gtest_main)
  # Built fixtures (stub programs and the like), as a drive-less Windows path that both
  # our layer and Wine resolve: "\work\...\fixtures".
  string(REPLACE "/" "\\\\" fixtures "${CMAKE_BINARY_DIR}/fixtures")
  target_compile_definitions(${name} PRIVATE "DOVRANE_FIXTURES=\"${fixtures}\"")
  if(TARGET fixtures)
    add_dependencies(${name} fixtures)
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  # Tests make their scratch folders below their working directory.
  set(work "${CMAKE_BINARY_DIR}/testwork/${name}")
  file(MAKE_DIRECTORY "${work}")
  set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY "${work}" TIMEOUT 1200)
endfunction()
