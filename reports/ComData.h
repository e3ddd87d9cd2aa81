// The sys:// and com:// data sources: one object, reached when the variable is made —
// the running module of the host that serves the ProgID's interface (sys://, through the
// host's InterfaceManager, one connection per variable), or a new object of a class that
// the setting "ComClasses" lists (com://, in this process). A reference walks a
// "/"-separated chain of members from it, each optionally with arguments in parentheses;
// every member is read as a property get only, so a reference never calls a method or
// sets a value. One pass of foreach, with Iterator 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/interfaces/InterfaceManager.h"
#include "platform/com/ComPtr.h"
#include "reports/DataSource.h"

namespace zem::reports {

class VariableManager;

class ComData final : public DataSource {
 public:
  enum Mode : int { kRunningModule = 1, kNewObject = 3 };

  // path: the src text after the scheme, "ProgID[/member/...]".
  ComData(VariableManager& variables, Mode mode, std::u16string_view path);
  ~ComData() override;

  int Get(std::u16string_view member, com::Variant* value) override;
  int First() override;
  int Next() override;
  int Reset() override;

  bool HasObject() const { return object_ != nullptr; }

 private:
  void Connect(std::u16string_view progIdSegment);
  // The next segment of the variable's path, or none when it is walked.
  std::optional<std::u16string> NextPathSegment();
  int Navigate(std::u16string_view name, com::Variant* value);
  // The member text "Name" or "Name(arg, ...)" read as a property get of the object.
  int InvokeMember(IDispatch* object, std::u16string_view text, com::Variant* value);

  VariableManager& variables_;
  Mode mode_;
  std::u16string path_;          // what follows the first segment
  std::size_t cursor_ = 0;       // into path_; npos once walked
  com::ComPtr<IInterfaceManager> host_;
  com::ComPtr<IDispatch> object_;
  std::int32_t count_ = 0;
  std::int32_t counter_ = 1;
};

}  // namespace zem::reports
