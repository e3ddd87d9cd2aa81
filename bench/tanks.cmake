# Tank numerics: level to net volume for a site of 16 tanks with correction tables.
zem_add_benchmark(bench_tank_volumes
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TankVolumesBench.cpp
  LIBS tank_numerics)
