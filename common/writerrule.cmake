# The writer rule: state-changing members log their caller (process and program).
target_sources(zem_common PRIVATE ${CMAKE_CURRENT_LIST_DIR}/WriterRule.cpp)
target_link_libraries(zem_common PUBLIC zem_com)
