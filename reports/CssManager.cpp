/*
 * Parses style sheets into blocks_ and works out the style of one element at a time in style_.
 * ParseStyleSheet adds blocks, which may come from several sheets. ApplyStyles resets style_,
 * applies the "*" block, then the matching blocks in stored order, passing the selector kind on as
 * the priority of font and box properties. Descendant selectors are matched against scope_, which
 * the caller maintains with PushElementNames and PopElementNames, so the enclosing elements must
 * be pushed before ApplyStyles runs.
 */
#include "reports/CssManager.h"

#include <algorithm>

#include "reports/CssProperties.h"
#include "reports/ParseString.h"

namespace zem::reports {

namespace {

constexpr std::size_t kMaxSelectorName = 254;
constexpr std::size_t kMaxDeclarationName = 255;
constexpr std::size_t kMaxScopeName = 255;
constexpr std::size_t kMaxLastName = 254;

// Drops blanks and control characters at both ends; text made only of these becomes empty.
std::u16string TrimBelow33(std::u16string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && text[first] < 33) ++first;
  while (last > first && text[last - 1] < 33) --last;
  return std::u16string(text.substr(first, last - first));
}

// Changes A to Z only; other letters stay as they are.
std::u16string LowerAscii(std::u16string_view text) {
  std::u16string lower(text);
  for (char16_t& c : lower) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return lower;
}

bool StartsWith(std::u16string_view text, std::u16string_view head) { return text.substr(0, head.size()) == head; }

// After the selector's first character: a '.' with a character after it makes a tag.class
// rule, and then a blank with a character after it a descendant rule.
void SetSelector(CSSBlock& block, std::u16string_view selector) {
  // "#total" is stored as "total" with kind kId, while "td.sum" and "table td" keep their full
  // text, which the matching code splits again later.
  std::u16string_view name = selector;
  SelectorKind kind = SelectorKind::kTag;
  if (!selector.empty() && selector[0] == u'#') {
    kind = SelectorKind::kId;
    name.remove_prefix(1);
  } else if (!selector.empty() && selector[0] == u'*') {
    kind = SelectorKind::kUniversal;
  } else if (!selector.empty() && selector[0] == u'.') {
    kind = SelectorKind::kClass;
    name.remove_prefix(1);
  }
  // The search begins after the first character, so the dot of ".sum" does not count as a
  // tag.class dot. The blank is tested last and wins: "table td.sum" becomes kDescendant.
  if (selector.size() > 1) {
    const std::u16string_view rest = selector.substr(1);
    const std::size_t dot = rest.find(u'.');
    if (dot != std::u16string_view::npos && dot + 1 < rest.size()) kind = SelectorKind::kTagClass;
    const std::size_t blank = rest.find(u' ');
    if (blank != std::u16string_view::npos && blank + 1 < rest.size()) kind = SelectorKind::kDescendant;
  }
  block.name = std::u16string(name.substr(0, kMaxSelectorName));
  block.kind = kind;
}

// Splits at both ":" and ";" and takes the tokens in pairs: "color:red;width:10" gives color with
// red, then width with 10. A name without a value ends the loop. Declarations are appended, so
// those already in the block remain.
void ParseDeclarations(CSSBlock& block, std::u16string_view selector, std::u16string_view body) {
  SetSelector(block, selector);
  ParseString declarations(body, u":;");
  for (;;) {
    // name is still read after NextToken has been called again, so this relies on ParseString
    // keeping earlier tokens valid.
    const char16_t* name = declarations.NextToken();
    const char16_t* value = name != nullptr ? declarations.NextToken() : nullptr;
    if (value == nullptr) break;
    std::u16string cleanName;
    // Removes blanks inside the name too, so "font - size" becomes "font-size".
    for (const char16_t* c = name; *c != 0; ++c) {
      if (*c >= 33) cleanName.push_back(*c);
    }
    CSSElement declaration;
    // Lower-casing must come before ClassifyProperty, which compares with lower-case names only.
    declaration.name = LowerAscii(cleanName).substr(0, kMaxDeclarationName);
    declaration.propertyClass = ClassifyProperty(declaration.name);
    declaration.value = TrimBelow33(value);
    block.declarations.push_back(std::move(declaration));
  }
}

// Runs of separators count as one, so no part is empty. The parts are views into text, which must
// outlive them.
std::vector<std::u16string_view> SplitAt(std::u16string_view text, char16_t separator) {
  std::vector<std::u16string_view> parts;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == separator) ++at;
    const std::size_t end = std::min(text.find(separator, at), text.size());
    if (end > at) parts.push_back(text.substr(at, end - at));
    at = end;
  }
  return parts;
}

}  // namespace

