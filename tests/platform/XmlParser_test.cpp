/*
 * Drives XmlParser through both ways of filling it, init for a new tree and parse for a text, and
 * through write, which turns the tree back into Windows-1252 bytes. Accepted texts are checked by
 * reading values back, often after a second parser has reread the written text. Refused texts must
 * give ERROR_XML_PARSE and leave no document, and several tests also look into the log for the
 * reason. The bounds on attributes, depth and text size come from XmlParser's own constants, with
 * neighbouring cases at the bound and one above it.
 */
#include "platform/XmlParser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "api/VLR_Types.h"
#include "platform/Log.h"
#include "platform/XmlText.h"
#include "platform/XmlTools.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace VLR {
namespace tools {
namespace {

using ::testing::HasSubstr;
using testing::LogCapture;
using testing::TempDir;

// Outputs are compared whole against this prefix, so its spacing, its double quotes and the lack
// of a line break before the root element all count.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"windows-1252\" standalone=\"no\" ?>";

// The value of the first <name> below the root, or "<missing>" / "<no value>".
std::string valueOf(XmlParser& parser, const std::string& name) {
  // Two different fallback texts let a failed comparison tell a missing element from one that has
  // no text of its own.
  xercesc::DOMElement* found = nullptr;
  if (XmlTools::getElementByTagName(parser.getRootElement(), name, found) != OK) return "<missing>";
  std::string text;
  if (XmlTools::getElementValue(found, text) != OK) return "<no value>";
  return text;
}

// A document holding one <A> with the value as its text and as its attribute "v", written and
// parsed back.
std::unique_ptr<XmlParser> roundTrip(const std::string& value, std::string& written) {
  // The result lives on the heap so that the caller keeps the parser, and with it the document its
  // element pointers lead into. The checks are EXPECT because a fatal assertion cannot be used in
  // a function that returns a value.
  std::unique_ptr<XmlParser> out(new XmlParser());
  XmlParser built;
  EXPECT_EQ(OK, built.init("VELORA"));
  xercesc::DOMDocument* doc = built.getDocument();
  xercesc::DOMElement* root = built.getRootElement();
  xercesc::DOMElement* a = nullptr;
  EXPECT_EQ(OK, XmlTools::addElement("A", value, a, doc));
  EXPECT_EQ(OK, XmlTools::addAttribute("v", value, a, doc));
  // The element is made by the document but hangs nowhere until this call; without it the written
  // text would hold only the empty root.
  EXPECT_EQ(OK, XmlTools::appendChild(a, root));
  EXPECT_EQ(OK, built.write(written));
  EXPECT_EQ(OK, out->parse(written));
  return out;
}

TEST(XmlParserTest, WritesWindows1252WithoutPrettyPrinting) {
  XmlParser parser;
  ASSERT_EQ(OK, parser.init("VELORA"));
  std::string out;
  ASSERT_EQ(OK, parser.write(out));
  EXPECT_EQ(kDeclaration + "<VELORA/>", out);

  xercesc::DOMDocument* doc = parser.getDocument();
  xercesc::DOMElement* root = parser.getRootElement();
  xercesc::DOMElement* a = nullptr;
  ASSERT_EQ(OK, XmlTools::addElement("A", "\xE9t\xE9", a, doc));
  ASSERT_EQ(OK, XmlTools::appendChild(a, root));
  // The same string is reused: the exact comparison below would fail if write appended to the
  // earlier output instead of replacing it.
  ASSERT_EQ(OK, parser.write(out));
  // The accented letters are expected as single raw bytes, neither as UTF-8 pairs nor as character
  // references.
  EXPECT_EQ(kDeclaration + "<VELORA><A>\xE9t\xE9</A></VELORA>", out);
}

TEST(XmlParserTest, Windows1252TextsSurviveWriteAndParse) {
  const struct {
    const char* what;
    std::string value;
  } cases[] = {
      {"e acute", "\xE9"},
      {"euro sign", "\x80"},
      {"oe ligature", "\x9C"},
      {"sentence", "R\xE9paration accord\xE9 \xE0 12 \x80, \x9Cuvre \xAB ferm\xE9 \xBB"},
      {"every printable high byte",
       [] {
         std::string s;
         // The counter is an int because an unsigned char could not pass 0xFF and the loop would
         // not end. The five bytes left out have no character in Windows-1252, which leaves 123 of
         // the 128 high bytes.
         for (int b = 0x80; b <= 0xFF; ++b) {
           if (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D) s += static_cast<char>(b);
         }
         return s;
       }()},
      {"markup characters", "a < b & c > d \"q\" 'a' ]]>"},
      {"line breaks and tabs", "one\r\ntwo\rthree\nfour\tfive"},
      {"surrounding blanks", "  padded  "},
      // Each escape is an entity or character reference: none may count against the entity limit.
      {"many escapes",
       [] {
         std::string s;
         // Six characters taken 500 times give 3000 characters to escape, once in the element text
         // and once more in the attribute.
         for (int i = 0; i < 500; ++i) s += "&<>\"\r\t";
         return s;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string written;
    std::unique_ptr<XmlParser> parsed = roundTrip(c.value, written);
    EXPECT_EQ(c.value, valueOf(*parsed, "A"));
    xercesc::DOMElement* a = nullptr;
    ASSERT_EQ(OK, XmlTools::getElementByTagName(parsed->getRootElement(), "A", a));
    std::string attribute;
    // An attribute is the stricter half of the check: an XML reader turns a raw tab, carriage
    // return or line feed in it into a blank, so equality here means they were written as
    // character references.
    EXPECT_EQ(OK, XmlTools::getAttribute(a, "v", attribute));
    EXPECT_EQ(c.value, attribute);
  }
}

TEST(XmlParserTest, ReadsTheDeclaredEncodingElseWindows1252) {
  // The value column is in Windows-1252 whatever the input uses: the UTF-8 bytes C3 A9 E2 82 AC
  // come back as E9 80. A character without a place in that code page becomes one question mark,
  // even U+1F600, which takes two UTF-16 units.
  const struct {
    const char* what;
    std::string text;
    std::string value;
  } cases[] = {
      {"UTF-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><R><A>\xC3\xA9\xE2\x82\xAC</A></R>", "\xE9\x80"},
      {"windows-1252 declared", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><R><A>\xE9\x80\x9C</A></R>",
       "\xE9\x80\x9C"},
      {"ISO-8859-1 declared", "<?xml version='1.0' encoding='ISO-8859-1'?><R><A>\xE9</A></R>", "\xE9"},
      {"no declaration", "<R><A>\xE9\x80\x9C</A></R>", "\xE9\x80\x9C"},
      {"declaration without encoding", "<?xml version=\"1.0\"?><R><A>\xE9</A></R>", "\xE9"},
      {"UTF-8 byte order mark", "\xEF\xBB\xBF<R><A>\xC3\xA9</A></R>", "\xE9"},
      {"character references", "<R><A>&#xE9;&#x20AC;&#233;</A></R>", "\xE9\x80\xE9"},
      {"characters outside the code page",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><R><A>\xE4\xB8\x80|\xF0\x9F\x98\x80|\xC2\x81</A></R>", "?|?|?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    XmlParser parser;
    ASSERT_EQ(OK, parser.parse(c.text));
    EXPECT_EQ(c.value, valueOf(parser, "A"));
  }
}

TEST(XmlParserTest, RefusesTextsThatAreNotOneWellFormedDocument) {
  // The NUL case passes its length, 3 + 1 + 1 + 4 = 9, because a string built from the bare
  // literal would stop at the NUL and test a truncated text instead.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"blanks only", "  \r\n"},
      {"truncated", "<VELORA><RETOUR>x</RETOUR>"},
      {"cut inside a tag", "<VELORA><RET"},
      {"mismatched end tag", "<A></B>"},
      {"plain text", "hello"},
      {"two roots", "<A/><B/>"},
      {"declaration only", "<?xml version=\"1.0\"?>"},
      {"invalid UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><A>\xE9</A>"},
      {"unknown encoding", "<?xml version=\"1.0\" encoding=\"x-no-such\"?><A/>"},
      {"forbidden control character", "<A>\x01</A>"},
      {"NUL byte", std::string("<A>x\0</A>", 9)},
      {"reference to a forbidden character", "<A>&#x1;</A>"},
      {"undeclared entity", "<A>&nope;</A>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    XmlParser parser;
    EXPECT_EQ(ERROR_XML_PARSE, parser.parse(c.text));
    // The error code alone is not enough: callers may also rely on both pointers being null after
    // a refusal.
    EXPECT_EQ(nullptr, parser.getDocument());
    EXPECT_EQ(nullptr, parser.getRootElement());
  }
}

// Counts opens and reads of one file while alive.
class FileWatch {
 public:
  // The descriptor is non-blocking so that asking for events when there are none returns at once
  // instead of hanging the test.
  explicit FileWatch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK)) {
    if (fd_ >= 0) watch_ = inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS);
  }
  ~FileWatch() {
    // Closing the inotify descriptor also drops the watch that was added to it.
    if (fd_ >= 0) close(fd_);
  }
  bool active() const { return fd_ >= 0 && watch_ >= 0; }
  bool touched() const {
    char buffer[4096];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    // No pending event shows up as EAGAIN and counts as untouched. Other read errors count as
    // touched, so a broken watch fails the test rather than passing it unnoticed. Reading consumes
    // the events, so a second call reports only what came after the first.
    return n > 0 || (n < 0 && errno != EAGAIN);
  }

 private:
  int fd_;
  int watch_ = -1;
};

TEST(XmlParserTest, HostileDocumentsAreRefusedWithoutReadingFiles) {
  TempDir dir;
  const std::string secret = dir.file("secret.xml");
  // The file is written before a watch on it exists, so this access is not counted.
  TempDir::write(secret, "<S>secret</S>");
  const std::string uri = "file://" + secret;
  // Entity a holds 3 characters and each of the nine that follow repeats the one before it ten
  // times, so j would expand to 3 * 10^9 characters.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE R ["
      "<!ENTITY a \"lol\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
      "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
      "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
      "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
      "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">"
      "<!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">"
      "<!ENTITY j \"&i;&i;&i;&i;&i;&i;&i;&i;&i;&i;\">"
      "]><R>&j;</R>";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"external entity", "<?xml version=\"1.0\"?><!DOCTYPE R [<!ENTITY x SYSTEM \"" + uri + "\">]><R>&x;</R>"},
      {"external entity of the system", "<!DOCTYPE R [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><R>&x;</R>"},
      {"external DTD", "<!DOCTYPE R SYSTEM \"" + uri + "\"><R/>"},
      {"external parameter entity", "<!DOCTYPE R [<!ENTITY % p SYSTEM \"" + uri + "\"> %p;]><R/>"},
      {"billion laughs", laughs},
      {"internal entity in an attribute", "<!DOCTYPE R [<!ENTITY x \"v\">]><R a=\"&x;\"/>"},
      {"bare DOCTYPE", "<!DOCTYPE R><R/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FileWatch watch(secret);
    // Without a working watch the check at the end of the loop could pass with nothing having been
    // observed.
    ASSERT_TRUE(watch.active());
    XmlParser parser;
    EXPECT_EQ(ERROR_XML_PARSE, parser.parse(c.text));
    EXPECT_EQ(nullptr, parser.getDocument());
    EXPECT_FALSE(watch.touched());
  }
}

TEST(XmlParserTest, ParseFailureIsLoggedWithItsPosition) {
  TempDir dir;
  // The log is static state shared with other tests, hence the reset before and after. The
  // directory is set before init so that the log file lands in the temporary directory, and the
  // file is read before the closing reset.
  log::Log::resetForTesting();
  log::Log::setLogDir(dir.file("log/"));
  ASSERT_EQ(OK, log::Log::init());
  XmlParser parser;
  EXPECT_EQ(ERROR_XML_PARSE, parser.parse("<VELORA>\n<A></B>"));
  // The nine characters of "<!DOCTYPE" put the reported position at column 10.
  EXPECT_EQ(ERROR_XML_PARSE, parser.parse("<!DOCTYPE R><R/>"));
  const std::string logged = TempDir::read(dir.file("log/velora.log"));
  log::Log::resetForTesting();
  EXPECT_THAT(logged, HasSubstr("WARNING XmlParser::parse - Text is not a well-formed XML document: line 2, column"));
  EXPECT_THAT(logged, HasSubstr("WARNING XmlParser::parse - Text is not a well-formed XML document or holds a "
                                "DOCTYPE, which is refused: line 1, column 10"));
}

TEST(XmlParserTest, DoctypeIsRefusedWhereItStarts) {
  // 10 MB of entity text, expanded twenty times: refused at "<!DOCTYPE", nothing read after it.
  const std::string text =
      "<!DOCTYPE R [<!ENTITY a \"" + std::string(10000000, 'x') +
      "\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><R>&b;</R>";
  // At about 10 MB the text stays under the 16777216 byte bound, so the size check cannot be what
  // refuses it; the captured message confirms the reason.
  LogCapture log;
  XmlParser parser;
  EXPECT_EQ(ERROR_XML_PARSE, parser.parse(text));
  EXPECT_EQ(nullptr, parser.getDocument());
  EXPECT_TRUE(log.contains("holds a DOCTYPE, which is refused: line 1, column 10:")) << log.text();
}

TEST(XmlParserTest, ElementsWithMoreAttributesThanAnyFrameAreRefused) {
  // The start tag is left open so that the caller picks how to close it. The attributes are
  // numbered because a repeated name would make the text malformed and hide the check on their
  // number.
  const auto element = [](const std::string& name, std::size_t attributes) {
    std::string text = "<" + name;
    for (std::size_t i = 0; i < attributes; ++i) text += " a" + std::to_string(i) + "=\"v\"";
    return text;
  };
  // The texts follow the constant, but the expected messages spell out 64 and 65, so a change of
  // the cap must be made in the table too.
  const std::size_t cap = XmlParser::kMaxAttributesPerElement;
  const struct {
    const char* what;
    std::string text;
    long code;
    const char* logged;
  } cases[] = {
      {"root at the cap", element("R", cap) + "/>", OK, nullptr},
      {"root one above", element("R", cap + 1) + "/>", ERROR_XML_PARSE, "Element <R> has 65 attributes"},
      {"nested one above", "<R>" + element("E", cap) + "/>" + element("F", cap + 1) + "/></R>", ERROR_XML_PARSE,
       "Element <F> has 65 attributes, more than the 64 allowed"},
      {"200 000 on one element", element("R", 200000) + "/>", ERROR_XML_PARSE, "Element <R> has 200000 attributes"},
  };
  // In the nested case <E> sits at the cap and passes while its sibling <F> is refused with a
  // count of 65, not 129: attributes are counted per element.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    XmlParser parser;
    EXPECT_EQ(c.code, parser.parse(c.text));
    EXPECT_EQ(c.code == OK, parser.getDocument() != nullptr);
    if (c.logged != nullptr) {
      EXPECT_TRUE(log.contains(c.logged)) << log.text();
    }
  }
}

