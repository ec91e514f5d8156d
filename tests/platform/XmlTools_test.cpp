/*
 * Checks the XmlTools functions that search, read and build DOM trees, on documents held by the
 * parser of the fixture. Searching and reading tests parse a literal text first; building tests
 * start from init, add elements through the document and then append them. Results are judged by
 * the return code and by the output argument together, and outputs are often preset to a stale
 * value to show that a failed call clears them. Where the tree was changed, the written text is
 * the final check.
 */
#include "platform/XmlTools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/VLR_Types.h"
#include "platform/XmlParser.h"

namespace VLR {
namespace tools {
namespace {

// A parsed document to search and read.
class XmlToolsTest : public ::testing::Test {
 protected:
  // The returned root belongs to the document in parser_, so pointers into it must not be used
  // after the next parse or init. A failed parse is reported here, and the caller then gets null.
  xercesc::DOMElement* parse(const std::string& text) {
    EXPECT_EQ(OK, parser_.parse(text));
    return parser_.getRootElement();
  }

  // The "n" attributes of the elements, in order.
  static std::vector<std::string> labels(const std::vector<xercesc::DOMElement*>& elements) {
    std::vector<std::string> out;
    for (const xercesc::DOMElement* e : elements) {
      std::string n;
      // The return code is ignored because an absent attribute clears the text: an element without
      // "n" shows up as an empty label instead of repeating an earlier one.
      XmlTools::getAttribute(e, "n", n);
      out.push_back(n);
    }
    return out;
  }

