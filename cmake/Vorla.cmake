# vorla_library(NAME n [SRCS ...] [DEPS ...]): the library target vorla_n, alias vorla::n.
# A library without sources is an interface (header-only) target.
function(vorla_library)
  cmake_parse_arguments(V "" "NAME" "SRCS;DEPS" ${ARGN})
  if(V_SRCS)
    add_library(vorla_${V_NAME} STATIC ${V_SRCS})
    target_include_directories(vorla_${V_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(vorla_${V_NAME} PUBLIC ${V_DEPS})
  else()
    add_library(vorla_${V_NAME} INTERFACE)
    target_include_directories(vorla_${V_NAME} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(vorla_${V_NAME} INTERFACE ${V_DEPS})
  endif()
  add_library(vorla::${V_NAME} ALIAS vorla_${V_NAME})
endfunction()

# vorla_test(NAME n SRCS ... [DEPS ...] [LABELS ...]): a GoogleTest binary whose tests are
# registered with CTest one by one, linked with the test-support library vorla::testing.
# VORLA_TESTDATA_DIR names the testdata/ folder beside it.
function(vorla_test)
  if(NOT VORLA_TESTS)
    return()
  endif()
  cmake_parse_arguments(V "" "NAME" "SRCS;DEPS;LABELS" ${ARGN})
  if(NOT V_LABELS)
    set(V_LABELS unit)
  endif()
  add_executable(${V_NAME} ${V_SRCS})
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
  gtest_discover_tests(${V_NAME} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${V_LABELS}")
endfunction()

# vorla_fuzz(NAME n SRCS ... DEPS ...): a libFuzzer target, built only with VORLA_FUZZ.
function(vorla_fuzz)
  if(NOT VORLA_FUZZ)
    return()
  endif()
  cmake_parse_arguments(V "" "NAME" "SRCS;DEPS" ${ARGN})
  add_executable(${V_NAME} ${V_SRCS})
  target_link_libraries(${V_NAME} PRIVATE ${V_DEPS})
  target_link_options(${V_NAME} PRIVATE -fsanitize=fuzzer)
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
