# Tests of the event manager: a real temporary system.db through DataAccess, and fake
# report and output servers registered under the ProgIDs the action rules create.
zem_add_module(events_fake_servers
  DESCRIPTION "Fake report and output servers"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FakeServers.cpp
  LIBS zem_com zem_os)

zem_add_gtest(events_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DazTableTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EventsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ActionsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ModuleTest.cpp
  LIBS zem_events_core zem_common zem_com zem_os zem_time ${CMAKE_DL_LIBS})
add_dependencies(events_tests EventUnit DataAccess events_fake_servers)
