/*
 * Gives a test a started basket that talks to a scripted server, and takes apart the frames the
 * basket sends. The constructor puts the workstation description, the user signature and both
 * server answers in place before it calls configure, which loads the entries, initialises the
 * basket and marks the start-up as complete. A frame body goes through readFrame into a Frame, and
 * signaturesHold then recomputes the digests from that Frame alone, without going back to the XML.
 */
#include "support/BasketStandIn.h"

#include <filesystem>

#include "api/VLR_Types.h"
#include "basket/Basket.h"
#include "framework/StartUp.h"
#include "platform/Checksum.h"
#include "platform/UserSign.h"
#include "platform/XmlParser.h"
#include "platform/XmlTools.h"

namespace VLR {
namespace testing {

namespace {

// Used both as the configured server name and as the directory in record, so the two must stay the
// same text.
const char* const kServer = "corvex.test";

// The three texts are inserted as they are, so they must already be valid XML content.
std::string verdict(const std::string& code, const std::string& level, const std::string& comment) {
  return "<RETOUR><CODE valeur=\"" + code + "\"><COMMENT>" + comment + "</COMMENT><LEVEL>" + level +
         "</LEVEL></CODE><DATE>2024-05-02</DATE></RETOUR>";
}

}  // namespace

BasketStandIn::BasketStandIn() {
  TempDir::write(toolFile(),
                 "<OUTIL code=\"01\"><NUM_SERIE>SN1</NUM_SERIE><VERSION majeure=\"4\" mineure=\"2\"/></OUTIL>");
  std::filesystem::create_directories(home_.file("info"));
  tools::UserSign::setUserSignature("user1", "secret");
  server_.answer("S02Action.do", answer("000000", "I", "accepted"));
  server_.answer("S05Action.do", versionAnswer("000000", "I"));
  configure({});
}

void BasketStandIn::configure(const ConfigEntries& extra) {
  ConfigEntries entries = extra;
  // With {"com::server::timeout", "5"} in extra, the list holds "5" ahead of the "1" added here.
  entries.insert(entries.end(), {{"com::server::name", kServer},
                                 {"com::server::url", server_.baseUrl()},
                                 {"com::server::timeout", "1"},
                                 {"tool::directory", toolFile()},
                                 {"pdv::activated", "NO"}});
  // The entries are in place before the basket starts; a further call repeats the whole sequence
  // on the same home and server.
  home_.loadConfig(entries);
  Basket::init();
  // The parts the operations need are started by hand, in place of VLR::init.
  StartUp::complete();
}

std::string BasketStandIn::root() const { return home_.file("basket/"); }

std::string BasketStandIn::record(const std::string& name) const { return root() + kServer + "/" + name; }

std::string BasketStandIn::toolFile() const { return home_.file("outil.xml"); }

std::string BasketStandIn::answer(const std::string& code, const std::string& level, const std::string& comment) {
  return "<?xml version=\"1.0\" encoding=\"windows-1252\"?><VELORA>" + verdict(code, level, comment) + "</VELORA>";
}

std::string BasketStandIn::versionAnswer(const std::string& code, const std::string& level) {
  return "<VELORA>" + verdict(code, level, "versions") +
         "<VERSION majeure=\"5\" mineure=\"0.0\"/><HYBRID>N</HYBRID></VELORA>";
}

BasketStandIn::Frame BasketStandIn::readFrame(const std::string& body) {
  Frame frame;
  tools::XmlParser parser;
  // A body that does not parse, or has no "PANIER" under its root, gives an empty Frame and no
  // error.
  if (parser.parse(body) != OK) return frame;
  DOMElement* basket = nullptr;
  if (tools::XmlTools::getChildElementByTagName(parser.getRootElement(), "PANIER", basket) != OK) return frame;
  for (DOMElement* child = basket->getFirstElementChild(); child != nullptr; child = child->getNextElementSibling()) {
    std::string name;
    tools::XmlTools::getElementName(child, name);
    frame.order.push_back(name);
    std::string value;
    // An absent attribute leaves no entry, so the map itself tells absent from empty.
    if (tools::XmlTools::getAttribute(child, "nb", value) == OK) frame.nb[name] = value;
    if (tools::XmlTools::getAttribute(child, "signature", value) == OK) frame.signatures[name] = value;
    if (name == "USER") {
      DOMElement* id = nullptr;
      tools::XmlTools::getChildElementByTagName(child, "ID", id);
      tools::XmlTools::getElementValue(id, frame.user);
    }
    // Makes an entry even for a child without "O" items, which signaturesHold relies on when it
    // calls at(). Children of the same name add to one list, whereas nb and signatures keep the
    // last value read.
    std::vector<std::string>& lines = frame.lines[name];
    for (DOMElement* item = child->getFirstElementChild(); item != nullptr; item = item->getNextElementSibling()) {
      tools::XmlTools::getElementName(item, value);
      if (value == "O") {
        tools::XmlTools::getElementValue(item, value);
        lines.push_back(value);
      } else if (value == "ERROR") {
        DOMElement* code = nullptr;
        tools::XmlTools::getChildElementByTagName(item, "RETURN_CODE", code);
        tools::XmlTools::getElementValue(code, value);
        frame.snapshots.push_back(value);
        for (DOMElement* part = item->getFirstElementChild(); part != nullptr; part = part->getNextElementSibling()) {
          // The filename is taken before the name is tested, so a "SERVICE_STATS" part that has
          // one is listed too.
          if (tools::XmlTools::getAttribute(part, "filename", value) == OK) frame.snapshotFiles.push_back(value);
          tools::XmlTools::getElementName(part, value);
          if (value != "SERVICE_STATS") continue;
          for (DOMElement* record = part->getFirstElementChild(); record != nullptr;
               record = record->getNextElementSibling()) {
            tools::XmlTools::getElementValue(record, value);
            frame.statistics.push_back(value);
          }
        }
      }
    }
  }
  return frame;
}

// Lines "a" and "b" are digested as "<O>a</O><O>b</O>". A frame without signatures also gives
// true, so the answer alone does not show that anything was signed.
bool BasketStandIn::signaturesHold(const Frame& frame) {
  for (const auto& signature : frame.signatures) {
    std::string text;
    for (const std::string& line : frame.lines.at(signature.first)) text += "<O>" + line + "</O>";
    std::string digest;
    tools::MD5::getStringSignature(text, digest);
    if (digest != signature.second) return false;
  }
  return true;
}

}  // namespace testing
}  // namespace VLR
