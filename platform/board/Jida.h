// The board vendor's JIDA library as the supervisor loads it by name ("\windows\jida.dll",
// the file <root>/windows/jida.so): the five entry points of the backlight switch.
// Each answers non-zero on success, 0 on failure. The simulated library (JidaLibrary.cpp)
// keeps the board's state (BoardSimulation.h): "fail <entry point>" makes an entry fail,
// and every backlight switch is recorded as "JidaVgaSetBacklightEnable <0|1>".
#pragma once

#include <cstdint>

namespace zem::board {

inline constexpr const char* kJidaLibrary = "\\windows\\jida.dll";
using JidaHandle = std::uintptr_t;

using JidaDllInitializeFn = int (*)();
using JidaDllUninitializeFn = int (*)();
using JidaBoardCloseFn = int (*)(JidaHandle board);
// Opens the first board of the class ("VGA") in the flags' mode.
using JidaBoardOpenWFn = int (*)(const char16_t* boardClass, std::uint32_t number, std::uint32_t flags, JidaHandle* board);
using JidaVgaSetBacklightEnableFn = int (*)(JidaHandle board, std::uint32_t enable);

}  // namespace zem::board
