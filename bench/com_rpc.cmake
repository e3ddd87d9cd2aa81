# Cross-process objects: a null Invoke through a local-server proxy beside a D-Bus method
# call through a private dbus-daemon and a raw Unix-socket ping-pong, 1 and 4 callers.
pkg_check_modules(DBUS1 REQUIRED IMPORTED_TARGET dbus-1)
zem_add_benchmark(bench_com_rpc
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ComRpcBench.cpp
  LIBS zem_com zem_os PkgConfig::DBUS1
  OWN_MAIN FIGURE "[0-9] calls/s")
