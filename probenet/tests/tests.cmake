# Tests of the probe network link: real pty pairs and loopback UDP with pnetsim, a fresh
# system.db through DataAccess, and a fake link clock for the time-outs.
zem_add_gtest(probenet_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/HelpersTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LinkMemoryTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LinkPtyTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SerialPortTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UdpPortTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimulatorProgramTest.cpp
  LIBS zem_probenet_core pnetsim_core zem_os zem_log ${CMAKE_DL_LIBS}
  LABELS probenet)
add_dependencies(probenet_tests DataAccess pnetsim)

zem_add_fuzzer(probenet_readframe_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReadFrameFuzz.cpp
  LIBS zem_probenet_core
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_seeds/answer ${CMAKE_CURRENT_LIST_DIR}/fuzz_seeds/eot
        ${CMAKE_CURRENT_LIST_DIR}/fuzz_seeds/long ${CMAKE_CURRENT_LIST_DIR}/fuzz_seeds/badcheck)
set_property(TEST probenet_readframe_fuzz APPEND PROPERTY LABELS probenet)
