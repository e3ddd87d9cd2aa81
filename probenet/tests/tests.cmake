# Tests of the probe network link: real pty pairs and loopback UDP with pnetsim, a fresh
# system.db through DataAccess, and a fake link clock for the time-outs.
zem_add_gtest(probenet_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/HelpersTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LinkMemoryTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LinkPtyTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SerialPortTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UdpPortTest.cpp
  LIBS zem_probenet_core pnetsim_core zem_os zem_log ${CMAKE_DL_LIBS}
  LABELS probenet)
add_dependencies(probenet_tests DataAccess pnetsim)
