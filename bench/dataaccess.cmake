# Database access: DAOKX against raw SQLite on the same file with the same open flags
# (cursor walks, inserts through Execute and through AddNew/Update, keyed reads), the two
# sides interleaved round by round; medians and their ratio printed.
zem_add_benchmark(bench_dataaccess
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DataAccessBench.cpp
  LIBS zem_interfaces zem_com zem_os PkgConfig::SQLITE3 ${CMAKE_DL_LIBS}
  NEEDS DataAccess
  OWN_MAIN FIGURE "ms  ratio [0-9]")
