// The upgrade base and the telecoding data.
#include "model/Telecoding.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "api/VLR_Types.h"
#include "platform/Checksum.h"
#include "platform/XmlParser.h"
#include "support/LogCapture.h"

namespace VLR {
namespace {

using testing::LogCapture;
using tools::XmlParser;

std::string md5(const std::string& text) {
  std::string hex;
  tools::MD5::getStringSignature(text, hex);
  return hex;
}

long importInto(Telecoding& telecoding, const std::string& xml) {
  XmlParser parser;
  EXPECT_EQ(parser.parse(xml), OK) << xml;
  return telecoding.importFromXml(parser.getRootElement());
}

std::string element(const std::string& data, const std::string& dote, const std::string& signature) {
  return "<TELECODAGE>" + data + dote + signature + "</TELECODAGE>";
}

const std::string kData = "<DATA nb_mnemo=\"3\">M1=0;M2=1;M3=2</DATA>";
const std::string kDote = "<DOTE version_maj=\"7\">DOTE42</DOTE>";

TEST(Telecoding, ImportsItsItemsInAnyOrderAndChecksTheDigest) {
  LogCapture log;
  Telecoding telecoding;
  const std::string signature = "<SIGNATURE>" + md5("M1=0;M2=1;M3=2") + "</SIGNATURE>";
  EXPECT_EQ(importInto(telecoding, "<TELECODAGE>" + signature + kDote + kData + "</TELECODAGE>"), OK);
  EXPECT_EQ(telecoding.getData(), "M1=0;M2=1;M3=2");
  EXPECT_EQ(telecoding.getMnemonicNumber(), 3u);
  EXPECT_EQ(telecoding.getDoteReference(), "DOTE42");
  EXPECT_EQ(telecoding.getDoteVersion(), "7");
  EXPECT_EQ(telecoding.getSignature(), md5("M1=0;M2=1;M3=2"));
  EXPECT_TRUE(log.contains("INFORMATION Telecoding::verifySignature - Signature validated successfully: <" +
                           md5("M1=0;M2=1;M3=2") + ">"));
  EXPECT_TRUE(log.contains("DEBUG Telecoding::importFromXml - Object imported successfully"));
}

TEST(Telecoding, EveryItemIsRequiredAndADigestMustMatchExactly) {
  std::string upper = md5("M1=0;M2=1;M3=2");
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string good = "<SIGNATURE>" + md5("M1=0;M2=1;M3=2") + "</SIGNATURE>";
  const struct {
    const char* label;
    std::string xml;
    long code;
    const char* data;  // what the import has set by the time it stops
    unsigned long mnemonics;
    const char* dote;
    std::string message;
  } cases[] = {
      {"no DATA", element("", kDote, good), FAILED, "", 0, "",
       "ERROR Telecoding::importFromXml - Failed to retrieve DATA node"},
      {"empty DATA", element("<DATA nb_mnemo=\"3\"/>", kDote, good), FAILED, "", 0, "",
       "Failed to retrieve DATA node value"},
      {"no nb_mnemo", element("<DATA>X</DATA>", kDote, good), FAILED, "X", 0, "",
       "Failed to retrieve nb_mnemo attribute from DATA node"},
      {"letters as nb_mnemo", element("<DATA nb_mnemo=\"abc\">X</DATA>", kDote, good), FAILED, "X", 0, "",
       "Failed to convert Mnemonic Number: abc"},
      {"empty nb_mnemo", element("<DATA nb_mnemo=\"\">X</DATA>", kDote, good), FAILED, "X", 0, "",
       "Failed to convert Mnemonic Number: "},
      {"no DOTE", element(kData, "", good), FAILED, "M1=0;M2=1;M3=2", 3, "", "Failed to retrieve DOTE node"},
      {"empty DOTE", element(kData, "<DOTE version_maj=\"7\"/>", good), FAILED, "M1=0;M2=1;M3=2", 3, "",
       "Failed to retrieve DOTE node value"},
      {"no version_maj", element(kData, "<DOTE>D</DOTE>", good), FAILED, "M1=0;M2=1;M3=2", 3, "D",
       "Failed to retrieve version_maj attribute from DOTE node"},
      {"no SIGNATURE", element(kData, kDote, ""), FAILED, "M1=0;M2=1;M3=2", 3, "DOTE42",
       "Failed to retrieve <SIGNATURE> node"},
      {"empty SIGNATURE", element(kData, kDote, "<SIGNATURE/>"), FAILED, "M1=0;M2=1;M3=2", 3, "DOTE42",
       "Failed to retrieve <SIGNATURE> node value"},
      {"digest in upper case", element(kData, kDote, "<SIGNATURE>" + upper + "</SIGNATURE>"), NOT_CERTIFIED,
       "M1=0;M2=1;M3=2", 3, "DOTE42",
       "ERROR Telecoding::verifySignature - Error validating signature: CORVEX <" + upper + "> | VELORA <" +
           md5("M1=0;M2=1;M3=2") + ">"},
      {"digest of other data", element(kData, kDote, "<SIGNATURE>" + md5("other") + "</SIGNATURE>"), NOT_CERTIFIED,
       "M1=0;M2=1;M3=2", 3, "DOTE42", "Error validating signature: CORVEX <" + md5("other")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    LogCapture log;
    Telecoding telecoding;
    EXPECT_EQ(importInto(telecoding, c.xml), c.code);
    EXPECT_EQ(telecoding.getData(), c.data);
    EXPECT_EQ(telecoding.getMnemonicNumber(), c.mnemonics);
    EXPECT_EQ(telecoding.getDoteReference(), c.dote);
    EXPECT_TRUE(log.contains(c.message)) << log.text();
    EXPECT_FALSE(log.contains("Object imported successfully"));
  }
}

TEST(Telecoding, IsNeverExported) {
  XmlParser parser;
  ASSERT_EQ(parser.init("ECU"), OK);
  DOMDocument* doc = parser.getDocument();
  DOMElement* elem = nullptr;
  Telecoding telecoding;
  EXPECT_EQ(telecoding.exportToXml(elem, doc), NOT_RELEVENT);
  EXPECT_EQ(elem, nullptr);
  std::string text;
  ASSERT_EQ(parser.write(text), OK);
  EXPECT_NE(text.find("<ECU/>"), std::string::npos) << text;
}

TEST(Telecoding, DumpAndCopyCarryEveryField) {
  Telecoding fresh;
  EXPECT_EQ(fresh.dump(),
            "\r\nTelecoding\r\n-------------- \r\nData: \r\nSignature: \r\nDOTE Reference: \r\nDOTE Version: "
            "\r\nMnemonic Number: 0\r\nLocal File Name: ");

  Telecoding read;
  ASSERT_EQ(importInto(read, element(kData, kDote, "<SIGNATURE>" + md5("M1=0;M2=1;M3=2") + "</SIGNATURE>")), OK);
  read.setLocalFileName("tele.txt");
  const Telecoding copy(read);
  EXPECT_EQ(copy.dump(), read.dump());
  EXPECT_EQ(copy.getSignature(), md5("M1=0;M2=1;M3=2"));
  EXPECT_EQ(copy.getLocalFileName(), "tele.txt");
  EXPECT_NE(copy.dump().find("\r\nMnemonic Number: 3\r\nLocal File Name: tele.txt"), std::string::npos);
}

TEST(Telecoding, LocalDataWithoutDigestIsNotCertified) {
  Telecoding local;
  local.setData("M1=0");
  local.setMnemonicNumber(1);
  EXPECT_EQ(local.verifySignature(), NOT_CERTIFIED);
}

}  // namespace
}  // namespace VLR