// Expects a lower-case name. Families are matched by prefix, so "max-width" and "padding-left" are
// box properties, while names such as "left" or "color" must match exactly. An unknown name is
// kOther, which ApplyBlock passes over.
PropertyClass ClassifyProperty(std::u16string_view name) {
  if (name.empty()) return PropertyClass::kOther;
  switch (name[0]) {
    case u'b':
      if (StartsWith(name, u"background")) return PropertyClass::kBackground;
      if (StartsWith(name, u"border")) return PropertyClass::kBorder;
      break;
    case u'c':
      if (name == u"color") return PropertyClass::kFont;
      break;
    case u'f':
      if (name == u"float") return PropertyClass::kBox;
      if (StartsWith(name, u"font")) return PropertyClass::kFont;
      if (name == u"file") return PropertyClass::kFile;
      break;
    case u'h':
      if (name == u"height") return PropertyClass::kBox;
      break;
    case u'l':
      if (name == u"left") return PropertyClass::kBox;
      break;
    case u'm':
      if (StartsWith(name, u"margin") || StartsWith(name, u"max") || StartsWith(name, u"min")) return PropertyClass::kBox;
      break;
    case u'p':
      if (StartsWith(name, u"padding")) return PropertyClass::kBox;
      break;
    case u'r':
      if (name == u"right") return PropertyClass::kBox;
      break;
    case u't':
      if (StartsWith(name, u"text")) return PropertyClass::kFont;
      if (StartsWith(name, u"top")) return PropertyClass::kBox;
      break;
    case u'v':
      if (name == u"vertical-align") return PropertyClass::kFont;
      if (name == u"visible") return PropertyClass::kBox;
      break;
    case u'w':
      if (name == u"width") return PropertyClass::kBox;
      break;
    default:
      break;
  }
  return PropertyClass::kOther;
}

// Braces split the text into alternating selectors and bodies; a selector with no body after it
// ends the parse.
void CSSManager::ParseStyleSheet(std::u16string_view text) {
  ParseString rules(text, u"{}");
  for (;;) {
    const char16_t* selectorToken = rules.NextToken();
    const char16_t* body = selectorToken != nullptr ? rules.NextToken() : nullptr;
    if (body == nullptr) break;
    const std::u16string selector = TrimBelow33(selectorToken);
    // A selector equal to a stored block name adds its declarations to that block, which keeps its
    // place in the order. Otherwise a new block goes to the end.
    const auto found = std::find_if(blocks_.begin(), blocks_.end(),
                                    [&](const CSSBlock& block) { return block.name == selector; });
    // The reference holds only until blocks_ grows again, so it must not be kept beyond this
    // round.
    CSSBlock& block = found != blocks_.end() ? *found : blocks_.emplace_back();
    ParseDeclarations(block, selector, body);
  }
}

// The pointer leads into blocks_, so a later ParseStyleSheet can make it invalid.
const CSSBlock* CSSManager::FindBlock(std::u16string_view name) const {
  for (const CSSBlock& block : blocks_) {
    if (block.name == name) return &block;
  }
  return nullptr;
}

// Returns 1 and leaves style_ alone for an element without a name, else 0.
int CSSManager::ApplyStyles(const StyledElement& element) {
  if (!element.name) return 1;
  const std::u16string_view tag = *element.name;
  // The same class, id and tag as last time keep the style already worked out. Neither blocks_ nor
  // scope_ is compared, so after a change in them ForgetLastElement is needed to have a repeated
  // element worked out again.
  if (element.className == lastClass_ && element.id == lastId_ && tag == lastTag_) return 0;
  style_.Reset();
  if (const CSSBlock* universal = FindBlock(u"*")) ApplyBlock(*universal);
  ApplyMatchingBlocks(tag, element.id, element.className);
  // Names are stored cut to 254 characters, so an element with a longer one never equals the
  // stored copy and is worked out each time.
  lastClass_ = element.className.substr(0, kMaxLastName);
  lastId_ = element.id.substr(0, kMaxLastName);
  lastTag_ = std::u16string(tag.substr(0, kMaxLastName));
  return 0;
}

// Empties the remembered names but not style_, so the next element with a non-empty tag is
// computed afresh.
void CSSManager::ForgetLastElement() {
  lastClass_.clear();
  lastId_.clear();
  lastTag_.clear();
}

