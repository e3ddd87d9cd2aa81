# Cross-process objects: a null call through a local-server proxy (round trips per
# second), against the same Invoke in process.
zem_add_benchmark(bench_com_rpc
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ComRpcBench.cpp
  LIBS zem_com)
