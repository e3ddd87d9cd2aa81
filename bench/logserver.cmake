# Log server: 100,000 records through the "LOG" queue into a file, logkeeper beside
# rsyslog (imuxsock to omfile) on the same machine in one run.
zem_add_benchmark(bench_logserver
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LogServerBench.cpp
  LIBS zem_log zem_os
  NEEDS logkeeper)
