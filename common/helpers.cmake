# Shared helpers of zem_common: CRC-16, tick deadlines, storage cards, version reader,
# worker threads.
target_sources(zem_common PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Crc16.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TickDeadline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StorageCard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StorageMonitor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModuleVersion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WorkerThread.cpp)
target_link_libraries(zem_common PRIVATE ${CMAKE_DL_LIBS})

# Test files for the version reader: a module and a program with the build's record, and
# a library whose record is too small to count.
zem_add_module(zem_test_versioned
  DESCRIPTION "Version reader test module"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/versioned/VersionedModule.cpp
  LIBS zem_common)
zem_add_program(zem_test_versioned_prog
  DESCRIPTION "Version reader test program"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/versioned/VersionedProgram.cpp
  LIBS zem_common)
add_library(zem_test_small_record SHARED ${CMAKE_CURRENT_LIST_DIR}/tests/versioned/SmallRecord.cpp)

zem_add_gtest(common_helpers_tests
  OWN_MAIN
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/HelpersMain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/Crc16Test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/TickDeadlineTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/StorageCardTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/StorageMonitorTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/ModuleVersionTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/WorkerThreadTest.cpp
  LIBS zem_common ${CMAKE_DL_LIBS})
add_dependencies(common_helpers_tests zem_test_versioned zem_test_versioned_prog zem_test_small_record)
target_compile_definitions(common_helpers_tests PRIVATE
  ZEM_TEST_FILE_VERSION="${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")

# The VARIANT forms of the date conversions, once the object model's library exists.
if(TARGET zem_com)
  target_sources(zem_common PRIVATE ${CMAKE_CURRENT_LIST_DIR}/VariantDate.cpp)
  target_link_libraries(zem_common PUBLIC zem_com)
  target_sources(common_helpers_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/VariantDateTest.cpp)
endif()
