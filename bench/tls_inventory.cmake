# The TLS engine's inventory inquiry i20100 of 16 tanks on loopback against a Python
# reference server (tools/tlsref) and a canned one-thread server (the loopback floor), the
# engine loaded from its plug-in as the POS gateway loads it.
zem_add_benchmark(bench_tls_inventory
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TlsInventoryBench.cpp
  LIBS zem_interfaces zem_com zem_log zem_os zem_test_interface_manager
  NEEDS vrproto350 pexa2000 DataAccess test_fake_tank_manager test_fake_lld_manager
  OWN_MAIN FIGURE "connection +[0-9]+ +[0-9.]+ +[0-9.]+")
target_compile_definitions(bench_tls_inventory PRIVATE
  ZEM_VRPROTO350_LIBRARY="$<TARGET_FILE:vrproto350>"
  ZEM_PEXA2000_LIBRARY="$<TARGET_FILE:pexa2000>")
