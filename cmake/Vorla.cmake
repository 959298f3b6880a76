# vorla_sanitized_code(TARGET): in the sanitizer trees, the options of the code the tests and
# fuzzers exercise, as against the tests themselves. It is optimised a little: the process tests
# run the programs hundreds of times, and at -O0 that was most of the suite's time; -O1 keeps
# every sanitizer check. With the fuzzers on it carries libFuzzer's coverage, which the test
# code has no use for (it makes a test file a third slower to compile).
function(vorla_sanitized_code target)
  if(VORLA_SANITIZE OR VORLA_TSAN)
    target_compile_options(${target} PRIVATE -O1)
  endif()
  if(VORLA_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# vorla_library(NAME n [SRCS ...] [DEPS ...]): the library target vorla_n, alias vorla::n.
# A library without sources is an interface (header-only) target. With VORLA_UNITY its files
# are compiled together, so names private to one file must differ from those of the others.
function(vorla_library)
  cmake_parse_arguments(V "" "NAME" "SRCS;DEPS" ${ARGN})
  if(V_SRCS)
    add_library(vorla_${V_NAME} STATIC ${V_SRCS})
    set_target_properties(vorla_${V_NAME} PROPERTIES UNITY_BUILD ${VORLA_UNITY})
    if(VORLA_PCH)
      # The standard headers nearly every file includes, parsed once for all libraries.
      if(NOT TARGET vorla_pch)
        file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/vorla_pch.cc CONTENT "")
        add_library(vorla_pch OBJECT ${PROJECT_BINARY_DIR}/vorla_pch.cc)
        vorla_sanitized_code(vorla_pch)
        target_precompile_headers(vorla_pch PRIVATE <algorithm> <array> <cstdint> <functional>
          <map> <memory> <optional> <span> <string> <string_view> <utility> <vector>)
      endif()
      target_precompile_headers(vorla_${V_NAME} REUSE_FROM vorla_pch)
    endif()
    vorla_sanitized_code(vorla_${V_NAME})
    target_include_directories(vorla_${V_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(vorla_${V_NAME} PUBLIC ${V_DEPS})
  else()
    add_library(vorla_${V_NAME} INTERFACE)
    target_include_directories(vorla_${V_NAME} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(vorla_${V_NAME} INTERFACE ${V_DEPS})
  endif()
  add_library(vorla::${V_NAME} ALIAS vorla_${V_NAME})
endfunction()

# vorla_reaches_ed25519(OUT TARGET...): OUT is TRUE when any TARGET links vorla_ed25519, directly or
# through the libraries it links. The targets a test names are defined before it (modules come
# in dependency order), so their links are known when the test is.
function(vorla_reaches_ed25519 out)
  set(todo ${ARGN})
  set(seen)
  while(todo)
    list(POP_FRONT todo t)
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(real ${t} ALIASED_TARGET)
    if(real)
      set(t ${real})
    endif()
    if(t STREQUAL "vorla_ed25519")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    get_target_property(type ${t} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${t} LINK_LIBRARIES)
    endif()
    get_target_property(ilinks ${t} INTERFACE_LINK_LIBRARIES)
    foreach(l IN LISTS links ilinks)
      if(l AND NOT l MATCHES "NOTFOUND$")
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# vorla_test(NAME n SRCS ... [DEPS ...] [LABELS ...]): a GoogleTest binary whose tests are
# registered with CTest one by one, linked with the test-support library vorla::testing.
# VORLA_TESTDATA_DIR names the testdata/ folder beside it. A test that links the Ed25519 code
# also has the label ed25519-backend: `make test` runs those on the backend this CPU chooses,
# and the whole suite on the portable one. The process tests (label cli) do not: the programs
# verify through the loader and the registry checks, whose own tests have the label, and the
# process tests of both programs run on the chosen backend under ThreadSanitizer.
function(vorla_test)
  if(NOT VORLA_TESTS)
    return()
  endif()
  cmake_parse_arguments(V "" "NAME" "SRCS;DEPS;LABELS" ${ARGN})
  if(NOT V_LABELS)
    set(V_LABELS unit)
  endif()
  vorla_reaches_ed25519(reaches ${V_DEPS})
  if(reaches AND NOT "cli" IN_LIST V_LABELS)
    list(APPEND V_LABELS ed25519-backend)
  endif()
  add_executable(${V_NAME} ${V_SRCS})
  # A module's test files compile as one file as well: each would otherwise emit the same
  # GoogleTest and codec templates again.
  set_target_properties(${V_NAME} PROPERTIES UNITY_BUILD ${VORLA_UNITY})
  target_link_libraries(${V_NAME} PRIVATE ${V_DEPS} vorla::testing GTest::gmock GTest::gtest_main)
  # The GoogleTest headers are most of a small test's build: parse them once for all tests.
  if(NOT TARGET vorla_test_pch)
    # Written only when missing: a new time stamp would rebuild the header and every test.
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/vorla_test_pch.cc CONTENT "")
    add_library(vorla_test_pch OBJECT ${PROJECT_BINARY_DIR}/vorla_test_pch.cc)
    target_link_libraries(vorla_test_pch PRIVATE GTest::gmock)
    target_precompile_headers(vorla_test_pch PRIVATE <gmock/gmock.h> <gtest/gtest.h>)
  endif()
  target_precompile_headers(${V_NAME} REUSE_FROM vorla_test_pch)
  target_compile_definitions(${V_NAME} PRIVATE
    VORLA_TESTDATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/testdata")
  gtest_discover_tests(${V_NAME} DISCOVERY_MODE PRE_TEST)
  # gtest_discover_tests writes its properties one word at a time, which splits a list of
  # labels: a script of our own, read after its list of tests, labels them.
  set(script "if(@V_NAME@_TESTS)\n")
  string(APPEND script "  set_tests_properties(\${@V_NAME@_TESTS} PROPERTIES LABELS \"@V_LABELS@\")\n")
  string(APPEND script "endif()\n")
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${V_NAME}_labels.cmake CONTENT "${script}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
    ${CMAKE_CURRENT_BINARY_DIR}/${V_NAME}_labels.cmake)
endfunction()

# vorla_fuzz(NAME n SRCS ... DEPS ...): a fuzz target n, built two ways from one set of objects.
# With VORLA_FUZZ, n is the libFuzzer program. With VORLA_TESTS, n_replay feeds saved inputs
# to the same entry point without libFuzzer, and every file of fuzz/n/corpus (the seeds) and
# fuzz/n/findings (inputs that once crashed or broke a property) is a test of its own, label
# fuzz-replay. A new file in either folder is a new test at the next build.
function(vorla_fuzz)
  if(NOT VORLA_FUZZ AND NOT VORLA_TESTS)
    return()
  endif()
  cmake_parse_arguments(V "" "NAME" "SRCS;DEPS" ${ARGN})
  add_library(${V_NAME}_objects OBJECT ${V_SRCS})
  if(VORLA_FUZZ)
    target_compile_options(${V_NAME}_objects PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  target_link_libraries(${V_NAME}_objects PUBLIC ${V_DEPS})
  # Helpers shared by several targets are included as "fuzz/...".
  target_include_directories(${V_NAME}_objects PRIVATE ${PROJECT_SOURCE_DIR})
  if(VORLA_FUZZ)
    add_executable(${V_NAME} $<TARGET_OBJECTS:${V_NAME}_objects>)
    set_target_properties(${V_NAME} PROPERTIES LINKER_LANGUAGE CXX)
    target_link_libraries(${V_NAME} PRIVATE ${V_DEPS})
    target_link_options(${V_NAME} PRIVATE -fsanitize=fuzzer)
  endif()
  if(VORLA_TESTS)
    # The driver is the same for every target: compiled once.
    if(NOT TARGET vorla_fuzz_replay)
      add_library(vorla_fuzz_replay OBJECT ${PROJECT_SOURCE_DIR}/fuzz/replay.cc)
      target_link_libraries(vorla_fuzz_replay PRIVATE vorla::fs)
    endif()
    add_executable(${V_NAME}_replay $<TARGET_OBJECTS:vorla_fuzz_replay>
                   $<TARGET_OBJECTS:${V_NAME}_objects>)
    set_target_properties(${V_NAME}_replay PROPERTIES LINKER_LANGUAGE CXX)
    target_link_libraries(${V_NAME}_replay PRIVATE ${V_DEPS} vorla::fs)
    file(GLOB inputs LIST_DIRECTORIES false CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/corpus/* ${CMAKE_CURRENT_SOURCE_DIR}/findings/*)
    if(NOT inputs)
      message(FATAL_ERROR "fuzz target ${V_NAME} has no corpus: add a file to ${CMAKE_CURRENT_SOURCE_DIR}/corpus")
    endif()
    set(labels fuzz-replay)
    vorla_reaches_ed25519(reaches ${V_DEPS})
    if(reaches)
      list(APPEND labels ed25519-backend)
    endif()
    foreach(f IN LISTS inputs)
      file(RELATIVE_PATH name ${CMAKE_CURRENT_SOURCE_DIR} ${f})
      add_test(NAME ${V_NAME}_replay/${name} COMMAND ${V_NAME}_replay ${f})
      set_tests_properties(${V_NAME}_replay/${name} PROPERTIES LABELS "${labels}" TIMEOUT 60)
    endforeach()
  endif()
endfunction()

# vorla_add_subdirectories(): every folder beside the calling CMakeLists.txt that has a
# CMakeLists.txt of its own, so that a new tool, test, benchmark or fuzzer is built by being there.
function(vorla_add_subdirectories)
  file(GLOB subdirs LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(d IN LISTS subdirs)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/CMakeLists.txt)
      add_subdirectory(${d})
    endif()
  endforeach()
endfunction()

# vorla_process_test(NAME n SRCS ... [DEPS ...] PROGRAMS p ... [DEFINES d ...]): a test of the
# built programs (label cli). Each program p is built first and its path is the definition
# P_PATH, the name upper-cased with "-" as "_" (staking-ledger-check: STAKING_LEDGER_CHECK_PATH).
function(vorla_process_test)
  cmake_parse_arguments(V "" "NAME" "SRCS;DEPS;PROGRAMS;DEFINES" ${ARGN})
  vorla_test(NAME ${V_NAME} SRCS ${V_SRCS} DEPS ${V_DEPS} LABELS cli)
  if(NOT TARGET ${V_NAME})
    return()
  endif()
  foreach(p IN LISTS V_PROGRAMS)
    string(TOUPPER "${p}" macro)
    string(REPLACE "-" "_" macro "${macro}")
    target_compile_definitions(${V_NAME} PRIVATE ${macro}_PATH="$<TARGET_FILE:${p}>")
  endforeach()
  target_compile_definitions(${V_NAME} PRIVATE ${V_DEFINES})
  add_dependencies(${V_NAME} ${V_PROGRAMS})
endfunction()