TEST(XmlParserTest, ElementsNestedDeeperThanAnyFrameAreRefused) {
  // depth elements <E> one inside the other, the innermost holding inner.
  const auto nested = [](std::size_t depth, const std::string& inner) {
    std::string text;
    // A level costs 7 bytes, 3 for the start tag and 4 for the end tag. The deepest case therefore
    // takes 14000000 bytes, still under the text size bound, and is refused for its depth.
    text.reserve(depth * 7 + inner.size());
    for (std::size_t i = 0; i < depth; ++i) text += "<E>";
    text += inner;
    for (std::size_t i = 0; i < depth; ++i) text += "</E>";
    return text;
  };
  const std::size_t cap = XmlParser::kMaxDepth;
  std::string wide = "<R>";
  // The root is one level, so cap - 1 elements inside it reach the bound exactly. A thousand such
  // branches pass only if the depth goes down again as elements close.
  for (int i = 0; i < 1000; ++i) wide += nested(cap - 1, "");
  wide += "</R>";
  const struct {
    const char* what;
    std::string text;
    long code;
  } cases[] = {
      {"at the bound", nested(cap, "x"), OK},
      {"empty element at the bound", nested(cap - 1, "<F/>"), OK},
      {"one above", nested(cap + 1, "x"), ERROR_XML_PARSE},
      {"empty element one above", nested(cap, "<F/>"), ERROR_XML_PARSE},
      {"many siblings at the bound", wide, OK},
      {"2 000 000 levels", nested(2000000, ""), ERROR_XML_PARSE},
  };
  // One parser serves the whole table, so a depth count left over from a refused text would make a
  // later accepted case fail.
  XmlParser parser;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    EXPECT_EQ(c.code, parser.parse(c.text));
    EXPECT_EQ(c.code == OK, parser.getDocument() != nullptr);
    if (c.code != OK) {
      EXPECT_TRUE(log.contains("is nested deeper than the 256 levels allowed")) << log.text();
    }
  }
  // A refusal leaves no open element behind for the next text.
  EXPECT_EQ(OK, parser.parse(nested(cap, "")));
}

