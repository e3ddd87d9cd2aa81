/*
 * Keeps a process-wide table of window classes and opens windows from it. Each window holds its
 * own copy of the class record, so unregistering a class leaves its open windows working. Posted
 * messages reach the procedure through Dispatch, while creation and destruction call it directly
 * through Send.
 */
#include "common/AppWindowClass.h"

#include <map>
#include <mutex>
#include <optional>

namespace zem {
namespace {

struct ClassTable {
  std::mutex lock;
  std::map<std::string, AppWindowClass> classes;
  // Atoms count up and are not reused after an unregister; registration stops at 0xFFFF, so the
  // last one handed out is 0xFFFE.
  ATOM next = 0xC000;
};

ClassTable& Classes() {
  static ClassTable table;
  return table;
}

// Returns a copy so that the lock is free again when WM_CREATE runs, and the procedure may
// register classes itself.
std::optional<AppWindowClass> FindClass(const std::string& name) {
  ClassTable& table = Classes();
  std::lock_guard guard(table.lock);
  const auto it = table.classes.find(name);
  if (it == table.classes.end()) return std::nullopt;
  return it->second;
}

}  // namespace

ATOM RegisterAppWindowClass(HINSTANCE instance, const char* className, AppWindowProc procedure) {
  if (className == nullptr || *className == '\0' || !procedure) return 0;
  ClassTable& table = Classes();
  std::lock_guard guard(table.lock);
  if (table.classes.count(className) != 0 || table.next == 0xFFFF) return 0;
  AppWindowClass entry;
  entry.name = className;
  entry.procedure = std::move(procedure);
  entry.instance = instance;
  entry.atom = table.next++;
  const ATOM atom = entry.atom;
  table.classes.emplace(entry.name, std::move(entry));
  return atom;
}

bool UnregisterAppWindowClass(const char* className) {
  if (className == nullptr) return false;
  ClassTable& table = Classes();
  std::lock_guard guard(table.lock);
  return table.classes.erase(className) != 0;
}

std::unique_ptr<AppWindow> AppWindow::Create(const char* className, std::string caption) {
  if (className == nullptr) return nullptr;
  std::optional<AppWindowClass> windowClass = FindClass(className);
  if (!windowClass) return nullptr;
  std::unique_ptr<zem::os::MessageWindow> socket;
  try {
    socket = std::make_unique<zem::os::MessageWindow>(className);
  } catch (const std::exception&) {
    return nullptr;
  }
  std::unique_ptr<AppWindow> window(new AppWindow(std::move(*windowClass), std::move(caption), std::move(socket)));
  if (window->Send(WM_CREATE) == -1) {
    window->destroyed_ = true;  // a failed creation gets no WM_DESTROY
    return nullptr;
  }
  return window;
}

// The members still exist here, so the procedure can use the window while it handles WM_DESTROY.
AppWindow::~AppWindow() { Destroy(); }

int AppWindow::Dispatch() {
  return window_->Dispatch([this](const zem::os::WindowMessage& m) { class_.procedure(*this, m); });
}

LRESULT AppWindow::Send(UINT msg, WPARAM wParam, LPARAM lParam) {
  zem::os::WindowMessage m;
  m.msg = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  return class_.procedure(*this, m);
}

void AppWindow::Destroy() {
  if (destroyed_) return;
  // Set before sending, so a procedure that calls Destroy again during WM_DESTROY does not
  // recurse.
  destroyed_ = true;
  Send(WM_DESTROY);
}

}  // namespace zem
