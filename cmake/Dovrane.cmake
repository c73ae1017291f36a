# Helpers that keep every folder's CMakeLists.txt to a few lines.
#
# dovrane_library(NAME [DEPS ...] [DIRS ...] [EXCLUDE file.cpp ...]): a static library from the folder's *.cpp files, test
# files (*_test.cpp) left out. Files ending in _posix.cpp build only natively, _win32.cpp
# only in the win32 build.
#
# dovrane_tests(NAME [DEPS ...]): one test program from the folder's *_test.cpp files,
# registered with CTest. In the win32 build CTest runs it through Wine.

function(dovrane_sources out dir pattern)
  file(GLOB found CONFIGURE_DEPENDS "${dir}/${pattern}")
  set(kept "")
  foreach(f IN LISTS found)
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
  cmake_parse_arguments(ARG "" "" "DEPS;DIRS;EXCLUDE" ${ARGN})
  set(dirs "${CMAKE_CURRENT_SOURCE_DIR}" ${ARG_DIRS})
  set(sources "")
  foreach(d IN LISTS dirs)
    dovrane_sources(s "${d}" "*.cpp")
    list(APPEND sources ${s})
  endforeach()
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  foreach(x IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources "${CMAKE_CURRENT_SOURCE_DIR}/${x}")
  endforeach()
  if(NOT sources)
    # A subsystem that has no code yet still links.
    set(empty "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
    file(WRITE "${empty}" "")
    set(sources "${empty}")
  endif()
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
  cmake_parse_arguments(ARG "" "" "DEPS;DIRS" ${ARGN})
  set(dirs "${CMAKE_CURRENT_SOURCE_DIR}" ${ARG_DIRS})
  set(sources "")
  foreach(d IN LISTS dirs)
    dovrane_sources(s "${d}" "*_test.cpp")
    list(APPEND sources ${s})
  endforeach()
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