TEST(XmlParserTest, TextsLongerThanTheBoundAreRefusedBeforeParsing) {
  const std::string open = "<R>";
  const std::string close = "</R>";
  // The two tags take 7 bytes, leaving 16777209 for the content, so the text is exactly as long as
  // allowed.
  std::string text = open + std::string(XmlParser::kMaxTextBytes - open.size() - close.size(), 'x') + close;
  XmlParser parser;
  EXPECT_EQ(OK, parser.parse(text));

  // One more character inside the element keeps the text well-formed, so its length is the only
  // ground for refusing it. The parser still holds the document parsed above, which the refusal
  // must drop.
  text.insert(open.size(), "x");
  LogCapture log;
  EXPECT_EQ(ERROR_XML_PARSE, parser.parse(text));
  EXPECT_EQ(nullptr, parser.getDocument());
  EXPECT_TRUE(log.contains("Text of 16777217 bytes refused: a document has at most 16777216 bytes")) << log.text();
}

TEST(XmlParserTest, DocumentNestedToTheBoundIsParsedAndSearched) {
  // The 255 outer elements and the <Z> inside them make 256 levels, the deepest document that
  // parse accepts.
  const int depth = static_cast<int>(XmlParser::kMaxDepth) - 1;
  std::string text;
  text.reserve(depth * 7 + 16);
  for (int i = 0; i < depth; ++i) text += "<a>";
  text += "<Z>v</Z>";
  for (int i = 0; i < depth; ++i) text += "</a>";
  XmlParser parser;
  ASSERT_EQ(OK, parser.parse(text));
  EXPECT_EQ("v", valueOf(parser, "Z"));
  std::vector<xercesc::DOMElement*> all;
  EXPECT_EQ(OK, XmlTools::getElementListByTagName(parser.getRootElement(), "a", all));
  // The search leaves out the element it starts from, so 254 of the 255 <a> elements are listed.
  EXPECT_EQ(static_cast<std::size_t>(depth - 1), all.size());
}

