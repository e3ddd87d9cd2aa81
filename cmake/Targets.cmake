# Target helpers. Every target includes from the source root ("platform/os/Paths.h",
# "common/Crc16.h") and links the warning set.

# Every object file is position-independent (CMAKE_POSITION_INDEPENDENT_CODE in the top
# CMakeLists.txt), so a static core library links into a module without a setting of its own.

# Shared libraries resolve every symbol at link time (the sanitizer runtimes are linked
# into programs only, so the sanitizer build leaves their symbols to the program).
function(zem_no_undefined name)
  if(NOT ZEM_SANITIZE)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# zem_add_library(<name> [STATIC|SHARED] SOURCES ... [LIBS ...] [DESCRIPTION <text>])
# Platform and common libraries are shared by default so that process-wide state
# (class tables, the log channel, clocks) exists once per process, not once per module.
# A shared library is a deliverable and carries a version record.
function(zem_add_library name)
  cmake_parse_arguments(L "STATIC;SHARED" "DESCRIPTION" "SOURCES;LIBS" ${ARGN})
  set(kind SHARED)
  if(L_STATIC)
    set(kind STATIC)
  endif()
  add_library(${name} ${kind} ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_LIBS} PRIVATE zem_warnings)
  if(kind STREQUAL "SHARED")
    zem_no_undefined(${name})
    zem_version_record(${name} DESCRIPTION "${L_DESCRIPTION}")
  endif()
endfunction()

# zem_add_subsystem(
#   LIBRARY <name> [SHARED] SOURCES ... [LIBS ...]
#   [MODULE <name> | PROGRAM <name>] [DESCRIPTION <text>] [ENTRY <sources>...]
#   [TESTS <name> TEST_SOURCES ... [TEST_LIBS ...] [NEEDS <targets>...] [OWN_MAIN] [TIMEOUT s]])
# The usual shape of a subsystem folder:
#  - LIBRARY: the core, the subsystem's code as plain C++ (static unless SHARED);
#  - MODULE: the module library (COM server) that the host loads by ProgID, or PROGRAM:
#    the subsystem's program; either is built from the ENTRY sources over the core and
#    carries the version record with DESCRIPTION;
#  - TESTS: one GoogleTest program over the core (and TEST_LIBS). NEEDS names the
#    targets its cases use at run time (modules they register, programs they start); the
#    subsystem's own module or program is always among them.
# Extra targets of a folder (test modules, fuzzers, a second test program) are declared
# beside it with zem_add_module / zem_add_gtest / zem_add_fuzzer.
function(zem_add_subsystem)
  cmake_parse_arguments(S "SHARED;OWN_MAIN"
    "LIBRARY;MODULE;PROGRAM;DESCRIPTION;TESTS;TIMEOUT"
    "SOURCES;LIBS;ENTRY;TEST_SOURCES;TEST_LIBS;NEEDS" ${ARGN})
  if(NOT S_LIBRARY)
    message(FATAL_ERROR "zem_add_subsystem: LIBRARY is required")
  endif()
  if(S_MODULE AND S_PROGRAM)
    message(FATAL_ERROR "zem_add_subsystem(${S_LIBRARY}): MODULE or PROGRAM, not both")
  endif()
  set(kind STATIC)
  if(S_SHARED)
    set(kind SHARED)
  endif()
  zem_add_library(${S_LIBRARY} ${kind} SOURCES ${S_SOURCES} LIBS ${S_LIBS} DESCRIPTION "${S_DESCRIPTION}")
  set(needs ${S_NEEDS})
  if(S_MODULE)
    zem_add_module(${S_MODULE} DESCRIPTION "${S_DESCRIPTION}" SOURCES ${S_ENTRY} LIBS ${S_LIBRARY})
    list(APPEND needs ${S_MODULE})
  elseif(S_PROGRAM)
    zem_add_program(${S_PROGRAM} DESCRIPTION "${S_DESCRIPTION}" SOURCES ${S_ENTRY} LIBS ${S_LIBRARY})
    list(APPEND needs ${S_PROGRAM})
  endif()
  if(S_TESTS)
    set(own_main)
    if(S_OWN_MAIN)
      set(own_main OWN_MAIN)
    endif()
    set(timeout)
    if(S_TIMEOUT)
      set(timeout TIMEOUT ${S_TIMEOUT})
    endif()
    zem_add_gtest(${S_TESTS} ${own_main} ${timeout}
      SOURCES ${S_TEST_SOURCES}
      LIBS ${S_LIBRARY} ${S_TEST_LIBS}
      NEEDS ${needs})
  endif()
