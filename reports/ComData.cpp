/*
 * Connects to one COM object when constructed, then answers each Get by walking a chain of
 * property gets that starts at that object. The chain is made of the segments of path_, tracked by
 * cursor_, and the names in the reference passed to Get. Connect reports no error itself: a failed
 * step leaves host_ or object_ null, and Navigate then returns 1. The iteration methods only move
 * counters and do not touch the object.
 */
#include "reports/ComData.h"

#include <vector>

#include "common/LookupInterfaceIid.h"
#include "platform/com/Activation.h"
#include "platform/com/Dispatch.h"
#include "platform/log/Log.h"
#include "platform/os/Utf8.h"
#include "reports/ReportSettings.h"
#include "reports/VariableManager.h"

namespace zem::reports {

namespace {

constexpr const char* kHostProgId = "ZEM.InterfaceManager";
constexpr const char* kHostInterface = "IInterfaceManager";

std::string ComUtf8(std::u16string_view text) { return zem::os::Utf16ToUtf8(text); }

}  // namespace

// "A.B/Items/Count" connects to A.B and keeps "Items/Count" in path_. Without a slash the whole
// text is the ProgID and path_ stays empty.
ComData::ComData(VariableManager& variables, Mode mode, std::u16string_view path)
    : variables_(variables), mode_(mode) {
  const std::size_t slash = path.find(u'/');
  Connect(path.substr(0, slash));
  if (slash != std::u16string_view::npos) path_.assign(path.substr(slash + 1));
}

// Lets go of the object before the host connection through which it may have been obtained.
ComData::~ComData() {
  object_ = nullptr;
  host_ = nullptr;
}

// The host is needed in both modes, because Navigate refuses to work without host_, even for an
// object created in this process.
void ComData::Connect(std::u16string_view progIdSegment) {
  if (!host_) {
    CLSID clsid;
    IID iid;
    if (LookupInterfaceIid(kHostProgId, kHostInterface, &clsid, &iid) != 0) return;
    IInterfaceManager::Describe();  // so that the host's proxy gives out the typed form
    if (FAILED(CoCreateInstance(CLSID_InterfaceManager, nullptr, CLSCTX_LOCAL_SERVER, iid, host_.put_void()))) {
      host_ = nullptr;
      return;
    }
  }
  const std::string progId = ComUtf8(progIdSegment);
  const std::size_t dot = progId.find('.');
  if (dot == std::string::npos) return;
  // The interface name is "I" plus what follows the first dot: "ZEM.Printer" gives "IPrinter". A
  // ProgID without a dot is given up above.
  const std::string interfaceName = "I" + progId.substr(dot + 1);
  CLSID clsid;
  IID iid;
  if (LookupInterfaceIid(progId.c_str(), interfaceName.c_str(), &clsid, &iid) != 0) return;
  if (mode_ == kRunningModule) {
    host_->GetInterface(&iid, object_.put());
  } else if (ComClassAllowed(progId)) {
    // An in-process class runs its code inside this process, so it is created only once
    // ComClassAllowed has accepted the ProgID.
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object_.put_void());
  } else {
    logMessage(LOG_PRI_WARNING, "report: com://%s refused: the class is not in the ComClasses setting",
               progId.c_str());
  }
}

// For "Items/Count" this returns Items and leaves cursor_ at 6, then returns Count and sets npos.
// A trailing slash yields one last empty segment.
std::optional<std::u16string> ComData::NextPathSegment() {
  if (path_.empty() || cursor_ == std::u16string::npos) return std::nullopt;
  const std::size_t slash = path_.find(u'/', cursor_);
  std::u16string segment = path_.substr(cursor_, slash == std::u16string::npos ? slash : slash - cursor_);
  cursor_ = slash == std::u16string::npos ? std::u16string::npos : slash + 1;
  return segment;
}