// The whole text of the root as UTF-16, characters outside the code page included.
XmlText::XmlString rootText(XmlParser& parser) {
  // Comparing through valueOf would turn such characters into question marks and hide a loss. The
  // text content joins text and CDATA and leaves comments out. The parser must hold a document, as
  // the root is used unchecked.
  const XMLCh* text = parser.getRootElement()->getTextContent();
  return text != nullptr ? XmlText::XmlString(text) : XmlText::XmlString();
}

TEST(XmlParserTest, CdataBeyondTheCodePageSurvivesWriteAndParse) {
  const std::string grin = "\xF0\x9F\x98\x80";  // U+1F600
  const std::string one = "\xE4\xB8\x80";       // U+4E00
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"inside", "<![CDATA[a" + grin + "b]]>"},
      {"at both ends", "<![CDATA[" + grin + "a" + grin + "]]>"},
      {"two in a row next to a BMP character", "<![CDATA[a" + grin + grin + one + "b]]>"},
      {"beside text and an attribute", "<A v=\"" + grin + "\">t" + grin + "<![CDATA[c" + grin + "]]></A>"},
      {"surrogate references as CDATA text", "<![CDATA[&#xD83D;&#xDE00;" + grin + "]]>"},
      {"surrogate references as a comment", "<!--&#xD83D;&#xDE00;--><![CDATA[" + grin + "]]>"},
  };
  // References are not expanded inside CDATA or comments, so the literal text "&#xD83D;&#xDE00;"
  // there is plain characters and must not be merged into U+1F600, although those two surrogates
  // do encode it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    XmlParser original;
    ASSERT_EQ(OK, original.parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?><R>" + c.content + "</R>"));
    std::string written;
    ASSERT_EQ(OK, original.write(written));
    // CDATA cannot hold a character reference, so the character has to appear outside the section,
    // as one reference to the full code point and not as two surrogates.
    EXPECT_THAT(written, HasSubstr("&#x1F600;"));
    XmlParser reread;
    ASSERT_EQ(OK, reread.parse(written)) << written;
    EXPECT_TRUE(rootText(original) == rootText(reread)) << written;
  }
}

