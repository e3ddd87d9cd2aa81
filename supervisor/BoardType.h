// The board type from the registry key "SOFTWARE\Brevik\KastroIOBoard": BoardType (1
// means ask the board; another number is the type), else Baud (absent or 115200: type 0,
// another: ask the board). Asking the board finds no board library here ("JIDA DLL open
// error", type 0).
#pragma once

namespace zem::supervisor {

inline constexpr const char* kBoardKey = "SOFTWARE\\Brevik\\KastroIOBoard";

int DetectBoardType();

}  // namespace zem::supervisor
