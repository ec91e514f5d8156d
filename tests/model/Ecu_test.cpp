// ECU and Partner ECU records: values, the "ECU" element both ways, copies and their upgrades.
#include "model/Ecu.h"

#include <gtest/gtest.h>

#include <string>

#include "api/VLR_Types.h"
#include "cache/File.h"
#include "framework/InternalAccess.h"
#include "model/Download.h"
#include "model/EcuPartner.h"
#include "model/Telecoding.h"
#include "platform/Checksum.h"
#include "platform/XmlParser.h"
#include "platform/XmlTools.h"
#include "support/LogCapture.h"

namespace VLR {
namespace {

using testing::LogCapture;
using tools::XmlParser;
using tools::XmlTools;

// Exports the record under a root element and answers the document without its declaration.
std::string exported(BusinessContainer& record, long expected = OK) {
  XmlParser parser;
  EXPECT_EQ(parser.init("ROOT"), OK);
  DOMDocument* doc = parser.getDocument();
  DOMElement* root = parser.getRootElement();
  DOMElement* elem = nullptr;
  EXPECT_EQ(InternalAccess::exportToXml(record, elem, doc), expected);
  if (elem != nullptr) {
    EXPECT_EQ(XmlTools::appendChild(elem, root), OK);
  }
  std::string text;
  EXPECT_EQ(parser.write(text), OK);
  return text.substr(text.find("?>") + 2);
}

long importInto(BusinessContainer& record, const std::string& xml) {
  XmlParser parser;
  EXPECT_EQ(parser.parse(xml), OK) << xml;
  return InternalAccess::importFromXml(record, parser.getRootElement());
}

std::string md5(const std::string& text) {
  std::string hex;
  tools::MD5::getStringSignature(text, hex);
  return hex;
}

std::string telecodingElement(const std::string& data, const std::string& signature) {
  return "<TELECODAGE><DATA nb_mnemo=\"1\">" + data + "</DATA><DOTE version_maj=\"2\">D1</DOTE><SIGNATURE>" +
         signature + "</SIGNATURE></TELECODAGE>";
}

Download* downloadWith(const std::string& name, long type) {
  auto* download = new Download();
  File file("id-" + name);
  file.setName(name);
  file.setType(type);
  EXPECT_EQ(download->addFile(type, file), OK);
  return download;
}

TEST(Ecu, ConstructorsSetStateFlagAndValues) {
  const Ecu bare("IEA1");
  EXPECT_EQ(bare.getState(), NOT_INITIALIZED);
  EXPECT_EQ(bare.getIsPrimary(), YES);
  EXPECT_EQ(bare.getIeaCode(), "IEA1");
  EXPECT_EQ(bare.getUpgrade(), nullptr);

  const Ecu byPart(NO, "IEA2", "PN2");
  EXPECT_EQ(byPart.getState(), INITIALIZED);
  EXPECT_EQ(byPart.getIsPrimary(), NO);
  EXPECT_EQ(byPart.getPartNumber(), "PN2");
  EXPECT_EQ(byPart.getHardRef(), "");

  const Ecu bySoftware(YES, "IEA3", "H3", "S3", "F3");
  EXPECT_EQ(bySoftware.getState(), INITIALIZED);
  EXPECT_EQ(bySoftware.getHardRef(), "H3");
  EXPECT_EQ(bySoftware.getSoftRef(), "S3");
  EXPECT_EQ(bySoftware.getFsave(), "F3");
  EXPECT_EQ(bySoftware.getPartNumber(), "");

  const EcuPartner partner("IEA4");
  EXPECT_EQ(partner.getState(), NOT_INITIALIZED);
  EXPECT_EQ(partner.getIsPrimary(), YES);
  EXPECT_EQ(partner.getIsoCode(), "");
}

TEST(Ecu, ExportsItsElementWithTheFsaveInPieces) {
  const struct {
    const char* fsave;
    const char* element;
  } cases[] = {
      {"0123456789AB", "<FSAVE a=\"45\" e=\"89AB\" f=\"01\" s=\"23\" v=\"67\"/>"},
      {"012", "<FSAVE f=\"01\" s=\"2\"/>"},
      {"0123456789ABCD", "<FSAVE a=\"45\" e=\"89ABCD\" f=\"01\" s=\"23\" v=\"67\"/>"},
      {"01234567", "<FSAVE a=\"45\" f=\"01\" s=\"23\" v=\"67\"/>"},
      {"", "<FSAVE/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fsave);
    Ecu ecu(NO, "IEA", "HARD", "SOFT", c.fsave);
    ecu.setPartNumber("PN");
    ecu.setCalRef("never exported");
    ecu.setSoftRefType("never exported either");
    const std::string xml = exported(ecu);
    EXPECT_EQ(xml, std::string("<ROOT><ECU primaire=\"0\"><IEA>IEA</IEA><HARD>HARD</HARD><SOFT>SOFT</SOFT>") +
                       c.element + "<PART_NUMBER>PN</PART_NUMBER></ECU></ROOT>");
    Ecu read;
    ASSERT_EQ(importInto(read, xml.substr(6, xml.size() - 13)), OK);
    EXPECT_EQ(read.getFsave(), c.fsave);
    EXPECT_EQ(read.getIsPrimary(), NO);
  }
}

TEST(Ecu, ExportsADownloadAsItsLastChildAndNeverATelecoding) {
  Ecu withDownload(YES, "IEA", "P");
  withDownload.setUpgrade(downloadWith("a.bin", BIN_FILE));
  const std::string xml = exported(withDownload);
  EXPECT_NE(xml.find("<ECU primaire=\"1\">"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<PART_NUMBER>P</PART_NUMBER><DOWNLOAD>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("</DOWNLOAD></ECU>"), std::string::npos) << xml;

  Ecu withTelecoding(YES, "IEA", "P");
  withTelecoding.setUpgrade(new Telecoding());
  EXPECT_EQ(exported(withTelecoding),
            "<ROOT><ECU primaire=\"1\"><IEA>IEA</IEA><HARD/><SOFT/><FSAVE/><PART_NUMBER>P</PART_NUMBER></ECU></ROOT>");
}

TEST(Ecu, ImportReadsWhatIsThereAndLeavesTheRest) {
  LogCapture log;
  Ecu ecu(YES, "OLD-IEA", "OLD-HARD", "OLD-SOFT", "OLDFSAVE");
  ecu.setPartNumber("OLD-PN");
  EXPECT_EQ(importInto(ecu, "<ECU primaire=\"x\"><IEA>NEW-IEA</IEA><SOFT/><FSAVE f=\"01\" e=\"89\"/></ECU>"), OK);
  EXPECT_EQ(ecu.getIsPrimary(), YES);
  EXPECT_EQ(ecu.getIeaCode(), "NEW-IEA");
  EXPECT_EQ(ecu.getHardRef(), "OLD-HARD");
  EXPECT_EQ(ecu.getSoftRef(), "OLD-SOFT");
  EXPECT_EQ(ecu.getFsave(), "0189");
  EXPECT_EQ(ecu.getPartNumber(), "OLD-PN");
  EXPECT_EQ(ecu.getState(), INITIALIZED);
  for (const char* line :
       {"WARNING Ecu::importFromXml - Failed to retrieve HARD node",
        "INFORMATION Ecu::importFromXml - Empty node: SOFT", "INFORMATION Ecu::importFromXml - Empty attribute: s",
        "INFORMATION Ecu::importFromXml - Empty attribute: a", "INFORMATION Ecu::importFromXml - Empty attribute: v",
        "WARNING Ecu::importFromXml - Failed to retrieve PART_NUMBER node",
        "WARNING Ecu::importFromXml - Failed to retrieve TELECODAGE or DOWNLOAD node"}) {
    EXPECT_TRUE(log.contains(line)) << line;
  }
  EXPECT_FALSE(log.contains("primaire attribut"));

  EXPECT_EQ(importInto(ecu, "<ECU primaire=\"0\"/>"), OK);
  EXPECT_EQ(ecu.getIsPrimary(), NO);
  EXPECT_EQ(ecu.getFsave(), "0189");
  EXPECT_TRUE(log.contains("WARNING Ecu::importFromXml - Failed to retrieve FSAVE node"));
  EXPECT_EQ(importInto(ecu, "<ECU><FSAVE/></ECU>"), OK);
  EXPECT_EQ(ecu.getFsave(), "");
  EXPECT_EQ(ecu.getIsPrimary(), NO);
  EXPECT_TRUE(log.contains("WARNING Ecu::importFromXml - Failed to get primaire attribut of ECU node"));
}

TEST(Ecu, ImportedUpgradeReplacesTheOldOneAndAFailedOneIsNotKept) {
  LogCapture log;
  const std::string good = telecodingElement("T", md5("T"));
  Ecu ecu;
  ecu.setUpgrade(downloadWith("old.bin", BIN_FILE));

  // Both kinds: the telecoding wins, and the download held before is freed.
  EXPECT_EQ(importInto(ecu, "<ECU><DOWNLOAD><URI>u</URI></DOWNLOAD>" + good + "</ECU>"), OK);
  auto* telecoding = dynamic_cast<Telecoding*>(ecu.getUpgrade());
  ASSERT_NE(telecoding, nullptr);
  EXPECT_EQ(telecoding->getData(), "T");
  EXPECT_TRUE(log.contains("INFORMATION Ecu::importFromXml - Upgrade type is: Telecoding"));

  // An element without upgrade keeps the one held.
  EXPECT_EQ(importInto(ecu, "<ECU/>"), OK);
  EXPECT_EQ(ecu.getUpgrade(), telecoding);

  const struct {
    const char* label;
    std::string upgrade;
    long code;
  } failures[] = {
      {"wrong digest", telecodingElement("T", md5("other")), NOT_CERTIFIED},
      {"no digest", "<TELECODAGE><DATA nb_mnemo=\"1\">T</DATA><DOTE version_maj=\"2\">D</DOTE></TELECODAGE>", FAILED},
      {"file without name", "<DOWNLOAD><URI>u</URI><FILE><ID>x</ID><TYPE>BIN</TYPE></FILE></DOWNLOAD>", FAILED},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.label);
    Ecu target;
    target.setUpgrade(downloadWith("old.bin", BIN_FILE));
    EXPECT_EQ(importInto(target, "<ECU><IEA>I</IEA>" + c.upgrade + "</ECU>"), c.code);
    EXPECT_EQ(target.getUpgrade(), nullptr);
    EXPECT_EQ(target.getIeaCode(), "I");
    EXPECT_TRUE(log.contains("ERROR Ecu::importFromXml - Error importing Upgrade: " + idefName(c.code)));
  }

  EXPECT_EQ(importInto(ecu, "<ECU><DOWNLOAD><URI>srv/a.zip</URI></DOWNLOAD></ECU>"), OK);
  auto* download = dynamic_cast<Download*>(ecu.getUpgrade());
  ASSERT_NE(download, nullptr);
  EXPECT_EQ(download->getServerUri(), "srv/a.zip");
  EXPECT_TRUE(log.contains("INFORMATION Ecu::importFromXml - Upgrade type is: Download"));
}

TEST(Ecu, CopiesOwnTheirUpgrade) {
  Ecu source(YES, "IEA", "H", "S", "F");
  source.setCalRef("CAL");
  source.setSoftRefType("T");
  source.setUpgrade(downloadWith("a.bin", BIN_FILE));

  auto* copy = new Ecu(source);
  EXPECT_EQ(copy->dump(), source.dump());
  EXPECT_EQ(copy->getCalRef(), "CAL");
  EXPECT_EQ(copy->getSoftRefType(), "T");
  ASSERT_NE(copy->getUpgrade(), nullptr);
  EXPECT_NE(copy->getUpgrade(), source.getUpgrade());
  File* file = nullptr;
  ASSERT_EQ(dynamic_cast<Download*>(copy->getUpgrade())->getFileByType(BIN_FILE, file), OK);
  EXPECT_EQ(file->getName(), "a.bin");
  delete copy;  // the source's download outlives the copy
  EXPECT_NE(source.dump().find("a.bin"), std::string::npos);

  // Assignment frees the target's old upgrade and gives it its own copy; a source without
  // upgrade leaves none.
  Ecu target("T");
  target.setUpgrade(new Telecoding());
  target = source;
  EXPECT_EQ(target.getState(), INITIALIZED);
  ASSERT_NE(dynamic_cast<Download*>(target.getUpgrade()), nullptr);
  EXPECT_NE(target.getUpgrade(), source.getUpgrade());
  target = Ecu("none");
  EXPECT_EQ(target.getUpgrade(), nullptr);
  EXPECT_EQ(target.getState(), NOT_INITIALIZED);

  Ecu& self = source;
  Upgrade* held = source.getUpgrade();
  source = self;
  EXPECT_EQ(source.getUpgrade(), held);
  source.setUpgrade(held);  // the same upgrade again is not freed
  EXPECT_EQ(source.getUpgrade(), held);
  source.setUpgrade(nullptr);
  EXPECT_EQ(source.getUpgrade(), nullptr);
}

// A telecoding that counts how often one was freed.
int telecodingsFreed = 0;
class CountedTelecoding : public Telecoding {
 public:
  ~CountedTelecoding() override { ++telecodingsFreed; }
};

TEST(Ecu, EachUpgradeIsFreedOnceByTheEcuThatHoldsIt) {
  telecodingsFreed = 0;
  {
    Ecu ecu;
    ecu.setUpgrade(new CountedTelecoding());
    ecu.setUpgrade(new CountedTelecoding());
    EXPECT_EQ(telecodingsFreed, 1);  // replaced
    ASSERT_EQ(importInto(ecu, "<ECU>" + telecodingElement("T", md5("T")) + "</ECU>"), OK);
    EXPECT_EQ(telecodingsFreed, 2);  // replaced by an import
    ecu.setUpgrade(new CountedTelecoding());
    ecu = Ecu(ecu);                  // a copy holds a copy, not the counted one
    EXPECT_EQ(telecodingsFreed, 3);  // replaced by an assignment
    Ecu other;
    other.setUpgrade(new CountedTelecoding());
  }
  EXPECT_EQ(telecodingsFreed, 4);  // the last one with its ECU
}

TEST(Ecu, DumpShowsTheUpgrade) {
  Ecu ecu(NO, "IEA", "H", "S", "F");
  ecu.setPartNumber("PN");
  const std::string base = "\r\nState: 4\n\r\nPrimary: 12\r\nIEA: IEA\r\nHARD: H\r\nSOFT: S\r\nFSAVE: F\r\nPN: PN";
  EXPECT_EQ(ecu.dump(), base);
  auto* telecoding = new Telecoding();
  ecu.setUpgrade(telecoding);
  EXPECT_EQ(ecu.dump(), base + "\r\nUpgrade\r\n-------------- " + telecoding->dump() + "\n");
}

TEST(EcuPartner, ElementCarriesVersionsIsoCodeAndRegulation) {
  EcuPartner partner("IEA");
  partner.setHardRef("H");
  partner.setHardVersion("HV");
  partner.setSoftRef("S");
  partner.setSoftVersion("SV");
  partner.setIsoCode("ISO");
  partner.setRegulationRef("REG");
  partner.setFsave("0123");
  partner.setUpgrade(downloadWith("p.prm", PRM_FILE));
  const std::string xml = exported(partner);
  const std::string head =
      "<ROOT><ECU primaire=\"1\"><IEA>IEA</IEA><HARD version=\"HV\">H</HARD><SOFT version=\"SV\">S</SOFT>"
      "<FSAVE f=\"01\" s=\"23\"/><PART_NUMBER/><DOWNLOAD>";
  EXPECT_EQ(xml.substr(0, head.size()), head);
  EXPECT_NE(xml.find("</DOWNLOAD><ISO_CODE>ISO</ISO_CODE><REGULATION_REFERENCE>REG</REGULATION_REFERENCE></ECU>"),
            std::string::npos)
      << xml;

  EcuPartner read("CALLER");
  read.setRegulationRef("KEPT");
  ASSERT_EQ(importInto(read, xml.substr(6, xml.find("<ISO_CODE>") - 6) + "<ISO_CODE>ISO</ISO_CODE></ECU>"), OK);
  EXPECT_EQ(read.getIeaCode(), "IEA");
  EXPECT_EQ(read.getHardVersion(), "HV");
  EXPECT_EQ(read.getSoftVersion(), "SV");
  EXPECT_EQ(read.getIsoCode(), "ISO");
  EXPECT_EQ(read.getRegulationRef(), "KEPT");
  EXPECT_NE(dynamic_cast<Download*>(read.getUpgrade()), nullptr);
}

TEST(EcuPartner, ImportLogsMissingItemsAndStopsOnAFailedUpgrade) {
  LogCapture log;
  EcuPartner partner;
  partner.setHardVersion("HV");
  EXPECT_EQ(importInto(partner, "<ECU><HARD>H</HARD><ISO_CODE/></ECU>"), OK);
  EXPECT_EQ(partner.getHardVersion(), "HV");
  for (const char* line : {"WARNING EcuPartner::importFromXml - Failed to get 'version' attribut of <HARD> node",
                           "WARNING EcuPartner::importFromXml - Failed to retrieve <SOFT> node",
                           "INFORMATION EcuPartner::importFromXml - Empty node: ISO_CODE",
                           "WARNING EcuPartner::importFromXml - Failed to retrieve <REGULATION_REFERENCE> node"}) {
    EXPECT_TRUE(log.contains(line)) << line;
  }
  EXPECT_EQ(importInto(partner, "<ECU>" + telecodingElement("T", "bad") + "<ISO_CODE>ISO</ISO_CODE></ECU>"),
            NOT_CERTIFIED);
  EXPECT_EQ(partner.getIsoCode(), "");
  EXPECT_EQ(partner.getUpgrade(), nullptr);
  EXPECT_TRUE(log.contains("ERROR EcuPartner::importFromXml - Error importing generic ECU: NOT_CERTIFIED"));
}

TEST(EcuPartner, CopiesAndDump) {
  EcuPartner source("IEA");
  source.setIsoCode("ISO");
  source.setHardVersion("HV");
  source.setSoftVersion("SV");
  source.setRegulationRef("REG");
  source.setUpgrade(new Telecoding());
  EXPECT_EQ(source.dump(),
            "\r\nState: 5\n" + source.Ecu::dump() +
                "\n\r\nISO code: ISO\r\nHARD Version: HV\r\nSOFT Version: SV\r\nRegulation Reference: REG");

  EcuPartner copy(source);
  EXPECT_EQ(copy.dump(), source.dump());
  EXPECT_NE(copy.getUpgrade(), source.getUpgrade());
  EcuPartner assigned;
  assigned.setUpgrade(downloadWith("x.bin", BIN_FILE));
  assigned = source;
  EXPECT_EQ(assigned.getSoftVersion(), "SV");
  EXPECT_NE(dynamic_cast<Telecoding*>(assigned.getUpgrade()), nullptr);
}

}  // namespace
}  // namespace VLR
