# Shared helpers of zem_common: CRC-16, tick deadlines, storage cards.
target_sources(zem_common PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Crc16.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TickDeadline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StorageCard.cpp)

zem_add_gtest(common_helpers_tests
  OWN_MAIN
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/HelpersMain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/Crc16Test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/TickDeadlineTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/StorageCardTest.cpp
  LIBS zem_common)
