# Tests of the event manager: a real temporary system.db through DataAccess, and fake
# report and output servers (tests/support/fakes) registered under the ProgIDs the
# action rules create.

zem_add_gtest(events_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DazTableTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EventsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ActionsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ModuleTest.cpp
  LIBS zem_events_core zem_common zem_com zem_os zem_time ${CMAKE_DL_LIBS})
add_dependencies(events_tests EventUnit DataAccess test_fake_report_requester test_fake_output_manager)
