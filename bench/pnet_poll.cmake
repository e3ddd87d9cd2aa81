# Line workers on 9600-baud pty lines paced by pnetsim, and a UDP line with Speed pacing:
# the poll cycle against the wire time of its frames plus Delay, and each line thread's
# CPU time per second; the one-line cases without and with logkeeper running (its CPU
# share beside).
zem_add_benchmark(bench_pnet_poll
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PNetPollBench.cpp
  LIBS zem_probenet_core pnetsim_core zem_log zem_os
  NEEDS DataAccess logkeeper
  OWN_MAIN FIGURE "cycle +[0-9.]+ ms")