endfunction()

# zem_add_module(<name> DESCRIPTION <text> SOURCES ... [LIBS ...] [FILE_VERSION <text>])
# A deliverable shared library (COM server or engine plug-in): loaded with dlopen, carries
# a version record (FILE_VERSION: its own, see cmake/Version.cmake).
function(zem_add_module name)
  cmake_parse_arguments(M "" "DESCRIPTION;FILE_VERSION" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${M_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "")
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${M_LIBS} PRIVATE zem_warnings)
  # A library is loaded with dlopen: a symbol no linked library defines fails here, not
  # at run time.
  zem_no_undefined(${name})
  set(own_version)
  if(M_FILE_VERSION)
    set(own_version FILE_VERSION "${M_FILE_VERSION}")
  endif()
  zem_version_record(${name} DESCRIPTION "${M_DESCRIPTION}" ${own_version})
  set_property(GLOBAL APPEND PROPERTY ZEM_MODULES ${name})
endfunction()

# zem_write_module_list(<file> <test target>)
# Writes the path of every module library declared so far to <file>, one a line, and
# makes <test target> depend on them. Called once every folder is configured.
function(zem_write_module_list file test)
  get_property(modules GLOBAL PROPERTY ZEM_MODULES)
  set(content "")
  foreach(m IN LISTS modules)
    string(APPEND content "$<TARGET_FILE:${m}>\n")
  endforeach()
  file(GENERATE OUTPUT ${file} CONTENT "${content}")
  add_dependencies(${test} ${modules})
endfunction()

