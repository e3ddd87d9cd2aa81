# Warnings for our own targets only (third-party headers are system includes).
add_library(zem_warnings INTERFACE)
target_compile_options(zem_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Wcast-align
  -Wformat=2 -Wimplicit-fallthrough -Wno-unused-parameter)
