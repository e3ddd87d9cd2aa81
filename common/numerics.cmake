# Unit conversion and dished-end charts of zem_common.
target_sources(zem_common PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ConvertUnit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DishedEndVolume.cpp)

zem_add_gtest(common_numerics_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/ConvertUnitTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/DishedEndVolumeTest.cpp
  LIBS zem_common)
