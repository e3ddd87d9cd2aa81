/*
 * Checks the XML helpers on libxml2 documents: loading, finding one node, reading and setting
 * attributes, creating nodes and saving. Each test starts from the same small document, written to
 * a temporary root and loaded from there; nodes are looked up in it, changed in place and, where
 * the written form matters, saved and read back as text. The helpers that return a number answer 0
 * for success and 1 for failure, and a null argument counts as a failure, not as a crash.
 */
#include "reports/ReportXml.h"

#include <gtest/gtest.h>

#include "platform/os/Utf8.h"
#include "reports/tests/ReportTestSupport.h"

namespace {

using namespace zem::reports;

// Each part serves a case: two href attributes that differ only by prefix, two rows so that a
// plain search is ambiguous, and an attribute that exists but is empty.
constexpr char kDocument[] =
    "<?xml version=\"1.0\"?>\n"
    "<report xmlns:xlink=\"urn:link\">"
    "<item href=\"a.xsl\" xlink:href=\"b.xsl\"/>"
    "<row n=\"1\"/><row n=\"2\"/>"
    "<empty name=\"\"/>"
    "</report>";

class ReportXmlTest : public zem::reports::test::ReportRootTest {
 protected:
  void SetUp() override {
    ReportRootTest::SetUp();
    Write("Disk/ZEM/Tmp/report/doc.xml", kDocument);
    // The device path leads to the file just written below the temporary root.
    document_ = LoadXmlDocument(u"\\Disk\\ZEM\\Tmp\\report\\doc.xml");
    ASSERT_NE(document_, nullptr);
  }

  // Returns null, with the test marked as failed, unless exactly one node matches. The node
  // belongs to document_ and must not be freed by the caller.
  xmlNode* Node(std::u16string_view xpath) {
    xmlNode* node = nullptr;
    EXPECT_EQ(FindUniqueNode(document_.get(), xpath, &node), 0);
    return node;
  }

  // Gives the document as it is written to disk, where escaping shows; attribute values read from
  // the tree are unescaped.
  std::string Saved() {
    EXPECT_EQ(SaveXmlDocument(document_.get(), u"\\Disk\\ZEM\\Tmp\\report\\saved.xml"), 0);
    return Read("Disk/ZEM/Tmp/report/saved.xml");
  }

