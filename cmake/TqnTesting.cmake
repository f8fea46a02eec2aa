# Test, fuzz and benchmark helpers shared by every folder.

set(TQN_BUILD_TESTS OFF)
set(TQN_BUILD_BENCH OFF)
if(TQN_CONFIG STREQUAL "test" OR TQN_CONFIG STREQUAL "tsan")
  set(TQN_BUILD_TESTS ON)
  find_package(GTest REQUIRED)
endif()
if(TQN_CONFIG STREQUAL "release")
  set(TQN_BUILD_BENCH ON)
  find_package(benchmark REQUIRED)
  # The benches over the XMPP test server use the tests' rig and messenger doubles, which lean
  # on gtest's types (no gtest program is built here).
  find_package(GTest REQUIRED)
endif()

# How test code is compiled. The code under test (the libraries) keeps the configuration's
# flags; test sources - GoogleTest programs, corpus replays, the shared test library - are glue
# around it, and at -O1 the sanitizers' instrumentation of GoogleTest's template-heavy code is
# what made them the most expensive part of the build. They compile at -O0 (still with every
# sanitizer of the configuration, which reports more at -O0, never less) with line tables only
# (sanitizer and assertion reports keep their file and line), and share one precompiled header
# of GoogleTest, GoogleMock and the standard headers tests use most.
set(TQN_TEST_COMPILE_OPTIONS -O0 -g1)
# Test programs compile in unity batches of up to TQN_TEST_UNITY_BATCH sources (libraries in
# batches of TQN_UNITY_BATCH): a test batch repeats GoogleTest's and the fixtures' template code
# and the code under test's headers, which a larger batch compiles once. Measured (CPU s, ccache
# off, one compile at a time): codec_unit_test 102.0 in five batches of eight, 91.0 in two of 20,
# 89.3 in one of 40; parlane_core_test 86.9 in three, 77.6 in one of 21. A batch of 24 keeps
# nearly every test program one translation unit below 1.7 GB of compiler memory.
set(TQN_TEST_UNITY_BATCH 24 CACHE STRING "Sources per unity batch of test code")
# The undefined-behaviour sanitizer's checks of each access through a pointer (null, alignment,
# dynamic type, pointer overflow) are left out of the test programs' own sources in the test
# configuration: at -O0 every member access, reference binding and virtual call of a test body
# (GoogleTest's and GoogleMock's templates included) carries one, and they were 40 % of the
# compile time of the largest test batches and over half of their object size (CPU s, ccache
# off, one batch at a time: parlane_messenger_core_test batch 0 124.7 -> 72.1, media_veneer_test
# batch 0 88.0 -> 47.8, parlane_core_test batch 0 74.8 -> 46.2). Every other check of the
# sanitizer stays, the address sanitizer checks every access of the test code as before, and the
# product's sources - those compiled into the libraries and the few a test program compiles
# itself (tqn_test_code_product_sources) - keep every check. A null access in a test body is
# still reported by the address sanitizer when it faults.
set(TQN_TEST_BODY_OPTIONS)
if(TQN_CONFIG STREQUAL "test")
  set(TQN_TEST_BODY_OPTIONS -fno-sanitize=null,alignment,vptr,pointer-overflow)
  set(TQN_TEST_BODY_RESTORE -fsanitize=null,alignment,vptr,pointer-overflow)
endif()

# tqn_count_as_test_code(<target>): the target's compiles count as test code in `make
# build-cost` (test_code_targets.txt in the build folder).
function(tqn_count_as_test_code target)
  set_property(GLOBAL APPEND PROPERTY TQN_TEST_CODE_TARGETS ${target})
endfunction()

# tqn_test_code(<target>): compile a target's sources as test code (see above).
function(tqn_test_code target)
  target_compile_options(${target} PRIVATE ${TQN_TEST_COMPILE_OPTIONS} ${TQN_TEST_BODY_OPTIONS})
  set_property(GLOBAL APPEND PROPERTY TQN_TEST_BODY_TARGETS ${target})
  set_property(TARGET ${target} PROPERTY TQN_UNITY_BATCH ${TQN_TEST_UNITY_BATCH})
  tqn_count_as_test_code(${target})
  # The header is compiled as program code (-fPIE); a library's code (-fPIC) cannot use it.
  get_target_property(_type ${target} TYPE)
  if(TARGET tqn_test_pch AND _type STREQUAL "EXECUTABLE")
    target_precompile_headers(${target} REUSE_FROM tqn_test_pch)
  endif()
