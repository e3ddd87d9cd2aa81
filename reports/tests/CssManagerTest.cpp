/*
 * Checks how a style sheet becomes blocks and how those blocks style an element. The usual path is
 * to parse the sheet, push the names of the outer elements and of the element itself, apply the
 * styles and read font, cell, border and margin. Later tests look at state that lasts between
 * calls: the list of names in scope and the shortcut for an element equal to the last one. Several
 * expectations differ from what a browser would do, so they record this manager's own rules.
 */
#include "reports/CssManager.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace zem::reports;

StyledElement Element(std::u16string name, std::u16string className = u"", std::u16string id = u"") {
  return StyledElement{std::move(name), std::move(className), std::move(id)};
}

// The style of one element against a fresh manager of the sheet.
Style StyleOf(std::u16string_view sheet, const StyledElement& element, std::initializer_list<StyledElement> scope = {}) {
  // A new manager for each call keeps rules, priorities and the last element of one case out of
  // the next. The order matters: descendant selectors are matched against the pushed names, so
  // these must be in place before the styles are applied.
  CSSManager manager;
  manager.ParseStyleSheet(sheet);
  for (const StyledElement& outer : scope) manager.PushElementNames(outer);
  manager.PushElementNames(element);
  EXPECT_EQ(manager.ApplyStyles(element), 0);
  Style style;
  style.font = manager.GetFont();
  style.cell = manager.GetCell();
  style.border = manager.GetBorder();
  style.margin = manager.GetMargin();
  return style;
}

TEST(CssManagerTest, SelectorKindsFromTheSelectorText) {
  // The leading "#" or "." is dropped from the stored name, while "td.x" keeps its dot. A dot with
  // nothing after it makes no class, so "td." stays a tag of that very name. Blanks around the
  // selector are cut off; blanks inside it make it a descendant selector, even after a comma.
  struct Case {
    std::u16string selector;
    std::u16string name;
    SelectorKind kind;
  } cases[] = {
      {u"td", u"td", SelectorKind::kTag},         {u"#a", u"a", SelectorKind::kId},
      {u".x", u"x", SelectorKind::kClass},        {u"*", u"*", SelectorKind::kUniversal},
      {u"td.x", u"td.x", SelectorKind::kTagClass}, {u"td.", u"td.", SelectorKind::kTag},
      {u"table td", u"table td", SelectorKind::kDescendant},
      {u"a, b", u"a, b", SelectorKind::kDescendant},  // commas have no meaning
      {u"  \n td \t", u"td", SelectorKind::kTag},
  };
  for (const Case& c : cases) {
    CSSManager manager;
    manager.ParseStyleSheet(c.selector + u" { width: 5 }");
    ASSERT_EQ(manager.Blocks().size(), 1u) << std::string(c.selector.begin(), c.selector.end());
    EXPECT_EQ(manager.Blocks()[0].name, c.name);
    EXPECT_EQ(manager.Blocks()[0].kind, c.kind);
    // Blocks are found by the stored name, so "#a" is looked up as "a".
    EXPECT_NE(manager.FindBlock(c.name), nullptr);
  }
}

