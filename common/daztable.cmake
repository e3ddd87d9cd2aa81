# The table access class CDazTable of zem_common. It reaches DataAccess only by ProgID
# through the interface header, so it needs the object model and nothing of DataAccess's
# libraries.
target_sources(zem_common PRIVATE ${CMAKE_CURRENT_LIST_DIR}/DazTable.cpp)
target_link_libraries(zem_common PUBLIC zem_com)