# zem_write_deliverable_list(<file> <test target>)
# Writes the path of every shared library and program of the build (every folder's
# targets, however declared) to <file>, one a line ("<path>\t<FileVersion>" for a target
# with a version of its own), and makes <test target> depend on
# them, so that the version record check reads what this build makes, not what an older
# build left in bin/ and lib/. Called once every folder is configured.
# Every target of dir and the folders below it, in the order they were declared.
function(_zem_collect_all_targets dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _zem_collect_all_targets(${sub} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(_zem_collect_built_targets dir out)
  _zem_collect_all_targets(${dir} targets)
  set(found)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY" OR type STREQUAL "EXECUTABLE")
      list(APPEND found ${t})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(zem_write_deliverable_list file test)
  _zem_collect_built_targets(${PROJECT_SOURCE_DIR} targets)
  set(content "")
  foreach(t IN LISTS targets)
    get_target_property(own ${t} ZEM_FILE_VERSION)
    if(own)
      string(APPEND content "$<TARGET_FILE:${t}>\t${own}\n")
    else()
      string(APPEND content "$<TARGET_FILE:${t}>\n")
    endif()
  endforeach()
  file(GENERATE OUTPUT ${file} CONTENT "${content}")
  list(REMOVE_ITEM targets ${test})
  add_dependencies(${test} ${targets})
endfunction()

# zem_add_program(<name> DESCRIPTION <text> SOURCES ... [LIBS ...])
function(zem_add_program name)
  cmake_parse_arguments(P "" "DESCRIPTION" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${P_LIBS} zem_warnings)
  zem_version_record(${name} DESCRIPTION "${P_DESCRIPTION}")
endfunction()

# zem_add_gtest(<name> SOURCES ... [LIBS ...] [NEEDS <targets>...] [LABELS ...] [TIMEOUT s] [OWN_MAIN])
# One GoogleTest executable; its cases are registered with ctest one by one. NEEDS: the
# targets its cases use at run time (modules to register, programs to start), built first;
# they may be declared in a folder configured later. OWN_MAIN: the sources bring main()
# (a test program that also serves as its own child process, see tests/support/ChildProcess.h).
include(GoogleTest)
function(zem_add_gtest name)
  cmake_parse_arguments(T "OWN_MAIN" "TIMEOUT" "SOURCES;LIBS;LABELS;NEEDS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS} zem_test_support GTest::gtest GTest::gmock zem_warnings)
  if(NOT T_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  if(T_NEEDS)
    add_dependencies(${name} ${T_NEEDS})
  endif()
  zem_version_record(${name} DESCRIPTION "Tests ${name}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "ZEM_LOG_DEBUG_MASK=0xFFFFFFFF" LABELS "${T_LABELS}")
endfunction()

# zem_add_benchmark(<name> SOURCES ... [LIBS ...] [NEEDS <targets>...] [OWN_MAIN]
#                   [FIGURE <regex>] [BOUND s])
# A benchmark program (`make bench` runs it in full). Without OWN_MAIN it is a Google
# Benchmark program with the shared main (bench/support/BenchmarkMain.cpp); with it the
# sources bring main() and read the short mode themselves (bench/support/ShortMode.h).
# ctest runs it in its short mode as "bench_short.<name>" through short_bench_run, which
# fails on a crash, on no end within BOUND seconds (60) and when no output line matches
# FIGURE (by default a Google Benchmark result line); a missing peer shows as skipped.
function(zem_add_benchmark name)
  if(NOT ZEM_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "OWN_MAIN" "FIGURE;BOUND" "SOURCES;LIBS;NEEDS" ${ARGN})
  if(NOT B_BOUND)
    set(B_BOUND 60)
  endif()
  add_executable(${name} ${B_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${B_LIBS} zem_bench_support zem_test_support benchmark::benchmark zem_warnings)
  if(NOT B_OWN_MAIN)
    target_link_libraries(${name} PRIVATE zem_bench_main)
  endif()
  if(B_NEEDS)
    add_dependencies(${name} ${B_NEEDS})
  endif()
  zem_version_record(${name} DESCRIPTION "Benchmark ${name}")
  set_property(GLOBAL APPEND PROPERTY ZEM_BENCHMARKS ${name})
  set(figure)
  if(B_FIGURE)
    set(figure --figure ${B_FIGURE})
  endif()
  add_test(NAME bench_short.${name}
    COMMAND short_bench_run --bound ${B_BOUND} ${figure} $<TARGET_FILE:${name}>)
  math(EXPR ctest_bound "${B_BOUND} + 30")
  set_tests_properties(bench_short.${name} PROPERTIES
    TIMEOUT ${ctest_bound} SKIP_RETURN_CODE 77 LABELS bench_short)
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
  zem_version_record(${name} DESCRIPTION "Fuzz driver ${name}")
  add_test(NAME ${name} COMMAND ${name} ${args} ${F_SEEDS})
  set_tests_properties(${name} PROPERTIES TIMEOUT 120 LABELS fuzz)
endfunction()

# zem_compile_test_code_for_debugging()
# Targets whose sources all lie in a tests/ folder (test programs, their fakes and test
# modules, fuzz drivers) compile at -Og in the optimised build: still optimised and with
# every warning, at about half the compile time of -O2, which their code does not need.
# The code under test is the libraries and modules they link, built as delivered.
# Benchmarks (bench/) are measurements and stay as delivered. Called once every folder is
# configured.
function(_zem_is_test_code target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(result FALSE)
  foreach(src IN LISTS sources)
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${dir} OUTPUT_VARIABLE path)
    cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${path} generated)
    if(generated)
      continue()
    endif()
    if(NOT path MATCHES "/tests/")
      set(${out} FALSE PARENT_SCOPE)
      return()
    endif()
    set(result TRUE)
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(zem_compile_test_code_for_debugging)
  if(ZEM_SANITIZE)
    return()
  endif()
  _zem_collect_all_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    _zem_is_test_code(${t} test_code)
    if(test_code)
      target_compile_options(${t} PRIVATE $<$<CONFIG:RelWithDebInfo>:-Og>)
    endif()
  endforeach()
endfunction()
