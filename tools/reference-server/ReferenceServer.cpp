#include "ReferenceServer.h"

#include <httplib.h>

#include <cctype>
#include <vector>

#include "api/VLR_Types.h"
#include "framework/XmlTypes.h"
#include "platform/Checksum.h"
#include "platform/XmlParser.h"
#include "platform/XmlTools.h"

namespace VLR {
namespace reference {

const char* const ReferenceServer::kRepairService = "S00Action.do";

namespace {

using tools::XmlTools;

// Verdicts of this server. "000000" is the system's own acceptance; the refusals are this
// server's codes, of level "E".
const char* const kAccepted = "000000";
const char* const kUnknownVehicle = "REF001";
const char* const kUnknownEcu = "REF002";
const char* const kBadSignature = "REF003";
const char* const kUnknownOperation = "REF004";

std::string verdict(const std::string& code, const std::string& level, const std::string& comment) {
  return "<RETOUR><CODE valeur=\"" + code + "\"><COMMENT>" + comment + "</COMMENT><LEVEL>" + level +
         "</LEVEL></CODE><DATE>2027-01-01</DATE></RETOUR>";
}

std::string frame(const std::string& content) {
  return "<?xml version=\"1.0\" encoding=\"windows-1252\"?><VELORA>" + content + "</VELORA>";
}

std::string md5(const std::string& text) {
  std::string hex;
  tools::MD5::getStringSignature(text, hex);
  return hex;
}

// The text of the first element of that name below root; "" when absent or empty.
std::string textOf(DOMElement* root, const std::string& name) {
  DOMElement* found = nullptr;
  std::string text;
  if (XmlTools::getElementByTagName(root, name, found) == OK) XmlTools::getElementValue(found, text);
  return text;
}

std::string attributeOf(DOMElement* elem, const std::string& name) {
  std::string value;
  XmlTools::getAttribute(elem, name, value);
  return value;
}

// The request's primary ECU (attribute "primaire" of "1"), or null.
DOMElement* primaryEcu(DOMElement* root) {
  std::vector<DOMElement*> ecus;
  XmlTools::getElementListByTagName(root, "ECU", ecus);
  for (DOMElement* ecu : ecus) {
    if (attributeOf(ecu, "primaire") == "1") return ecu;
  }
  return nullptr;
}

std::string token(const std::string& operationId, const std::string& unitaryId) {
  return "<JETON><ID_OPERATION>" + operationId + "</ID_OPERATION><ID_UNITAIRE>" + unitaryId + "</ID_UNITAIRE></JETON>";
}

// The final ECU as the server answers it, with its upgrade.
std::string finalEcu(const Catalogue::Ecu& ecu) {
  std::string xml = "<ECU primaire=\"1\"><IEA>" + ecu.iea + "</IEA><HARD>" + ecu.hard + "</HARD><SOFT>" + ecu.soft +
                    "</SOFT><FSAVE>" + ecu.fsave + "</FSAVE>";
  if (ecu.hasTelecoding) {
    const Catalogue::Telecoding& t = ecu.telecoding;
    xml += "<TELECODAGE><DATA nb_mnemo=\"" + t.mnemonics + "\">" + t.data + "</DATA><DOTE version_maj=\"" +
           t.doteVersion + "\">" + t.dote + "</DOTE><SIGNATURE>" + md5(t.data) + "</SIGNATURE></TELECODAGE>";
  } else if (ecu.hasDownload) {
    const Catalogue::Download& d = ecu.download;
    xml += "<DOWNLOAD><URI>" + d.uri + "</URI><FORMAT>ZIP</FORMAT><SIGNATURE>" + d.digest + "</SIGNATURE>";
    for (const Catalogue::File& file : d.files) {
      xml += "<FILE><ID>" + file.id + "</ID><NAME>" + file.name + "</NAME><TYPE>" + file.type + "</TYPE><SIGNATURE>" +
             file.digest + "</SIGNATURE><VALID_KEY signature=\"" + md5(file.validKey) + "\">" + file.validKey +
             "</VALID_KEY><URI>" + d.uri + "/" + file.name + "</URI></FILE>";
    }
    xml += "</DOWNLOAD>";
  }
  return xml + "</ECU>";
}

std::string plainName(const std::string& text) {
  std::string name;
  for (char c : text) name += std::isalnum(static_cast<unsigned char>(c)) || c == '_' ? c : '_';
  return name;
}

}  // namespace

ReferenceServer::ReferenceServer(const Catalogue& catalogue, ReceivedStore& store)
    : catalogue_(catalogue), store_(store), http_(new httplib::Server()) {
  // One request at a time, as the library makes them; a connection serves one request so that
  // stopping never waits on an idle one.
  http_->new_task_queue = [] { return new httplib::ThreadPool(1); };
  http_->set_keep_alive_max_count(1);
  http_->Post(".*", [this](const httplib::Request& in, httplib::Response& out) {
    const std::string service = in.path.compare(0, 1, "/") == 0 ? in.path.substr(1) : in.path;
    const Answer answer = handle(service, in.body);
    out.status = answer.status;
    out.set_content(answer.body, answer.contentType.c_str());
  });
}

ReferenceServer::~ReferenceServer() = default;

int ReferenceServer::bind(int port) {
  if (port == 0) return http_->bind_to_any_port("127.0.0.1");
  return http_->bind_to_port("127.0.0.1", port) ? port : -1;
}

bool ReferenceServer::listen() { return http_->listen_after_bind(); }

void ReferenceServer::stop() { http_->stop(); }

ReferenceServer::Answer ReferenceServer::handle(const std::string& service, const std::string& body) {
  const int number = store_.keepFrame(service, body);
  std::string outcome;
  Answer answer;
  std::lock_guard<std::mutex> lock(mutex_);
  if (service == "S03Action.do") {
    answer = dealerSite(body, outcome);
  } else if (service == "S05Action.do") {
    answer = versions(body, outcome);
  } else if (service == kRepairService) {
    answer = repair(body, outcome);
  } else if (service == "S01Action.do") {
    answer = acknowledgement(body, outcome);
  } else if (service == "S04Action.do" || service == "S04BDDAction.do") {
    answer = download(body, outcome);
  } else if (service == "S06Action.do") {
    answer = orders(body, outcome);
  } else if (service == "S02Action.do") {
    answer = basket(body, outcome);
  } else {
    answer.status = 404;
    answer.body = "unknown service";
    answer.contentType = "text/plain";
    outcome = "404 unknown service";
  }
  store_.journal(number, service, outcome);
  return answer;
}

namespace {

// A request that is not well-formed XML: the server refuses it at the HTTP level.
ReferenceServer::Answer malformed(std::string& outcome) {
  outcome = "400 not well-formed XML";
  ReferenceServer::Answer answer;
  answer.status = 400;
  answer.body = "not well-formed XML";
  answer.contentType = "text/plain";
  return answer;
}

}  // namespace

ReferenceServer::Answer ReferenceServer::dealerSite(const std::string& body, std::string& outcome) {
  tools::XmlParser parser;
  if (parser.parse(body) != OK) return malformed(outcome);
  std::string id = textOf(parser.getRootElement(), "ID_PDV");
  if (id.empty()) {
    DOMElement* pdv = nullptr;
    if (XmlTools::getElementByTagName(parser.getRootElement(), "PDV", pdv) == OK) id = attributeOf(pdv, "id");
  }
  if (id.empty()) id = "PDV-0001";
  outcome = std::string(kAccepted) + " site " + id + " validated";
  Answer answer;
  answer.body = frame("<PDV><PASS><ID_PDV>" + id + "</ID_PDV><VERSION majeure=\"1\" mineure=\"0\"/></PASS></PDV>" +
                      verdict(kAccepted, "I", "dealer site validated"));
  return answer;
}

ReferenceServer::Answer ReferenceServer::versions(const std::string& body, std::string& outcome) {
  tools::XmlParser parser;
  if (parser.parse(body) != OK) return malformed(outcome);
  outcome = std::string(kAccepted) + " library versions approved";
  Answer answer;
  answer.body = frame(verdict(kAccepted, "I", "versions approved") +
                      "<VERSION majeure=\"5\" mineure=\"0.0\"/><HYBRID>N</HYBRID>");
  return answer;
}

ReferenceServer::Answer ReferenceServer::repair(const std::string& body, std::string& outcome) {
  tools::XmlParser parser;
  if (parser.parse(body) != OK) return malformed(outcome);
  DOMElement* root = parser.getRootElement();
  const std::string vin = textOf(root, "VIN");
  DOMElement* primary = primaryEcu(root);
  const std::string iea = primary == nullptr ? "" : textOf(primary, "IEA");
  Answer answer;
  const Catalogue::Vehicle* vehicle = catalogue_.vehicle(vin);
  const Catalogue::Ecu* ecu = vehicle == nullptr ? nullptr : Catalogue::ecu(*vehicle, iea);
  if (ecu == nullptr) {
    const bool noVehicle = vehicle == nullptr;
    const std::string code = noVehicle ? kUnknownVehicle : kUnknownEcu;
    const std::string comment = noVehicle ? "unknown vehicle <" + vin + ">" : "unknown ECU <" + iea + ">";
    outcome = code + " E " + comment;
    answer.body = frame(verdict(code, "E", comment));
    return answer;
  }
  const std::string operationId = "OP" + std::to_string(++operations_);
  openOperations_[operationId] = vin;
  std::string content = token(operationId, "U1") + "<VEHICULE><VIN>" + vin + "</VIN><ECUS nb_ecu=\"1\">" +
                        finalEcu(*ecu) + "</ECUS></VEHICULE>" + verdict(kAccepted, "I", "repair accepted");
  outcome = std::string(kAccepted) + " " + operationId + " " + vin + " ECU " + iea;
  if (ecu->hasDownload) {
    content += "<NEXT_ACTION>S04Action.do</NEXT_ACTION>";
    outcome += " download " + ecu->download.uri;
    // Until the workshop has taken its management orders once, each repair announces them.
    if (!ordersAnnounced_) {
      content += "<ORDERS>YES</ORDERS>";
      outcome += " orders announced";
    }
  }
  if (ecu->hasTelecoding) outcome += " telecoding " + ecu->telecoding.dote;
  answer.body = frame(content);
  return answer;
}

bool ReferenceServer::knownOperation(const std::string& operationId) { return openOperations_.count(operationId) != 0; }

ReferenceServer::Answer ReferenceServer::acknowledgement(const std::string& body, std::string& outcome) {
  tools::XmlParser parser;
  if (parser.parse(body) != OK) return malformed(outcome);
  DOMElement* root = parser.getRootElement();
  const std::string operationId = textOf(root, "ID_OPERATION");
  const std::string code = textOf(root, "CODE_RETOUR");
  outcome = (knownOperation(operationId) ? "acknowledged " : std::string(kUnknownOperation) + " unknown operation ") +
            "<" + operationId + "> code " + code;
  Answer answer;
  answer.body = frame("");
  return answer;
}

ReferenceServer::Answer ReferenceServer::download(const std::string& body, std::string& outcome) {
  tools::XmlParser parser;
  if (parser.parse(body) != OK) return malformed(outcome);
  DOMElement* root = parser.getRootElement();
  const std::string operationId = textOf(root, "ID_OPERATION");
  Answer answer;
  if (!knownOperation(operationId)) {
    outcome = std::string(kUnknownOperation) + " E unknown operation <" + operationId + ">";
    answer.body = frame(verdict(kUnknownOperation, "E", "unknown operation"));
    return answer;
  }
  const Catalogue::Vehicle* vehicle = catalogue_.vehicle(openOperations_[operationId]);
  DOMElement* primary = primaryEcu(root);
  const Catalogue::Ecu* ecu =
      vehicle == nullptr || primary == nullptr ? nullptr : Catalogue::ecu(*vehicle, textOf(primary, "IEA"));
  if (ecu == nullptr || !ecu->hasDownload) {
    outcome = std::string(kUnknownEcu) + " E no download for this ECU";
    answer.body = frame(verdict(kUnknownEcu, "E", "no download for this ECU"));
    return answer;
  }
  // Files the workstation already holds in its cache are marked "CACHED"; when it holds them
  // all, there is nothing to send.
  std::vector<DOMElement*> files;
  XmlTools::getElementListByTagName(root, "FILE", files);
  std::size_t cached = 0;
  for (DOMElement* file : files) {
    if (textOf(file, "CACHED") == "YES") ++cached;
  }
  answer.contentType = "application/zip";
  if (!files.empty() && cached == files.size()) {
    outcome = "all " + std::to_string(cached) + " file(s) cached on the workstation: nothing sent";
    return answer;
  }
  answer.body = ecu->download.archive;
  outcome = "sent " + ecu->download.uri + " (" + std::to_string(answer.body.size()) + " bytes, MD5 " +
            ecu->download.digest + ")";
  return answer;
}

ReferenceServer::Answer ReferenceServer::orders(const std::string& body, std::string& outcome) {
  tools::XmlParser parser;
  if (parser.parse(body) != OK) return malformed(outcome);
  const std::string operationId = textOf(parser.getRootElement(), "ID_OPERATION");
  Answer answer;
  if (!knownOperation(operationId)) {
    outcome = std::string(kUnknownOperation) + " unknown operation <" + operationId + ">: no orders";
    answer.status = 404;
    answer.contentType = "text/plain";
    return answer;
  }
  ordersAnnounced_ = true;
  outcome = "orders for <" + operationId + ">: ACTIVATION";
  answer.body = "<?xml version=\"1.0\" encoding=\"windows-1252\"?><ORDERS version=\"1\">" + token(operationId, "U1") +
                "<CACHE><ORDER id=\"1\">ACTIVATION</ORDER></CACHE></ORDERS>";
  return answer;
}

ReferenceServer::Answer ReferenceServer::basket(const std::string& body, std::string& outcome) {
  tools::XmlParser parser;
  if (parser.parse(body) != OK) return malformed(outcome);
  DOMElement* panier = nullptr;
  Answer answer;
  if (XmlTools::getChildElementByTagName(parser.getRootElement(), "PANIER", panier) != OK) {
    outcome = "400 no PANIER";
    answer.status = 400;
    answer.body = "no PANIER";
    answer.contentType = "text/plain";
    return answer;
  }
  // Every signed record file must carry the MD5 of its lines, each written as "<O>" line "</O>".
  std::map<std::string, std::vector<std::string>> records;
  std::size_t total = 0;
  for (DOMElement* child = panier->getFirstElementChild(); child != nullptr; child = child->getNextElementSibling()) {
    std::string name;
    XmlTools::getElementName(child, name);
    std::vector<std::string> lines;
    std::string signed_;
    for (DOMElement* item = child->getFirstElementChild(); item != nullptr; item = item->getNextElementSibling()) {
      std::string itemName;
      XmlTools::getElementName(item, itemName);
      if (itemName != "O") continue;
      std::string line;
      XmlTools::getElementValue(item, line);
      signed_ += "<O>" + line + "</O>";
      lines.push_back(line);
    }
    std::string signature;
    if (XmlTools::getAttribute(child, "signature", signature) == OK && md5(signed_) != signature) {
      outcome = std::string(kBadSignature) + " E signature of <" + name + "> does not match its lines";
      answer.body = frame(verdict(kBadSignature, "E", "signature of " + name + " does not match"));
      return answer;
    }
    if (!lines.empty()) {
      total += lines.size();
      records[plainName(name)] = lines;
    }
  }
  std::string summary;
  for (const auto& entry : records) {
    store_.keepRecords(entry.first, entry.second);
    summary += " " + entry.first + "=" + std::to_string(entry.second.size());
  }
  outcome = std::string(kAccepted) + " accepted " + std::to_string(total) + " record(s)" + summary;
  answer.body = frame(verdict(kAccepted, "I", "accepted " + std::to_string(total) + " record(s)"));
  return answer;
}

}  // namespace reference
}  // namespace VLR
