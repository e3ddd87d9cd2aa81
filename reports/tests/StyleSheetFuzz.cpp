// Feeds arbitrary text to ParseStyleSheet, then styles a few elements inside scopes made of
// the sheet's own selector names: nothing may read outside the text or grow without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "reports/CssManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zem::reports;
  std::u16string text;
  for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<char16_t>(data[i]));
  CSSManager manager;
  manager.ParseStyleSheet(text);
  if (manager.Blocks().size() > size) std::abort();
  for (const CSSBlock& block : manager.Blocks()) {
    if (block.name.size() > 254) std::abort();
    const StyledElement element{block.name, block.name, block.name};
    manager.PushElementNames(element);
    manager.ApplyStyles(element);
    manager.ForgetLastElement();
    manager.ApplyStyles(StyledElement{u"td", u"x", u"a"});
    if (manager.GetFont().size.text.size() > FontText::kMaxFontText) std::abort();
  }
  for (const CSSBlock& block : manager.Blocks()) manager.PopElementNames(StyledElement{block.name, block.name, block.name});
  if (!manager.Scope().empty()) std::abort();
  return 0;
}
