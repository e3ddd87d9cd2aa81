/*
 * Leads the window's messages to one way out: closing only destroys the window, and quit is called
 * on its destruction alone. Other messages get 0.
 */
#include "archive/KeeperWindow.h"

namespace zem::archive {

LRESULT KeeperWindowProcedure(zem::AppWindow& window, const zem::os::WindowMessage& message,
                              const std::function<void(int)>& quit) {
  switch (message.msg) {
    case WM_APP:
      if (message.wParam == kCloseKeeper) window.Send(WM_CLOSE);
      return 0;
    case WM_CLOSE:
      window.Destroy();
      return 0;
    case WM_DESTROY:
      quit(0);
      return 0;
    default:
      return 0;
  }
}

}  // namespace zem::archive