TEST(XmlParserTest, EachInitOrParseReplacesTheDocument) {
  XmlParser parser;
  ASSERT_EQ(OK, parser.parse("<FIRST><A>1</A></FIRST>"));
  ASSERT_EQ(OK, parser.parse("<SECOND><A>2</A></SECOND>"));
  std::string name;
  ASSERT_EQ(OK, XmlTools::getElementName(parser.getRootElement(), name));
  EXPECT_EQ("SECOND", name);
  EXPECT_EQ("2", valueOf(parser, "A"));

  ASSERT_EQ(OK, parser.init("ORDERS"));
  std::string out;
  ASSERT_EQ(OK, parser.write(out));
  EXPECT_EQ(kDeclaration + "<ORDERS/>", out);

  // A failed parse leaves nothing behind, not the earlier document.
  EXPECT_EQ(ERROR_XML_PARSE, parser.parse("<broken"));
  EXPECT_EQ(nullptr, parser.getDocument());
  EXPECT_EQ(ERROR_XML_WRITE, parser.write(out));
}

TEST(XmlParserTest, InitRefusesNamesThatAreNotXmlNames) {
  const std::string names[] = {"", "1abc", "a b", "<A>", "a\x01", "a&b"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    XmlParser parser;
    // A valid document comes first, so the null pointer below shows that a refused init also drops
    // what the parser held.
    ASSERT_EQ(OK, parser.init("VELORA"));
    EXPECT_EQ(ERROR_XML_INITIALIZE, parser.init(name));
    EXPECT_EQ(nullptr, parser.getDocument());
  }
}