TEST(CssManagerTest, RulesMatchTagsClassesIdsAndScopes) {
  struct Case {
    const char16_t* sheet;
    StyledElement element;
    std::initializer_list<StyledElement> scope;
    int width;
  };
  // Each sheet has a single rule, so 7 means that it matched and 0 that the width was left unset.
  // Scope entries are bare lower-case names: the class "K" is matched by "k" in a descendant
  // selector, but not by ".k".
  const Case cases[] = {
      {u"td{width:7}", Element(u"td"), {}, 7},
      {u"TD{width:7}", Element(u"td"), {}, 0},  // case-sensitive
      {u".x{width:7}", Element(u"td", u"x"), {}, 7},
      {u".x{width:7}", Element(u"td", u"y"), {}, 0},
      {u"#a{width:7}", Element(u"p", u"", u"a"), {}, 7},
      {u"td.x{width:7}", Element(u"td", u"x"), {}, 7},
      {u"td.x{width:7}", Element(u"th", u"x"), {}, 0},
      {u"table td{width:7}", Element(u"td"), {Element(u"table")}, 7},
      {u"table td{width:7}", Element(u"td"), {Element(u"div")}, 0},
      {u"td td{width:7}", Element(u"td"), {}, 7},  // the element's own name is in scope
      {u"table k td{width:7}", Element(u"td"), {Element(u"table"), Element(u"div", u"K")}, 7},  // classes in scope are lower case
      {u"table .k td{width:7}", Element(u"td"), {Element(u"table"), Element(u"div", u"k")}, 0},  // without the dot
      {u"*{width:7}", Element(u"anything"), {}, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StyleOf(c.sheet, c.element, c.scope).cell.width.value, c.width)
        << std::string(std::u16string(c.sheet).begin(), std::u16string(c.sheet).end());
  }
}

// A class beats a tag and an id beats a tag wherever they stand in the sheet; position decides
// only between rules of the same kind.
TEST(CssManagerTest, HigherKindsWinInEitherOrder) {
  const StyledElement td = Element(u"td", u"x", u"a");
  // The same two rules in both orders: 400 is the class rule's "normal", so the tag's "bold" loses
  // even when it comes last.
  EXPECT_EQ(StyleOf(u"td{font-weight:bold} .x{font-weight:normal}", td).font.weight.text, u"400");
  EXPECT_EQ(StyleOf(u".x{font-weight:normal} td{font-weight:bold}", td).font.weight.text, u"400");
  EXPECT_EQ(StyleOf(u"#a{text-align:right} td{text-align:left}", td).font.textAlign, 2);
  EXPECT_EQ(StyleOf(u"td{text-align:left} td{text-align:center}", td).font.textAlign, 1);  // same kind: later wins
  EXPECT_EQ(StyleOf(u"*{font-family:A} td{font-family:B}", td).font.family.text, u"B");
  // A value that is not known is skipped, and the alignment set before it stays at 2 (right).
  EXPECT_EQ(StyleOf(u"td{text-align:right} td{text-align:middle}", td).font.textAlign, 2);  // unknown value
}

// Sizes and weights are kept as text. An em size multiplies the size set before it, so 10 and then
// 2em give "20"; with no earlier size, or one that is not a number, nothing changes. The "font"
// shorthand sets none of the three fields.
TEST(CssManagerTest, FontProperties) {
  struct Case {
    const char16_t* body;
    std::u16string size;
    std::u16string style;
    std::u16string weight;
  } cases[] = {
      {u"font-size:10; font-size:2em", u"20", u"", u""},
      {u"font-size:big; font-size:2em", u"big", u"", u""},  // not a number: the size stays
      {u"font-size:10; font-size:xem", u"10", u"", u""},
      {u"font-size:2em", u"", u"", u""},
      {u"font-style:italic; font-weight:lighter", u"", u"1", u"700"},
      {u"font-style:oblique; font-weight:600", u"", u"0", u"600"},
      {u"font: 12pt serif; color: red; font-variant: x", u"", u"", u""},
  };
  for (const Case& c : cases) {
    const Font font = StyleOf(u"p{" + std::u16string(c.body) + u"}", Element(u"p")).font;
    EXPECT_EQ(font.size.text, c.size);
    EXPECT_EQ(font.style.text, c.style);
    EXPECT_EQ(font.weight.text, c.weight);
  }
  // Long family names are cut to 29 characters, not refused.
  const Font cut = StyleOf(u"p{font-family:" + std::u16string(40, u'f') + u"}", Element(u"p")).font;
  EXPECT_EQ(cut.family.text.size(), 29u);
}