  XmlDocument document_;
};

// Names are matched with their case, and a prefixed attribute is found by its full name. An absent
// attribute and a null node both give an empty text, so the result alone does not tell absent from
// empty.
TEST_F(ReportXmlTest, AttributesAreReadByExactNameOrLowered) {
  xmlNode* item = Node(u"/report/item");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(GetAttribute(u"href", item), u"a.xsl");
  EXPECT_EQ(GetAttribute(u"HREF", item), u"");
  EXPECT_EQ(GetAttribute(u"xlink:href", item), u"b.xsl");
  EXPECT_EQ(GetAttribute(u"src", item), u"");
  EXPECT_EQ(GetAttribute(u"href", nullptr), u"");

  std::u16string name = u"HREF";
  EXPECT_EQ(GetAttributeLower(&name, item), u"a.xsl");
  EXPECT_EQ(name, u"href");  // lowered in the caller's text
  EXPECT_EQ(GetAttributeLower(nullptr, item), u"");
}

TEST_F(ReportXmlTest, XPathMustSelectExactlyOneNode) {
  // Any non-null address serves as a marker here and is never dereferenced. It shows that a failed
  // search leaves the out node as it was instead of setting it to null.
  xmlNode* kept = reinterpret_cast<xmlNode*>(this);
  xmlNode* found = kept;
  struct Case {
    std::u16string xpath;
    int result;
  } cases[] = {
      {u"//row", 1},        // two matches
      {u"//row[@n='2']", 0},
      {u"report/row[@n='1']", 0},  // relative to the document node
      {u"//missing", 1},
      {u"count(//row)", 1},  // not a node set
      {u"//row[", 1},        // malformed
      {u"", 1},
  };
  for (const Case& c : cases) {
    // Set again for each case, since a successful search before it has overwritten the marker.
    found = kept;
    EXPECT_EQ(FindUniqueNode(document_.get(), c.xpath, &found), c.result) << zem::os::Utf16ToUtf8(c.xpath);
    if (c.result != 0) {
      EXPECT_EQ(found, kept) << "a failure leaves the out node alone";
    }
  }
  xmlNode* report = Node(u"/report");
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(FindUniqueNode(report, u"item", &found), 0);  // relative to the node
  EXPECT_EQ(found, Node(u"//item"));
  // The cast picks the overload that takes a node; a bare nullptr would fit the document overload
  // as well.
  EXPECT_EQ(FindUniqueNode(static_cast<xmlNode*>(nullptr), u"item", &found), 1);
  EXPECT_EQ(FindUniqueNode(document_.get(), u"//item", nullptr), 1);
}

TEST_F(ReportXmlTest, SetNodeAttributeUpdatesOrAddsTheLoweredName) {
  xmlNode* item = Node(u"/report/item");
  xmlNode* row = Node(u"//row[@n='1']");
  xmlNode* empty = Node(u"/report/empty");
  // The names are variables, not literals, because the function lowers them in the caller's text:
  // "Class" becomes "class".
  std::u16string href = u"HREF";
  std::u16string added = u"Class";
  std::u16string emptyName = u"NAME";
  EXPECT_EQ(SetNodeAttribute(document_.get(), item, &href, u"c&d.xsl"), 0);
  EXPECT_EQ(SetNodeAttribute(document_.get(), row, &added, u"<big>"), 0);
  // An attribute with an empty value counts as present, so it is replaced and no second one is
  // added.
  EXPECT_EQ(SetNodeAttribute(document_.get(), empty, &emptyName, u"filled"), 0);
  EXPECT_EQ(added, u"class");
  EXPECT_EQ(GetAttribute(u"href", item), u"c&d.xsl");
  EXPECT_EQ(GetAttribute(u"class", row), u"<big>");
  EXPECT_EQ(GetAttribute(u"name", empty), u"filled");

  const std::string saved = Saved();
  // Values are passed in plain and escaped only in the file: c&d.xsl is written as c&amp;d.xsl,
  // and the prefixed href beside it keeps its value.
  EXPECT_NE(saved.find("<item href=\"c&amp;d.xsl\" xlink:href=\"b.xsl\"/>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<row n=\"1\" class=\"&lt;big&gt;\"/>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<empty name=\"filled\"/>"), std::string::npos) << saved;  // one attribute, replaced

  // An XML name cannot begin with a digit, so the call fails instead of writing a document that
  // could not be loaded again.
  std::u16string invalid = u"1st";
  EXPECT_EQ(SetNodeAttribute(document_.get(), row, &invalid, u"x"), 1);
  EXPECT_EQ(SetNodeAttribute(nullptr, row, &added, u"x"), 1);
  EXPECT_EQ(SetNodeAttribute(document_.get(), nullptr, &added, u"x"), 1);
  EXPECT_EQ(SetNodeAttribute(document_.get(), row, nullptr, u"x"), 1);
}

// The counterpart that never adds: the attribute must be there under exactly this name. After the
// failed call for src the element still has no such attribute.
TEST_F(ReportXmlTest, SetExistingAttributeNeedsTheAttribute) {
  xmlNode* item = Node(u"/report/item");
  EXPECT_EQ(SetExistingAttribute(item, u"href", u"new.xsl"), 0);
  EXPECT_EQ(GetAttribute(u"href", item), u"new.xsl");
  EXPECT_EQ(SetExistingAttribute(item, u"HREF", u"x"), 1);
  EXPECT_EQ(SetExistingAttribute(item, u"src", u"x"), 1);
  EXPECT_EQ(GetAttribute(u"src", item), u"");
  EXPECT_EQ(SetExistingAttribute(nullptr, u"href", u"x"), 1);
}

TEST_F(ReportXmlTest, CreatedNodesHaveTheirTypeAndName) {
  // Only elements and attributes need a valid name; text, CDATA and comment nodes are made without
  // one. Processing instructions are not supported, whatever the name.
  struct Case {
    xmlElementType type;
    std::u16string name;
    int result;
  } cases[] = {
      {XML_ELEMENT_NODE, u"line", 0},
      {XML_ELEMENT_NODE, u"1line", 1},
      {XML_ELEMENT_NODE, u"", 1},
      {XML_ATTRIBUTE_NODE, u"width", 0},
      {XML_TEXT_NODE, u"", 0},
      {XML_CDATA_SECTION_NODE, u"", 0},
      {XML_COMMENT_NODE, u"", 0},
      {XML_PI_NODE, u"target", 1},
  };
  for (const Case& c : cases) {
    xmlNode* created = nullptr;
    ASSERT_EQ(CreateXmlNode(document_.get(), &created, c.name, c.type), c.result) << zem::os::Utf16ToUtf8(c.name);
    if (c.result != 0) {
      EXPECT_EQ(created, nullptr);
      continue;
    }
    EXPECT_EQ(created->type, c.type);
    // The new node knows its document but is not linked into the tree, so freeing it is left to
    // the caller.
    EXPECT_EQ(created->doc, document_.get());
    // libxml2 gives the other node types fixed names of its own, so there is nothing to compare
    // for them.
    if (c.type == XML_ELEMENT_NODE || c.type == XML_ATTRIBUTE_NODE) {
      EXPECT_EQ(zem::os::Utf8ToUtf16(reinterpret_cast<const char*>(created->name)), c.name);
    }
    if (c.type == XML_ATTRIBUTE_NODE) {
      // An attribute is an xmlAttr with a layout of its own and has its own function for freeing;
      // the cast is valid because the type was checked first.
      xmlFreeProp(reinterpret_cast<xmlAttr*>(created));
    } else {
      xmlFreeNode(created);
    }
  }
  xmlNode* created = nullptr;
  EXPECT_EQ(CreateXmlNode(nullptr, &created, u"line", XML_ELEMENT_NODE), 1);
  EXPECT_EQ(CreateXmlNode(document_.get(), nullptr, u"line", XML_ELEMENT_NODE), 1);
}

TEST_F(ReportXmlTest, SavedDocumentsLoadAgain) {
  const std::string saved = Saved();
  EXPECT_NE(saved.find("<row n=\"2\"/>"), std::string::npos) << saved;
  XmlDocument again = LoadXmlDocument(u"\\Disk\\ZEM\\Tmp\\report\\saved.xml");
  ASSERT_NE(again, nullptr);
  // A path with ".." is refused even though its target would still lie below the root. A missing
  // folder is not created, and a null document leaves no file.
  EXPECT_EQ(SaveXmlDocument(document_.get(), u"\\Disk\\ZEM\\Tmp\\..\\saved.xml"), 1);
  EXPECT_EQ(SaveXmlDocument(document_.get(), u"\\Disk\\ZEM\\NoFolder\\saved.xml"), 1);
  EXPECT_EQ(SaveXmlDocument(nullptr, u"\\Disk\\ZEM\\Tmp\\report\\none.xml"), 1);
  EXPECT_FALSE(Exists("Disk/ZEM/Tmp/report/none.xml"));
}

TEST_F(ReportXmlTest, AMalformedFileIsRefusedWithTheParsersMessageOnce) {
  Write("Disk/ZEM/Tmp/report/bad.xml", "<report>\n<row>\n</report>");
  EXPECT_EQ(LoadXmlDocument(u"\\Disk\\ZEM\\Tmp\\report\\bad.xml"), nullptr);
  const auto logged = LoggedStartingWith("report: XML file \\Disk\\ZEM\\Tmp\\report\\bad.xml");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("line 3:"), std::string::npos) << logged[0];
  EXPECT_NE(logged[0].find("mismatch"), std::string::npos) << logged[0];

