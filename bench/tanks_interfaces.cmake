# Tank interfaces: reading 16 tanks (TankVB, DataUpdate and ten getters) in-process and
# from a second process through the host's InterfaceManager, and SaveTanksInventoryWait
# of 16 tanks on a real SQLite file.
zem_add_benchmark(bench_tank_interfaces
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TankInterfacesBench.cpp
  LIBS zem_tanks_core zem_test_host_root
  NEEDS zem DataAccess EventUnit TankUnit test_fake_watchdog)
