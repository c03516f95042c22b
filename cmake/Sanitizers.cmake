# Instrumented builds, each in a build folder of its own (see the Makefile):
#
#   -DPALVERO_SANITIZE=address  AddressSanitizer with UndefinedBehaviorSanitizer
#                               and leak detection (make test-asan)
#   -DPALVERO_SANITIZE=thread   ThreadSanitizer (make test-tsan)
#   -DPALVERO_FUZZ=ON           libFuzzer targets of tests/fuzz, with address
#                               and undefined-behaviour checks; clang only
#                               (make fuzz)
#
# Everything is instrumented, the programs the tests start included, so a
# fault in a child process is caught like one in the test itself. Every report
# is fatal: a sanitizer that only prints would let a broken build pass.
set(PALVERO_SANITIZE "" CACHE STRING "Instrument the whole build: address, thread or empty")
set_property(CACHE PALVERO_SANITIZE PROPERTY STRINGS "" address thread)
option(PALVERO_FUZZ "Build the libFuzzer targets of tests/fuzz (clang)" OFF)

set(_palvero_sanitizers "")
if(PALVERO_SANITIZE STREQUAL "address")
  set(_palvero_sanitizers address,undefined)
elseif(PALVERO_SANITIZE STREQUAL "thread")
  set(_palvero_sanitizers thread)
elseif(NOT PALVERO_SANITIZE STREQUAL "")
  message(FATAL_ERROR "PALVERO_SANITIZE must be address, thread or empty, not '${PALVERO_SANITIZE}'")
endif()

if(PALVERO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "PALVERO_FUZZ needs clang (libFuzzer): -DCMAKE_CXX_COMPILER=clang++-14")
  endif()
  if(_palvero_sanitizers STREQUAL "thread")
    message(FATAL_ERROR "The fuzz targets are built with AddressSanitizer, not ThreadSanitizer")
  endif()
  # Coverage for the fuzzer everywhere; the libFuzzer main only in the
  # targets themselves (tests/fuzz).
  set(_palvero_sanitizers fuzzer-no-link,address,undefined)
endif()

if(_palvero_sanitizers)
  add_compile_options(-fsanitize=${_palvero_sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  # After the build type's flags, so these win: line tables are all the
  # reports' stack traces need, and -O1 keeps the traces close to the source;
  # both make the instrumented builds much cheaper to compile than -O2 with
  # full debug information.
  add_compile_options(-O1 -g1)
  add_link_options(-fsanitize=${_palvero_sanitizers})
endif()

set(PALVERO_SANITIZER_DIR ${CMAKE_CURRENT_LIST_DIR}/../tests/sanitizers)
cmake_path(ABSOLUTE_PATH PALVERO_SANITIZER_DIR NORMALIZE)

# Every executable target below `dir`, recursively.
function(_palvero_executables dir out)
  set(found "")
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    _palvero_executables(${subdir} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Runs once every folder is read: every program gets the sanitizers' default
# options, and every test program fails when a program it started made a
# report (tests/sanitizers).
function(_palvero_finish_instrumented_build)
  _palvero_executables(${PROJECT_SOURCE_DIR} programs)
  add_library(palvero_sanitizer_options OBJECT ${PALVERO_SANITIZER_DIR}/DefaultOptions.cpp)
  target_compile_definitions(palvero_sanitizer_options PRIVATE PALVERO_SANITIZER_DIR="${PALVERO_SANITIZER_DIR}")
  add_library(palvero_child_reports OBJECT ${PALVERO_SANITIZER_DIR}/ChildReports.cpp)
  target_link_libraries(palvero_child_reports PRIVATE GTest::gtest)
  foreach(program IN LISTS programs)
    target_link_libraries(${program} PRIVATE palvero_sanitizer_options)
    if(program MATCHES "_tests$")
      target_link_libraries(${program} PRIVATE palvero_child_reports)
    endif()
  endforeach()
endfunction()

if(_palvero_sanitizers)
  cmake_language(DEFER CALL _palvero_finish_instrumented_build)
endif()
if(PALVERO_FUZZ)
  # The targets name the libraries they link, which are defined later.
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/fuzz ${PROJECT_BINARY_DIR}/tests/fuzz)
endif()
