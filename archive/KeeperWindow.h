// The archive keeper's invisible window "dbguard": it is there so that the keeper can be
// found (one instance per installation) and closed. WM_APP with wParam 2 closes it,
// WM_CLOSE destroys it, WM_DESTROY posts the quit (code 0).
#pragma once

#include <functional>

#include "common/AppWindowClass.h"

namespace zem::archive {

inline constexpr const char* kKeeperWindowClass = "dbguard";
inline constexpr WPARAM kCloseKeeper = 2;
// What a second start posts to the running instance (which ignores it).
inline constexpr WPARAM kSecondStartWithC = 8;
inline constexpr WPARAM kSecondStart = 0;

// The window procedure; quit(code) stands for PostQuitMessage.
LRESULT KeeperWindowProcedure(zem::AppWindow& window, const zem::os::WindowMessage& message,
                              const std::function<void(int)>& quit);

}  // namespace zem::archive
