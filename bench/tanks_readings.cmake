# Tank readings: one probe reading per tank for 16 tanks end to end (the sink call, the
# worker's probe processing over the in-process probe network stand-in, NewData at a
# sink), and a quiet acting second over 16 tanks whose thresholds are evaluated without
# any COM call.
zem_add_benchmark(bench_tank_readings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TankReadingsBench.cpp
  LIBS zem_tanks_core
  NEEDS test_fake_pnethost)
