# Log server: send-to-line latency of paced records, then records per second from 1 and
# 4 writer processes, logkeeper beside a private rsyslogd doing the same work,
# interleaved rounds in one run.
zem_add_benchmark(bench_logserver
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LogServerBench.cpp
  LIBS zem_log zem_os
  NEEDS logkeeper
  OWN_MAIN FIGURE "[0-9] records/s")