  // A file that cannot be read gets a different message from one that cannot be parsed.
  EXPECT_EQ(LoadXmlDocument(u"\\Disk\\ZEM\\Tmp\\report\\absent.xml"), nullptr);
  EXPECT_EQ(LoggedStartingWith("report: cannot read the XML file \\Disk\\ZEM\\Tmp\\report\\absent.xml").size(), 1u);
}

TEST_F(ReportXmlTest, EntitiesAreNotExpandedFromOutside) {
  // The entity points to a file that really exists, so the text would appear in the content if the
  // parser followed it. The document itself still loads.
  Write("secret.txt", "secret");
  Write("Disk/ZEM/Tmp/report/entity.xml",
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"file://" + (root_.path() / "secret.txt").string() + "\">]><r a=\"1\">&e;</r>");
  XmlDocument document = LoadXmlDocument(u"\\Disk\\ZEM\\Tmp\\report\\entity.xml");
  ASSERT_NE(document, nullptr);
  // libxml2 returns a newly allocated text, which has to be given back with xmlFree.
  xmlChar* text = xmlNodeGetContent(xmlDocGetRootElement(document.get()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text)).find("secret"), std::string::npos);
  xmlFree(text);
}

TEST_F(ReportXmlTest, LoadedDocumentsLoseBlankTextsAndSaveWithoutDeclaration) {
  // Texts of nothing but white space are dropped, except under xml:space='preserve' and inside
  // xsl:text; " x " keeps its blanks. The byte E4 is read by the declared ISO-8859-1 and saved as
  // UTF-8, C3 A4.
  Write("Disk/ZEM/Tmp/report/blank.xml",
        "<?xml version='1.0' encoding='ISO-8859-1'?>\n<r>\n  <a> x </a>\n  <p xml:space='preserve'> </p>\n"
        "  <xsl:text xmlns:xsl='http://www.w3.org/1999/XSL/Transform'> </xsl:text>\n  <b>\xE4</b>\n</r>\n");
  XmlDocument document = LoadXmlDocument(u"\\Disk\\ZEM\\Tmp\\report\\blank.xml");
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(SaveXmlDocument(document.get(), u"\\Disk\\ZEM\\Tmp\\report\\saved.xml"), 0);
  EXPECT_EQ(Read("Disk/ZEM/Tmp/report/saved.xml"),
            "<r><a> x </a><p xml:space=\"preserve\"> </p>"
            "<xsl:text xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"> </xsl:text><b>\xC3\xA4</b></r>");
}

}  // namespace