TEST(CssManagerTest, WidthsAndMargins) {
  // Only the leading number is kept; the unit is lost, so 120px and 120% would give the same
  // value.
  EXPECT_EQ(StyleOf(u"td{width:120px}", Element(u"td")).cell.width.value, 120);
  EXPECT_EQ(StyleOf(u"td{width:50%}", Element(u"td")).cell.width.value, 50);
  EXPECT_EQ(StyleOf(u"td{width:0x10}", Element(u"td")).cell.width.value, 0);  // "%d" stops at x
  // A width that is not a number still takes the priority.
  EXPECT_EQ(StyleOf(u".x{width:auto} td{width:30}", Element(u"td", u"x")).cell.width.value, 0);

  // Values are taken in the order top, right, bottom, left, and the last one given fills the sides
  // that are missing: "1 2 3" gives top 1, right 2, bottom 3 and left 3. More than four values set
  // nothing. Numbers may be hexadecimal or octal here, unlike widths: 0x10 is 16 and 010 is 8. A
  // word counts as 0.
  struct Case {
    const char16_t* value;
    Margin margin;  // top, left, right, bottom
  } cases[] = {
      {u"5", {5, 5, 5, 5}},
      {u"1 2", {1, 2, 2, 2}},
      {u"1 2 3", {1, 3, 2, 3}},
      {u"1 2 3 4", {1, 4, 2, 3}},
      {u"1 2 3 4 5", {0, 0, 0, 0}},
      {u"0x10 010", {16, 8, 8, 8}},
      {u"-3 x", {-3, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const Margin m = StyleOf(u"p{margin:" + std::u16string(c.value) + u"}", Element(u"p")).margin;
    EXPECT_EQ(m.top, c.margin.top);
    EXPECT_EQ(m.left, c.margin.left);
    EXPECT_EQ(m.right, c.margin.right);
    EXPECT_EQ(m.bottom, c.margin.bottom);
  }
  EXPECT_EQ(StyleOf(u"p{margin-left:0x1F}", Element(u"p")).margin.left, 31);
  // Margins follow the priorities too: the id's 4 stays although the tag's 9 comes later.
  EXPECT_EQ(StyleOf(u"#i{margin-left:4} p{margin-left:9}", Element(u"p", u"", u"i")).margin.left, 4);
}

TEST(CssManagerTest, Borders) {
  // The shorthand sets all four sides at once.
  const Border all = StyleOf(u"td{border:2px solid}", Element(u"td")).border;
  for (const BorderSide& side : {all.top, all.bottom, all.left, all.right}) {
    EXPECT_TRUE(side.on);
    EXPECT_EQ(side.width, 2);
  }
  // For a single side the width is read from the start of the value, so a colour in front of it
  // gives 0.
  EXPECT_EQ(StyleOf(u"td{border-left:black 3px}", Element(u"td")).border.left.width, 0);
  EXPECT_EQ(StyleOf(u"td{border-left:3px black}", Element(u"td")).border.left.width, 3);
  // "none" only switches the sides off; the width of 1 from the earlier declaration remains.
  const Border off = StyleOf(u"td{border:solid 1px; border:none}", Element(u"td")).border;
  EXPECT_FALSE(off.top.on);
  EXPECT_EQ(off.top.width, 1);
  // No priorities: the last one applied wins, whatever its kind.
  EXPECT_FALSE(StyleOf(u"#a{border:solid} td{border-top:none}", Element(u"td", u"", u"a")).border.top.on);
}

TEST(CssManagerTest, UnknownPropertiesAndBrokenSyntaxChangeNothingElse) {
  // The end of the text closes an open block, so its last declaration still counts. The properties
  // before it are read without effect on the width.
  const Style style = StyleOf(u"p{background:red; zoom:2; file:x.bmp; width:9", Element(u"p"));  // no closing brace
  EXPECT_EQ(style.cell.width.value, 9);
  CSSManager manager;
  manager.ParseStyleSheet(u"p{a:1;b}q{width:3}");  // a name without a value pairs with nothing
  ASSERT_NE(manager.FindBlock(u"p"), nullptr);
  EXPECT_EQ(manager.FindBlock(u"p")->declarations.size(), 1u);
  EXPECT_EQ(manager.FindBlock(u"p")->declarations[0].propertyClass, PropertyClass::kOther);
  CSSManager empty;
  // Without an opening brace there is no block at all.
  empty.ParseStyleSheet(u"lonely selector");
  EXPECT_TRUE(empty.Blocks().empty());
}

TEST(CssManagerTest, ClassifiesPropertyNames) {
  // Near misses such as "colour" and "heights" fall into kOther instead of the class of a similar
  // name.
  struct Case {
    const char16_t* name;
    PropertyClass kind;
  } cases[] = {
      {u"background-color", PropertyClass::kBackground}, {u"border-top", PropertyClass::kBorder},
      {u"color", PropertyClass::kFont},                 {u"float", PropertyClass::kBox},
      {u"font-size", PropertyClass::kFont},             {u"file", PropertyClass::kFile},
      {u"max-width", PropertyClass::kBox},              {u"text-indent", PropertyClass::kFont},
      {u"top", PropertyClass::kBox},                    {u"vertical-align", PropertyClass::kFont},
      {u"colour", PropertyClass::kOther},               {u"heights", PropertyClass::kOther},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyProperty(c.name), c.kind);
  CSSManager manager;
  // Blanks inside a property name are removed and capitals lowered before the name is stored.
  manager.ParseStyleSheet(u"p{ Font - Size : 3 }");
  EXPECT_EQ(manager.FindBlock(u"p")->declarations[0].name, u"font-size");
}

// An element equal to the last one is not styled again, even when the scope has changed in
// between. Code that changes the scope must call ForgetLastElement to get a new result.
TEST(CssManagerTest, LastElementShortcutUntilForgotten) {
  CSSManager manager;
  manager.ParseStyleSheet(u"td{width:1} table td{width:2}");
  EXPECT_EQ(manager.ApplyStyles(Element(u"td")), 0);
  EXPECT_EQ(manager.GetCell().width.value, 1);
  manager.PushElementNames(Element(u"table"));
  manager.ApplyStyles(Element(u"td"));
  EXPECT_EQ(manager.GetCell().width.value, 1);  // the same element: not computed again
  // Now "table td" is matched with "table" in scope and its width of 2 replaces the 1.
  manager.ForgetLastElement();
  manager.ApplyStyles(Element(u"td"));
  EXPECT_EQ(manager.GetCell().width.value, 2);
  // An element without a name is refused with 1, and the results of the previous call stay
  // readable.
  EXPECT_EQ(manager.ApplyStyles(StyledElement{std::nullopt, u"", u""}), 1);
  EXPECT_EQ(manager.GetCell().width.value, 2);
}

TEST(CssManagerTest, ScopeListPushAndPop) {
  CSSManager manager;
  manager.PushElementNames(Element(u"table", u"Grid", u"T1"));
  manager.PushElementNames(Element(u"td"));
  // Each element adds its name, class and id in that order, in lower case; empty ones add nothing.
  EXPECT_EQ(manager.Scope(), (std::vector<std::u16string>{u"table", u"grid", u"t1", u"td"}));
  // Popping removes by name and not from the end: the outer element's three entries go while the
  // inner "td" stays.
  manager.PopElementNames(Element(u"table", u"Grid", u"T1"));
  EXPECT_EQ(manager.Scope(), (std::vector<std::u16string>{u"td"}));
  // A name that is not in the list, or no name at all, removes nothing.
  manager.PopElementNames(Element(u"tr"));
  manager.PopElementNames(StyledElement{std::nullopt, u"", u""});
  EXPECT_EQ(manager.Scope().size(), 1u);
}

}  // namespace