  XmlParser parser_;
};

TEST_F(XmlToolsTest, TagLookupTakesTheFirstDescendantChildLookupOnlyDirectChildren) {
  // The nested <URI> stands before the direct one, so the two lookups have to give different
  // answers, "f" and "d".
  xercesc::DOMElement* download = parse("<DOWNLOAD><FILE><URI>f</URI></FILE><URI>d</URI></DOWNLOAD>");
  xercesc::DOMElement* found = nullptr;
  std::string value;

  ASSERT_EQ(OK, XmlTools::getElementByTagName(download, "URI", found));
  ASSERT_EQ(OK, XmlTools::getElementValue(found, value));
  EXPECT_EQ("f", value);

  ASSERT_EQ(OK, XmlTools::getChildElementByTagName(download, "URI", found));
  ASSERT_EQ(OK, XmlTools::getElementValue(found, value));
  EXPECT_EQ("d", value);

  xercesc::DOMElement* file = nullptr;
  ASSERT_EQ(OK, XmlTools::getChildElementByTagName(download, "FILE", file));
  // An element is not its own child. The pointer still holds the <URI> found above, so the null
  // that follows must come from this call.
  EXPECT_EQ(NOT_FOUND, XmlTools::getChildElementByTagName(file, "FILE", found));
  EXPECT_EQ(nullptr, found);
}

TEST_F(XmlToolsTest, TagLookupSkipsTheElementItselfAndAnswersNotFoundWithNull) {
  xercesc::DOMElement* root = parse("<URI n=\"outer\"><X/><URI n=\"inner\"/></URI>");
  xercesc::DOMElement* found = nullptr;
  std::string n;
  // The starting element has the searched tag itself; getting "inner" shows that it is passed
  // over.
  ASSERT_EQ(OK, XmlTools::getElementByTagName(root, "URI", found));
  XmlTools::getAttribute(found, "n", n);
  EXPECT_EQ("inner", n);

  const struct {
    const char* what;
    const xercesc::DOMElement* elem;
    std::string name;
  } absent[] = {
      {"absent tag", root, "NONE"},     {"tag names are case-sensitive", root, "uri"},
      {"empty name", root, ""},         {"leaf element", found, "URI"},
      {"null element", nullptr, "URI"},
  };
  for (const auto& c : absent) {
    SCOPED_TRACE(c.what);
    // Both lookups start with a non-null result, so the null afterwards is proof that the call
    // cleared it.
    xercesc::DOMElement* result = root;
    EXPECT_EQ(NOT_FOUND, XmlTools::getElementByTagName(c.elem, c.name, result));
    EXPECT_EQ(nullptr, result);
    result = root;
    EXPECT_EQ(NOT_FOUND, XmlTools::getChildElementByTagName(c.elem, c.name, result));
    EXPECT_EQ(nullptr, result);
  }
}

TEST_F(XmlToolsTest, ListHoldsEveryDescendantInDocumentOrder) {
  // The second <I> lies inside the first, and the third under another tag: the expected order puts
  // a parent before its descendants and finishes a branch before going on to the next sibling.
  xercesc::DOMElement* root = parse("<R><I n=\"1\"><I n=\"2\"/></I><X><I n=\"3\"/>text<!-- c --></X><I n=\"4\"/></R>");
  std::vector<xercesc::DOMElement*> list;
  ASSERT_EQ(OK, XmlTools::getElementListByTagName(root, "I", list));
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4"}), labels(list));

  // A later search replaces the list; finding nothing is still OK.
  ASSERT_EQ(OK, XmlTools::getElementListByTagName(root, "NONE", list));
  EXPECT_TRUE(list.empty());

  // The list is empty after the previous search, so an entry is put in to show that a failed
  // search clears it too.
  list.push_back(root);
  EXPECT_EQ(FAILED, XmlTools::getElementListByTagName(nullptr, "I", list));
  EXPECT_TRUE(list.empty());
}

TEST_F(XmlToolsTest, ValueIsTheElementsOwnTextAndAFailedReadClearsIt) {
  // A single blank counts as a value, while an element without any text of its own gives FAILED.
  // In "a<B>z</B>b" the pieces around the child join to "ab" and its "z" is left out.
  const struct {
    const char* what;
    std::string document;
    long result;
    std::string value;
  } cases[] = {
      {"text", "<A>x</A>", OK, "x"},
      {"blank text", "<A> </A>", OK, " "},
      {"escaped markup", "<A>a&amp;b&lt;c&gt;&quot;</A>", OK, "a&b<c>\""},
      {"CDATA", "<A><![CDATA[a<b]]></A>", OK, "a<b"},
      {"text around CDATA and a comment", "<A>a<![CDATA[b]]><!-- c -->d</A>", OK, "abd"},
      {"direct text only", "<A>a<B>z</B>b</A>", OK, "ab"},
      {"empty element", "<A></A>", FAILED, ""},
      {"self-closed element", "<A/>", FAILED, ""},
      {"child element only", "<A><B>z</B></A>", FAILED, ""},
      {"comment only", "<A><!-- c --></A>", FAILED, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "stale";
    // The document is parsed anew for every row, and its root is used only within this call,
    // before the next parse replaces it.
    EXPECT_EQ(c.result, XmlTools::getElementValue(parse(c.document), text));
    EXPECT_EQ(c.value, text);
  }
  std::string text = "stale";
  EXPECT_EQ(FAILED, XmlTools::getElementValue(nullptr, text));
  EXPECT_EQ("", text);
}

TEST_F(XmlToolsTest, AbsentAttributeIsToldApartFromAnEmptyOne) {
  xercesc::DOMElement* root = parse("<R a=\"1\" empty=\"\" e=\"&#xE9;\"/>");
  // An empty attribute gives OK and an absent one NOT_FOUND, both with an empty text, so only the
  // code tells them apart. A null element gives FAILED here, unlike the tag lookups, which answer
  // NOT_FOUND for it.
  const struct {
    const char* what;
    const xercesc::DOMElement* elem;
    std::string name;
    long result;
    std::string value;
  } cases[] = {
      {"present", root, "a", OK, "1"},
      {"present but empty", root, "empty", OK, ""},
      {"character reference", root, "e", OK, "\xE9"},
      {"absent", root, "b", NOT_FOUND, ""},
      {"names are case-sensitive", root, "A", NOT_FOUND, ""},
      {"null element", nullptr, "a", FAILED, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "stale";
    EXPECT_EQ(c.result, XmlTools::getAttribute(c.elem, c.name, text));
    EXPECT_EQ(c.value, text);
  }
}

TEST_F(XmlToolsTest, ElementName) {
  std::string name = "stale";
  ASSERT_EQ(OK, XmlTools::getElementName(parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?><R\xC3\xA9/>"), name));
  // The two UTF-8 bytes C3 A9 of the name come back as the one Windows-1252 byte E9.
  EXPECT_EQ("R\xE9", name);
  name = "stale";
  EXPECT_EQ(FAILED, XmlTools::getElementName(nullptr, name));
  EXPECT_EQ("", name);
}

TEST_F(XmlToolsTest, AddedElementsStayUnattachedUntilAppended) {
  ASSERT_EQ(OK, parser_.init("VELORA"));
  xercesc::DOMDocument* doc = parser_.getDocument();
  xercesc::DOMElement* root = parser_.getRootElement();

  xercesc::DOMElement* empty = nullptr;
  ASSERT_EQ(OK, XmlTools::addElement("EMPTY", "", empty, doc));
  // An empty value adds no text node. That is why reading the element below gives FAILED and why
  // it is written as <EMPTY/>.
  EXPECT_EQ(nullptr, empty->getFirstChild());
  EXPECT_EQ(nullptr, empty->getParentNode());
  xercesc::DOMElement* found = nullptr;
  // The document knows the element, but a search from the root follows the tree and cannot reach
  // it before it is appended.
  EXPECT_EQ(NOT_FOUND, XmlTools::getElementByTagName(root, "EMPTY", found));

  ASSERT_EQ(OK, XmlTools::appendChild(empty, root));
  EXPECT_EQ(OK, XmlTools::getElementByTagName(root, "EMPTY", found));
  EXPECT_EQ(empty, found);
  std::string text = "stale";
  EXPECT_EQ(FAILED, XmlTools::getElementValue(found, text));
  EXPECT_EQ("", text);

  std::string out;
  ASSERT_EQ(OK, parser_.write(out));
  EXPECT_NE(std::string::npos, out.find("<VELORA><EMPTY/></VELORA>"));
}

TEST_F(XmlToolsTest, BuildingRefusesNullsAndInvalidNames) {
  ASSERT_EQ(OK, parser_.init("VELORA"));
  xercesc::DOMDocument* doc = parser_.getDocument();
  xercesc::DOMDocument* noDoc = nullptr;
  xercesc::DOMElement* root = parser_.getRootElement();
  xercesc::DOMElement* noElem = nullptr;

  // In the last name E9 is a letter that XML allows, so the refusal comes from 81, a byte without
  // a character in Windows-1252.
  const std::string badNames[] = {"", "1A", "A B", "A<", "A\x01", "A\xE9\x81"};
  for (const std::string& name : badNames) {
    SCOPED_TRACE(name);
    xercesc::DOMElement* elem = root;
    EXPECT_EQ(FAILED, XmlTools::addElement(name, "v", elem, doc));
    EXPECT_EQ(nullptr, elem);
    EXPECT_EQ(FAILED, XmlTools::addAttribute(name, "v", root, doc));
  }
  xercesc::DOMElement* elem = root;
  EXPECT_EQ(FAILED, XmlTools::addElement("A", "v", elem, noDoc));
  EXPECT_EQ(nullptr, elem);
  EXPECT_EQ(FAILED, XmlTools::addAttribute("a", "v", noElem, doc));
  EXPECT_EQ(FAILED, XmlTools::addAttribute("a", "v", root, noDoc));
  EXPECT_EQ(FAILED, XmlTools::appendChild(nullptr, root));
  EXPECT_EQ(FAILED, XmlTools::appendChild(root, noElem));
}

TEST_F(XmlToolsTest, AppendingRefusesForeignElementsAndCycles) {
  ASSERT_EQ(OK, parser_.init("VELORA"));
  xercesc::DOMDocument* doc = parser_.getDocument();
  xercesc::DOMElement* root = parser_.getRootElement();
  xercesc::DOMElement* child = nullptr;
  ASSERT_EQ(OK, XmlTools::addElement("CHILD", "", child, doc));
  ASSERT_EQ(OK, XmlTools::appendChild(child, root));

  XmlParser other;
  ASSERT_EQ(OK, other.init("OTHER"));
  xercesc::DOMDocument* otherDoc = other.getDocument();
  xercesc::DOMElement* foreign = nullptr;
  // This element belongs to the document of the other parser, which makes it foreign to the tree
  // under test.
  ASSERT_EQ(OK, XmlTools::addElement("FOREIGN", "", foreign, otherDoc));

  EXPECT_EQ(FAILED, XmlTools::appendChild(foreign, root));
  // The root already contains the child, so hanging it below that child would close a loop; the
  // next call tries the shortest loop, an element inside itself.
  EXPECT_EQ(FAILED, XmlTools::appendChild(root, child));
  EXPECT_EQ(FAILED, XmlTools::appendChild(child, child));

  std::string out;
  ASSERT_EQ(OK, parser_.write(out));
  // The exact text shows that the three refused calls left the tree as it was.
  EXPECT_NE(std::string::npos, out.find("<VELORA><CHILD/></VELORA>"));
}

TEST_F(XmlToolsTest, CharactersOutsideXmlBecomeQuestionMarks) {
  // The first input has 7 bytes, passed as a length because one of them is NUL. Its literal is
  // split since "b" and "c" are hex digits and would join the escapes before them. 01, 1F and 00
  // become question marks, while 7F stays, as XML 1.0 allows it.
  const struct {
    const char* what;
    std::string in;
    std::string out;
  } cases[] = {
      {"C0 controls",
       std::string("a\x01"
                   "b\x1F\x00"
                   "c\x7F",
                   7),
       "a?b??c\x7F"},
      {"tab, line feed and carriage return stay", "a\tb\nc\rd", "a\tb\nc\rd"},
      {"bytes without a character", "\x81\x8D\x8F\x90\x9D|\x80\x8E\x9F", "?????|\x80\x8E\x9F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new init per row replaces the tree, so the document and root pointers have to be fetched
    // again afterwards.
    ASSERT_EQ(OK, parser_.init("VELORA"));
    xercesc::DOMDocument* doc = parser_.getDocument();
    xercesc::DOMElement* root = parser_.getRootElement();
    xercesc::DOMElement* a = nullptr;
    ASSERT_EQ(OK, XmlTools::addElement("A", c.in, a, doc));
    ASSERT_EQ(OK, XmlTools::addAttribute("v", c.in, a, doc));
    ASSERT_EQ(OK, XmlTools::appendChild(a, root));

    std::string written;
    ASSERT_EQ(OK, parser_.write(written));
    XmlParser reread;
    // Reading the written text back proves that the replacement reached the output: a control
    // character left in it would make this parse fail.
    ASSERT_EQ(OK, reread.parse(written)) << written;
    xercesc::DOMElement* found = nullptr;
    ASSERT_EQ(OK, XmlTools::getElementByTagName(reread.getRootElement(), "A", found));
    std::string value;
    EXPECT_EQ(OK, XmlTools::getElementValue(found, value));
    EXPECT_EQ(c.out, value);
    EXPECT_EQ(OK, XmlTools::getAttribute(found, "v", value));
    EXPECT_EQ(c.out, value);
  }
}

}  // namespace
}  // namespace tools
}  // namespace VLR