TEST(XmlParserTest, WriteFailsWithoutDocumentOrWhenNamesLeaveTheCodePage) {
  XmlParser parser;
  // The preset text shows that a failed write empties its output rather than leaving it alone.
  std::string out = "stale";
  EXPECT_EQ(ERROR_XML_WRITE, parser.write(out));
  EXPECT_EQ("", out);

  // An element name only UTF-8 can carry cannot be written as Windows-1252.
  ASSERT_EQ(OK, parser.parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?><R><\xE4\xB8\x80/></R>"));
  out = "stale";
  EXPECT_EQ(ERROR_XML_WRITE, parser.write(out));
  EXPECT_EQ("", out);

  // Nor an attribute name: written as a character reference, it would make the text unreadable.
  ASSERT_EQ(OK, parser.parse("<?xml version=\"1.0\" encoding=\"windows-1251\"?><R><E \xF8\xF8=\"v\"/></R>"));
  out = "stale";
  EXPECT_EQ(ERROR_XML_WRITE, parser.write(out));
  EXPECT_EQ("", out);

  // A name the code page holds is written as it stands.
  ASSERT_EQ(OK, parser.parse("<?xml version=\"1.0\" encoding=\"windows-1252\"?><R><\xE9l \xE9=\"v\"/></R>"));
  ASSERT_EQ(OK, parser.write(out));
  XmlParser again;
  EXPECT_EQ(OK, again.parse(out)) << out;
}

}  // namespace
}  // namespace tools
}  // namespace VLR
