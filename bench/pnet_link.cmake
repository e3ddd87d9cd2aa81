# PNET link on a 9600-baud pty line paced by pnetsim: exchange time against the wire
# time of its bytes, and the line thread's CPU time, for a talking and a silent unit.
zem_add_benchmark(bench_pnet_link
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PNetLinkBench.cpp
  LIBS zem_probenet_core pnetsim_core zem_os
  NEEDS DataAccess
  OWN_MAIN FIGURE "exchange +[0-9.]+ ms")
