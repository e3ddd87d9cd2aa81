// The style sheets of report pages, a small CSS dialect: rules of a selector and a body of
// "name: value;" declarations. Selector kinds are also priorities: 0 universal, 1 tag,
// 2 class, 4 id, 8 tag.class, 16 descendant (names separated by blanks, matched against the
// scope list of enclosing element names). ApplyStyles computes an element's Style.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reports/CssStyle.h"

namespace zem::reports {

enum class SelectorKind : std::uint16_t {
  kUniversal = 0,
  kTag = 1,
  kClass = 2,
  kId = 4,
  kTagClass = 8,
  kDescendant = 16,
};

enum class PropertyClass { kOther = 0, kBorder = 1, kBackground = 2, kFont = 3, kBox = 4, kFile = 5 };

struct CSSElement {
  std::u16string name;  // lower case, no blanks or control characters
  std::u16string value;
  PropertyClass propertyClass = PropertyClass::kOther;
};

struct CSSBlock {
  std::u16string name;  // the selector, without the '#' or '.' of an id or class
  SelectorKind kind = SelectorKind::kTag;
  std::vector<CSSElement> declarations;
};

// What ApplyStyles and the scope list read of a DOM element.
struct StyledElement {
  std::optional<std::u16string> name;  // none: the name cannot be read
  std::u16string className;
  std::u16string id;
};

PropertyClass ClassifyProperty(std::u16string_view name);

class CSSManager {
 public:
  void ParseStyleSheet(std::u16string_view text);
  const CSSBlock* FindBlock(std::u16string_view name) const;
  const std::vector<CSSBlock>& Blocks() const { return blocks_; }

  // 0, with the Style holding the element's values; 1 when its name cannot be read (the
  // Style keeps the values of the element before).
  int ApplyStyles(const StyledElement& element);
  void ForgetLastElement();

  void PushElementNames(const StyledElement& element);
  void PopElementNames(const StyledElement& element);
  const std::vector<std::u16string>& Scope() const { return scope_; }

  const Font& GetFont() const { return style_.font; }
  const Cell& GetCell() const { return style_.cell; }
  const Border& GetBorder() const { return style_.border; }
  const Margin& GetMargin();

 private:
  void ApplyMatchingBlocks(std::u16string_view tag, std::u16string_view id, std::u16string_view className);
  bool MatchesDescendant(const CSSBlock& block, std::u16string_view tag);
  bool FindInScope(std::u16string_view name);
  void ApplyBlock(const CSSBlock& block);

  Style style_;
  std::vector<std::u16string> scope_;
  std::size_t scopeCursor_ = 0;
  std::vector<CSSBlock> blocks_;
  std::u16string lastClass_;
  std::u16string lastId_;
  std::u16string lastTag_;
};

}  // namespace zem::reports