// Rewinds the path, so every reference starts again from the object.
int ComData::Get(std::u16string_view member, com::Variant* value) {
  cursor_ = 0;
  return Navigate(member, value);
}

// Path segments come first, then the names in the reference. An empty segment marks a place the
// reference fills: path "Items//Name" with reference "X" reads Items, X and Name.
int ComData::Navigate(std::u16string_view name, com::Variant* value) {
  if (!host_ || !object_) return 1;
  std::u16string rest(name);
  com::ComPtr<IDispatch> current = object_;
  for (;;) {
    com::Variant result;
    int invoked = -1;  // -1: not yet tried, 0 success, 1 failure
    if (const std::optional<std::u16string> segment = NextPathSegment()) {
      if (mode_ == kRunningModule || !segment->empty()) {
        invoked = InvokeMember(current.get(), *segment, &result);
        // For a running module the empty segment fails at once in InvokeMember, and the whole
        // remaining reference is then tried as a single member.
        if (invoked != 0 && segment->empty()) {
          invoked = InvokeMember(current.get(), rest, &result);
          rest.clear();
        }
      }
    }
    if (invoked < 0) {
      if (rest.empty()) return 1;
      const std::size_t slash = rest.find(u'/');
      const std::u16string head = rest.substr(0, slash);
      rest = slash == std::u16string::npos ? std::u16string() : rest.substr(slash + 1);
      invoked = InvokeMember(current.get(), head, &result);
    }
    if (invoked != 0) return 1;
    // The first result that is not an object ends the walk with success, even if names are left
    // over.
    if (result.vt() != VT_DISPATCH) {
      *value = std::move(result);
      return 0;
    }
    const bool segmentsLeft = !path_.empty() && cursor_ != std::u16string::npos;
    // A chain that ends on an object has no plain value to return, and a null object cannot be
    // walked further; both fail.
    if ((rest.empty() && !segmentsLeft) || result.pdispVal() == nullptr) return 1;
    current = result.pdispVal();
  }
}

// "Item(2,x)" reads Item with two evaluated arguments, and "Item()" passes none. The list ends at
// the first ")"; without one the whole text is taken as the name. *value is set only on success.
int ComData::InvokeMember(IDispatch* object, std::u16string_view text, com::Variant* value) {
  if (object == nullptr || text.empty()) return 1;
  std::u16string_view name = text;
  std::vector<com::Variant> arguments;
  const std::size_t open = text.find(u'(');
  const std::size_t close = open == std::u16string_view::npos ? open : text.find(u')', open + 1);
  if (close != std::u16string_view::npos) {
    name = text.substr(0, open);
    const std::u16string_view inside = text.substr(open + 1, close - open - 1);
    for (std::size_t at = 0; !inside.empty();) {
      const std::size_t comma = inside.find(u',', at);
      com::Variant argument;
      if (variables_.EvaluateArgument(inside.substr(at, comma == std::u16string_view::npos ? comma : comma - at),
                                      &argument) != 0)
        return 1;
      arguments.push_back(std::move(argument));
      if (comma == std::u16string_view::npos) break;
      at = comma + 1;
    }
  }
  const std::string member = ComUtf8(name);
  const char* names[] = {member.c_str()};
  DISPID dispid = 0;
  if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid))) return 1;
  // A property get only: a method or a put could change the object's state.
  com::Variant result;
  if (FAILED(com::InvokeFlags(object, dispid, DISPATCH_PROPERTYGET, std::move(arguments), {}, &result))) return 1;
  *value = std::move(result);
  return 0;
}

int ComData::First() {
  counter_ = 1;
  return 0;
}

// count_ stays 0, so the first Next after First already returns 1 and a loop gets a single pass.
int ComData::Next() {
  ++rowIndex_;
  ++counter_;
  return counter_ > count_ ? 1 : 0;
}

int ComData::Reset() {
  rowIndex_ = 0;
  return 0;
}

}  // namespace zem::reports