void CSSManager::ApplyMatchingBlocks(std::u16string_view tag, std::u16string_view id, std::u16string_view className) {
  for (const CSSBlock& block : blocks_) {
    bool applies = false;
    switch (block.kind) {
      case SelectorKind::kTag:
        applies = block.name == tag;
        break;
      case SelectorKind::kClass:
        applies = block.name == className;
        break;
      case SelectorKind::kId:
        applies = block.name == id;
        break;
      // "td.sum" is split at its first dot and needs both the tag td and the class sum.
      case SelectorKind::kTagClass: {
        const std::u16string_view name = block.name;
        const std::size_t dot = name.find(u'.');
        applies = dot != std::u16string_view::npos && name.substr(0, dot) == tag && name.substr(dot + 1) == className;
        break;
      }
      case SelectorKind::kDescendant:
        applies = MatchesDescendant(block, tag);
        break;
      // ApplyStyles has already applied the "*" block, ahead of this loop.
      case SelectorKind::kUniversal:
        break;
    }
    if (applies) ApplyBlock(block);
  }
}

// For "table tr td", table and then tr must be found in scope_ in that order, and td must be the
// element's own tag. Scope entries are bare names, so a part can match an enclosing tag, class or
// id alike.
bool CSSManager::MatchesDescendant(const CSSBlock& block, std::u16string_view tag) {
  const std::vector<std::u16string_view> parts = SplitAt(block.name, u' ');
  if (parts.empty()) return false;
  scopeCursor_ = 0;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (!FindInScope(parts[i])) return false;
  }
  return parts.back() == tag;
}

// Leaves scopeCursor_ on the match, so the next part is looked for from there inwards and not from
// the outermost element.
bool CSSManager::FindInScope(std::u16string_view name) {
  for (std::size_t i = scopeCursor_; i < scope_.size(); ++i) {
    if (scope_[i] == name) {
      scopeCursor_ = i;
      return true;
    }
  }
  return false;
}

void CSSManager::ApplyBlock(const CSSBlock& block) {
  // The numeric value of SelectorKind serves as the priority, so reordering that enum would change
  // which rule prevails. Border properties are passed without it.
  const auto priority = static_cast<std::uint16_t>(block.kind);
  for (const CSSElement& declaration : block.declarations) {
    switch (declaration.propertyClass) {
      case PropertyClass::kFont:
        ApplyFontProperty(style_.font, declaration.name, declaration.value, priority);
        break;
      case PropertyClass::kBox:
        ApplyBoxProperty(style_.cell, declaration.name, declaration.value, priority);
        break;
      case PropertyClass::kBorder:
        ApplyBorderProperty(style_.border, declaration.name, declaration.value);
        break;
      default:  // background and others change nothing; "file" is read by the image lookup
        break;
    }
  }
}

// Adds one to three entries: the tag as given, then class and id in lower case if not empty.
void CSSManager::PushElementNames(const StyledElement& element) {
  if (!element.name) return;
  scope_.push_back(element.name->substr(0, kMaxScopeName));
  if (!element.className.empty()) scope_.push_back(LowerAscii(element.className).substr(0, kMaxScopeName));
  if (!element.id.empty()) scope_.push_back(LowerAscii(element.id).substr(0, kMaxScopeName));
}

// Must get the same element as the matching push: it rebuilds the names with the same cuts and
// lower-casing to find them. A name that is absent is ignored.
void CSSManager::PopElementNames(const StyledElement& element) {
  if (!element.name) return;
  const auto removeFirst = [this](const std::u16string& name) {
    const auto found = std::find(scope_.begin(), scope_.end(), name);
    if (found != scope_.end()) scope_.erase(found);
  };
  removeFirst(element.name->substr(0, kMaxScopeName));
  if (!element.className.empty()) removeFirst(LowerAscii(element.className).substr(0, kMaxScopeName));
  if (!element.id.empty()) removeFirst(LowerAscii(element.id).substr(0, kMaxScopeName));
  // Erasing can leave the cursor beyond the end, so it is pulled back.
  scopeCursor_ = std::min(scopeCursor_, scope_.size());
}

// Copies the cell margins into style_.margin at each call, so call it after ApplyStyles. The
// reference leads into style_ and shows later changes.
const Margin& CSSManager::GetMargin() {
  style_.margin.top = style_.cell.margin.top.value;
  style_.margin.left = style_.cell.margin.left.value;
  style_.margin.right = style_.cell.margin.right.value;
  style_.margin.bottom = style_.cell.margin.bottom.value;
  return style_.margin;
}

}  // namespace zem::reports
