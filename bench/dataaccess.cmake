# Database access: DAOKX against raw SQLite on the same statements (1,000-row select
# walked with the cursor; single-row inserts in one transaction), with the ratio printed.
zem_add_benchmark(bench_dataaccess
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DataAccessBench.cpp
  LIBS zem_com zem_os PkgConfig::SQLITE3 ${CMAKE_DL_LIBS}
  NEEDS DataAccess)