endfunction()

# tqn_test_code_product_sources(): a product source that a test-code target compiles itself
# (the module's entry points in the module-core test, for one) keeps every check of the
# configuration's sanitizers: it compiles alone, with the checks the test code leaves out put
# back. Test code is what lives under a tests/, testing/ or fuzz/ folder, a *_test or *_fuzz
# source, or a source generated in the build folder. Called once every folder is read.
function(tqn_test_code_product_sources)
  if(NOT TQN_TEST_BODY_OPTIONS)
    return()
  endif()
  get_property(_targets GLOBAL PROPERTY TQN_TEST_BODY_TARGETS)
  foreach(t ${_targets})
    get_target_property(_sources ${t} SOURCES)
    get_target_property(_sdir ${t} SOURCE_DIR)
    foreach(s ${_sources})
      if(s MATCHES "\\$<")
        continue()
      endif()
      get_filename_component(_abs ${s} ABSOLUTE BASE_DIR ${_sdir})
      file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_abs})
      if(NOT EXISTS ${_abs} OR _rel MATCHES "^\\.\\./" OR NOT _abs MATCHES "\\.(cc|cpp|cxx|c)$"
         OR _rel MATCHES "(^|/)(tests|testing|fuzz)/" OR _rel MATCHES "_(test|fuzz)\\.[a-z]+$")
        continue()
      endif()
      string(FIND "${_abs}/" "${CMAKE_BINARY_DIR}/" _in_build)
      if(_in_build EQUAL 0)
        continue()
      endif()
      get_source_file_property(_opts ${_abs} TARGET_DIRECTORY ${t} COMPILE_OPTIONS)
      if(NOT _opts OR NOT "${TQN_TEST_BODY_RESTORE}" IN_LIST _opts)
        set_property(SOURCE ${_abs} TARGET_DIRECTORY ${t} APPEND PROPERTY COMPILE_OPTIONS
          ${TQN_TEST_BODY_RESTORE})
        # The shared header was compiled without those checks.
        set_property(SOURCE ${_abs} TARGET_DIRECTORY ${t} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endforeach()
endfunction()

if(TQN_BUILD_TESTS)
  # The one precompiled header every test program reuses: built once, by this target. It is a
  # program (never built on its own) so that the header is compiled as the test programs'
  # code is (position-independent executable code; a library's would not fit them).
  file(WRITE ${CMAKE_BINARY_DIR}/tqn_test_pch.cc "int main() { return 0; }\n")
  add_executable(tqn_test_pch EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/tqn_test_pch.cc)
  target_link_libraries(tqn_test_pch PRIVATE GTest::gtest GTest::gmock)
  target_compile_options(tqn_test_pch PRIVATE ${TQN_TEST_COMPILE_OPTIONS} ${TQN_TEST_BODY_OPTIONS})
  tqn_count_as_test_code(tqn_test_pch)
  target_precompile_headers(tqn_test_pch PRIVATE
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstring> <functional> <map>
    <memory> <mutex> <set> <string> <thread> <vector>)
endif()

# Python test peers always run with the system interpreter and Debian's python3-* packages,
# never with one that another installation put first on PATH.
set(TQN_PYTHON /usr/bin/python3)

# tqn_require_program(<VAR> <program>): a real peer a test needs. Missing is an error, never a
# skipped test; `make deps` installs it (tools/deps/packages.txt names the package).
function(tqn_require_program var prog)
  # Debian keeps the helper programs of some daemons (squid's authenticators) outside PATH.
  find_program(${var} ${prog} PATHS /usr/sbin /sbin /usr/lib/squid NO_CACHE)
  if(NOT ${var})
    message(FATAL_ERROR "test peer program '${prog}' is missing: run 'make deps'")
  endif()
  set(${var} ${${var}} PARENT_SCOPE)
endfunction()

# tqn_add_gtest(<name> SOURCES ... [LIBS ...] [LABELS unit|integration|hardware] [tsan]
#               [TIMEOUT s] [SHARDS n])
# Every test process gets a private APPDATA, runtime and temp folder from the shared test main
# (tools/testing/test_main.cc), and every test program links the shared test helpers
# (tools/testing/README.md) without naming them. The ctest label is `unit` (default), `integration`
# or `hardware` (checks against devices of the machine, run by hand: `make test` leaves them out).
# `tsan` marks a threaded suite: the tsan configuration builds and runs only those.
#
# A program is one ctest test: all its cases run in one process, as they do when a developer
# runs it. A process per case cost more than most cases (start-up under the sanitizers, the
# shared libraries' relocations, the test home), and over thousands of cases that was a third
# of a test run. A program whose whole run takes long is split into SHARDS tests of its own
# (named <name>.shard<i>of<n>), each running every n-th case through GoogleTest's own sharding
# (GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX), so that ctest can spread it over the cores: a program
# gets one shard per about a minute of its whole run under the sanitizers (docs/architecture.md, "Keeping the build cheap").
# TIMEOUT bounds one test process (a program or a shard), 900 s unless given (three times that
# under ThreadSanitizer). To run one case:
# the program with --gtest_filter=Suite.Case; `ctest -R <program>` runs the program.
function(tqn_add_gtest name)
  if(NOT TQN_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT;SHARDS" "SOURCES;LIBS;LABELS" ${ARGN})
  set(_label unit)
  set(_tsan OFF)
  foreach(l ${T_LABELS})
    if(l STREQUAL "tsan")
      set(_tsan ON)
    elseif(l STREQUAL "unit" OR l STREQUAL "integration" OR l STREQUAL "hardware")
      set(_label ${l})
    else()
      message(FATAL_ERROR "${name}: unknown test label '${l}'")
    endif()
  endforeach()
  if(TQN_CONFIG STREQUAL "tsan" AND NOT _tsan)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 900)
  endif()
  if(TQN_CONFIG STREQUAL "tsan")
    # ThreadSanitizer runs the same cases several times slower.
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
  endif()
  if(NOT T_SHARDS)
    set(T_SHARDS 1)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tqn_testing tqn_test_main GTest::gtest GTest::gmock)
  tqn_test_code(${name})
  if(T_SHARDS EQUAL 1)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS ${_label} TIMEOUT ${T_TIMEOUT})
  else()
    math(EXPR _last "${T_SHARDS} - 1")
    foreach(i RANGE ${_last})
      math(EXPR _n "${i} + 1")
      set(_test ${name}.shard${_n}of${T_SHARDS})
      add_test(NAME ${_test} COMMAND ${name})
      # The shards are the longest processes of a run: ctest starts them first (until its own
      # record of run times, Testing/Temporary/CTestCostData.txt, knows better).
      set_tests_properties(${_test} PROPERTIES LABELS ${_label} TIMEOUT ${T_TIMEOUT} COST 1000
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${i}")
    endforeach()
  endif()
endfunction()

# tqn_add_fuzz(<name> SOURCES ... [LIBS ...] CORPUS <dir>)
# The fuzz configuration builds a libFuzzer binary; the test configurations build the same
# LLVMFuzzerTestOneInput with a small corpus-replaying main and run the corpus once.
function(tqn_add_fuzz name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(TQN_CONFIG STREQUAL "fuzz")
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  elseif(TQN_BUILD_TESTS)
    add_executable(${name}_replay ${F_SOURCES} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cc)
    # The replay main asks whether the target defines the weak LLVMFuzzerInitialize: a question
    # only a translation unit of its own can ask.
    set_source_files_properties(${CMAKE_SOURCE_DIR}/fuzz/replay_main.cc
      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
    target_compile_options(${name}_replay PRIVATE ${TQN_TEST_COMPILE_OPTIONS})
    tqn_count_as_test_code(${name}_replay)
    add_test(NAME fuzz_replay.${name} COMMAND ${name}_replay ${F_CORPUS})
    set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS "unit;fuzz" TIMEOUT 300)
  endif()
  set_property(GLOBAL APPEND PROPERTY TQN_FUZZ_TARGETS "${name}|${F_CORPUS}")
endfunction()

# tqn_add_bench(<name> SOURCES ... [LIBS ...]): a Google Benchmark program, release only.
function(tqn_add_bench name)
  if(NOT TQN_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY TQN_BENCH_TARGETS ${name})
endfunction()
