# Target helpers. Every target includes from the source root ("platform/os/Paths.h",
# "common/Crc16.h") and links the warning set.

# zem_add_library(<name> [STATIC|SHARED] SOURCES ... [LIBS ...])
# Platform and common libraries are shared by default so that process-wide state
# (class tables, the log channel, clocks) exists once per process, not once per module.
function(zem_add_library name)
  cmake_parse_arguments(L "STATIC;SHARED" "" "SOURCES;LIBS" ${ARGN})
  set(kind SHARED)
  if(L_STATIC)
    set(kind STATIC)
  endif()
  add_library(${name} ${kind} ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_LIBS} PRIVATE zem_warnings)
endfunction()

# zem_add_module(<name> DESCRIPTION <text> SOURCES ... [LIBS ...])
# A deliverable shared library (COM server): loaded with dlopen by ProgID, carries a version record.
function(zem_add_module name)
  cmake_parse_arguments(M "" "DESCRIPTION" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${M_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "")
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${M_LIBS} PRIVATE zem_warnings)
  zem_version_record(${name} DESCRIPTION "${M_DESCRIPTION}")
endfunction()

# zem_add_program(<name> DESCRIPTION <text> SOURCES ... [LIBS ...])
function(zem_add_program name)
  cmake_parse_arguments(P "" "DESCRIPTION" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${P_LIBS} zem_warnings)
  zem_version_record(${name} DESCRIPTION "${P_DESCRIPTION}")
endfunction()

# zem_add_gtest(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [OWN_MAIN])
# One GoogleTest executable; its cases are registered with ctest one by one.
# OWN_MAIN: the sources bring main() (e.g. a test that re-executes itself as a child).
include(GoogleTest)
function(zem_add_gtest name)
  cmake_parse_arguments(T "OWN_MAIN" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS} zem_test_support GTest::gtest GTest::gmock zem_warnings)
  if(NOT T_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()

# zem_add_benchmark(<name> SOURCES ... [LIBS ...])
function(zem_add_benchmark name)
  if(NOT ZEM_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${B_LIBS} zem_test_support benchmark::benchmark zem_warnings)
  set_property(GLOBAL APPEND PROPERTY ZEM_BENCHMARKS ${name})
endfunction()

# zem_add_fuzzer(<name> SOURCES ... [LIBS ...] [SEEDS files...] [RUNS n])
# The sources define LLVMFuzzerTestOneInput. With ZEM_FUZZ (clang) it is a libFuzzer
# program, run by ctest for a bounded time; otherwise a stand-alone driver feeds it a
# bounded number of mutated inputs. Either way ctest runs it as "<name>".
function(zem_add_fuzzer name)
  cmake_parse_arguments(F "" "RUNS" "SOURCES;LIBS;SEEDS" ${ARGN})
  if(NOT F_RUNS)
    set(F_RUNS 20000)
  endif()
  if(ZEM_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(args -max_total_time=30 -runs=${F_RUNS})
    # libFuzzer only replays inputs named as files; it mutates a corpus folder (and adds
    # to it), so the seeds go into a copy in the build tree.
    if(F_SEEDS)
      set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
      file(COPY ${F_SEEDS} DESTINATION ${corpus})
      set(F_SEEDS ${corpus})
    endif()
  else()
    add_executable(${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/FuzzMain.cpp)
    set(args -runs=${F_RUNS})
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  add_test(NAME ${name} COMMAND ${name} ${args} ${F_SEEDS})
  set_tests_properties(${name} PROPERTIES TIMEOUT 120 LABELS fuzz)
endfunction()
