# Tank configuration load: one load of 16 tanks with 2000-node correction tables from a
# real SQLite file through DataAccess, and one client copy taken from a live tank's
# publication (CopyPublished).
zem_add_benchmark(bench_tank_config
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TankConfigBench.cpp
  LIBS zem_tanks_core
  NEEDS DataAccess)
