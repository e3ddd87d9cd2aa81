# Tank manager spine: a sink call from four threads over 16 tanks, and one acting second
# of the worker over 16 tanks with empty hooks.
zem_add_benchmark(bench_tank_spine
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TankSpineBench.cpp
  LIBS zem_tanks_core)
