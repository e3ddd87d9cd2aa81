# The demo console idle: CPU of zem, zeminit and logkeeper over a window after START
# SUMMARY, beside an idle private rsyslogd. It runs scripts/run-demo.sh over the whole
# build in a temporary root.
zem_add_benchmark(bench_idle_console
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/IdleConsoleBench.cpp
  NEEDS zem zeminit logkeeper
  OWN_MAIN FIGURE "console .* of one core" BOUND 150)
# Alone in ctest: while the demo console starts, another root's logkeeper test
# (LogServerProcess.KilledMidFlood...) was seen to fail its restart.
if(TARGET bench_idle_console)
  set_tests_properties(bench_short.bench_idle_console PROPERTIES RUN_SERIAL TRUE)
endif()
