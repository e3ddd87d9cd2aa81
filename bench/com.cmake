# Object model: an in-process Invoke through a description, against the typed call.
zem_add_benchmark(bench_com_invoke
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ComInvokeBench.cpp
  LIBS zem_com)
