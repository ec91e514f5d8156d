#include "ReferenceServer.h"

#include <httplib.h>
#include <strings.h>

#include <algorithm>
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
const char* const kNotStored = "REF005";

// Text as XML character data or an attribute value: the markup characters as references, and
// the bytes that XML 1.0 or the frame's encoding cannot carry as "?".
std::string xml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"') {
      out += "&quot;";
    } else if (c == '\'') {
      out += "&apos;";
    } else if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x81 || byte == 0x8D || byte == 0x8F ||
               byte == 0x90 || byte == 0x9D) {
      out += '?';
    } else {
      out += c;
    }
  }
  return out;
}

std::string verdict(const std::string& code, const std::string& level, const std::string& comment) {
  return "<RETOUR><CODE valeur=\"" + xml(code) + "\"><COMMENT>" + xml(comment) + "</COMMENT><LEVEL>" + xml(level) +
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
  return "<JETON><ID_OPERATION>" + xml(operationId) + "</ID_OPERATION><ID_UNITAIRE>" + xml(unitaryId) +
         "</ID_UNITAIRE></JETON>";
}

// The final ECU as the server answers it, with its upgrade.
std::string finalEcu(const Catalogue::Ecu& ecu) {
  std::string text = "<ECU primaire=\"1\"><IEA>" + xml(ecu.iea) + "</IEA><HARD>" + xml(ecu.hard) + "</HARD><SOFT>" +
                     xml(ecu.soft) + "</SOFT><FSAVE>" + xml(ecu.fsave) + "</FSAVE><PART_NUMBER>" + xml(ecu.partNumber) +
                     "</PART_NUMBER>";
  if (ecu.hasTelecoding) {
    const Catalogue::Telecoding& t = ecu.telecoding;
    text += "<TELECODAGE><DATA nb_mnemo=\"" + xml(t.mnemonics) + "\">" + xml(t.data) + "</DATA><DOTE version_maj=\"" +
            xml(t.doteVersion) + "\">" + xml(t.dote) + "</DOTE><SIGNATURE>" + md5(t.data) + "</SIGNATURE></TELECODAGE>";
  } else if (ecu.hasDownload) {
    const Catalogue::Download& d = ecu.download;
    text += "<DOWNLOAD><URI>" + xml(d.uri) + "</URI><FORMAT>ZIP</FORMAT><SIGNATURE>" + d.digest + "</SIGNATURE>";
    for (const Catalogue::File& file : d.files) {
      text += "<FILE><ID>" + xml(file.id) + "</ID><NAME>" + xml(file.name) + "</NAME><TYPE>" + xml(file.type) +
              "</TYPE><SIGNATURE>" + file.digest + "</SIGNATURE><VALID_KEY signature=\"" + md5(file.validKey) + "\">" +
              xml(file.validKey) + "</VALID_KEY><URI>" + xml(d.uri + "/" + file.name) + "</URI><CHECKSUM>" +
              file.checksum + "</CHECKSUM><TAILLE>" + std::to_string(file.content.size()) + "</TAILLE></FILE>";
    }
    text += "</DOWNLOAD>";
  }
  return text + "</ECU>";
}

std::string plainName(const std::string& text) {
  std::string name;
  for (char c : text) name += std::isalnum(static_cast<unsigned char>(c)) || c == '_' ? c : '_';
  return name;
}

// " CODE" for each snapshot ("ERROR" element) of the frame's "FAILED_CONNECTED".
std::string snapshotCodes(DOMElement* failedConnected) {
  std::string codes;
  for (DOMElement* error = failedConnected->getFirstElementChild(); error != nullptr;
       error = error->getNextElementSibling()) {
    std::string name;
    XmlTools::getElementName(error, name);
    if (name == "ERROR") codes += " " + textOf(error, "RETURN_CODE");
  }
  return codes;
}

std::string serviceOf(const httplib::Request& in) {
  return in.path.compare(0, 1, "/") == 0 ? in.path.substr(1) : in.path;
}

// The header's only value; false when it comes more than once.
bool singleHeader(const httplib::Request& in, const char* name, std::string& value) {
  value = in.get_header_value(name);
  return in.get_header_value_count(name) <= 1;
}

bool allDigits(const std::string& text) {
  return !text.empty() && text.size() < 19 &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Why the request is refused before its body is read (with the HTTP status), or false.
bool refusedByHeaders(const httplib::Request& in, int& status, std::string& why) {
  std::string length;
  std::string encoding;
  std::string transfer;
  if (in.method != "POST") {
    status = 405;
    why = "only POST is served";
  } else if (!singleHeader(in, "Content-Length", length) || (!length.empty() && !allDigits(length))) {
    status = 400;
    why = "bad Content-Length";
  } else if (!length.empty() && std::stoull(length) > ReferenceServer::kMaxBodyBytes) {
    status = 413;
    why = "body of " + length + " bytes, beyond " + std::to_string(ReferenceServer::kMaxBodyBytes);
  } else if (!singleHeader(in, "Content-Encoding", encoding) ||
             (!encoding.empty() && encoding != "identity" && encoding != "gzip" && encoding != "deflate")) {
    // What zlib decodes is read through the same bound as a plain body; nothing else is taken.
    status = 415;
    why = "body encoding <" + encoding + "> refused";
  } else if (!singleHeader(in, "Transfer-Encoding", transfer) ||
             (!transfer.empty() && strcasecmp(transfer.c_str(), "chunked") != 0)) {
    status = 400;
    why = "transfer encoding <" + transfer + "> refused";
  } else {
    return false;
  }
  return true;
}

}  // namespace

// The bytes of one request's body counted against what all connections may hold at once; given
// back when the request is done. Each connection keeps its own thread, so without this bound many
// clients that each send a large body slowly would hold the server's memory between them.
class ReferenceServer::BodyBudget {
 public:
  explicit BodyBudget(ReferenceServer& server) : server_(server) {}
  ~BodyBudget() { server_.bodiesHeld_ -= taken_; }
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // False, with all this body took given back at once, when the bytes do not fit: a refused body
  // never holds the room that the others need.
  bool take(std::size_t bytes) {
    std::size_t held = server_.bodiesHeld_.load();
    do {
      if (bytes > server_.bodiesLimit_ - std::min(held, server_.bodiesLimit_)) {
        server_.bodiesHeld_ -= taken_;
        taken_ = 0;
        return false;
      }
    } while (!server_.bodiesHeld_.compare_exchange_weak(held, held + bytes));
    taken_ += bytes;
    return true;
  }

 private:
  ReferenceServer& server_;
  std::size_t taken_ = 0;
};

ReferenceServer::ReferenceServer(const Catalogue& catalogue, ReceivedStore& store, std::ostream& watch,
                                 const ConnectionServer::Limits& limits)
    : catalogue_(catalogue),
      store_(store),
      watch_(watch),
      http_(new ConnectionServer(limits)),
      bodiesLimit_(limits.bodies) {
  http_->set_payload_max_length(kMaxBodyBytes);
  http_->set_pre_routing_handler([this](const httplib::Request& in, httplib::Response& out) {
    int status = 0;
    std::string why;
    if (!refusedByHeaders(in, status, why)) return httplib::Server::HandlerResponse::Unhandled;
    refuse(in, status, why, out);
    return httplib::Server::HandlerResponse::Handled;
  });
  http_->Post(".*", [this](const httplib::Request& in, httplib::Response& out, const httplib::ContentReader& reader) {
    std::string body;
    BodyBudget budget(*this);
    if (!readBody(in, reader, body, budget, out)) return;
    const Answer answer = handle(serviceOf(in), body);
    out.status = answer.status;
    out.set_content(answer.body, answer.contentType.c_str());
  });
}

ReferenceServer::~ReferenceServer() = default;

int ReferenceServer::bind(int port, std::string& why) { return http_->bindLoopback(port, why); }

bool ReferenceServer::listen() { return http_->serve(); }

bool ReferenceServer::readBody(const httplib::Request& in, const httplib::ContentReader& reader, std::string& body,
                               BodyBudget& budget, httplib::Response& out) {
  // A request without a length or chunks has no body (cpp-httplib would wait for the client to
  // close).
  if (!in.has_header("Content-Length") && !in.has_header("Transfer-Encoding")) return true;
  bool beyond = false;
  bool busy = false;
  const bool whole = reader([&](const char* data, std::size_t size) {
    beyond = size > kMaxBodyBytes - body.size();
    busy = !beyond && !budget.take(size);
    if (!beyond && !busy) body.append(data, size);
    return !beyond && !busy;
  });
  if (whole) return true;
  if (beyond) {
    refuse(in, 413, "body beyond " + std::to_string(kMaxBodyBytes) + " bytes once decoded", out);
  } else if (busy) {
    refuse(in, 503, "the bodies of other requests hold " + std::to_string(bodiesLimit_) + " bytes: try again", out);
  } else {
    refuse(in, 400, "body not received whole", out);
  }
  return false;
}

void ReferenceServer::refuse(const httplib::Request& in, int status, const std::string& why, httplib::Response& out) {
  report(0, serviceOf(in), std::to_string(status) + " " + why);
  out.status = status;
  out.set_content(why, "text/plain");
}

void ReferenceServer::report(int number, const std::string& service, const std::string& verdict) {
  const std::string line = store_.journal(number, service, verdict);
  std::lock_guard<std::mutex> lock(watchMutex_);
  watch_ << line << std::endl;
}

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
  report(number, service, outcome);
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
  answer.body = frame("<PDV><PASS><ID_PDV>" + xml(id) + "</ID_PDV><VERSION majeure=\"1\" mineure=\"0\"/></PASS></PDV>" +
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
  // Every answer names the next service: the download's, or the acknowledgement that ends a
  // telecoding.
  if (ecu->hasDownload) {
    content += "<NEXT_ACTION>S04Action.do</NEXT_ACTION>";
    outcome += " download " + ecu->download.uri;
  } else {
    content += "<NEXT_ACTION>S01Action.do</NEXT_ACTION>";
  }
  // Until the workshop has taken its management orders once, each download announces them.
  const bool announce = ecu->hasDownload && !ordersAnnounced_;
  content += announce ? "<ORDERS>YES</ORDERS>" : "<ORDERS>NO</ORDERS>";
  if (announce) outcome += " orders announced";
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
  // Elements of one name, or of names that make one file, add up.
  std::map<std::string, std::vector<std::string>> records;
  std::size_t total = 0;
  std::string snapshots;
  for (DOMElement* child = panier->getFirstElementChild(); child != nullptr; child = child->getNextElementSibling()) {
    std::string name;
    XmlTools::getElementName(child, name);
    if (name == "FAILED_CONNECTED") snapshots += snapshotCodes(child);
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
      std::vector<std::string>& kept = records[plainName(name)];
      kept.insert(kept.end(), lines.begin(), lines.end());
    }
  }
  // The workstation deletes what an accepted frame carried: accept only what is stored.
  std::string summary;
  for (const auto& entry : records) {
    if (!store_.keepRecords(entry.first, entry.second)) {
      outcome = std::string(kNotStored) + " E records of <" + entry.first + "> not stored" +
                (summary.empty() ? "" : " (stored:" + summary + ")");
      answer.body = frame(verdict(kNotStored, "E", "records of " + entry.first + " not stored"));
      return answer;
    }
    summary += " " + entry.first + "=" + std::to_string(entry.second.size());
  }
  if (!snapshots.empty()) summary += " snapshots:" + snapshots;
  outcome = std::string(kAccepted) + " accepted " + std::to_string(total) + " record(s)" + summary;
  answer.body = frame(verdict(kAccepted, "I", "accepted " + std::to_string(total) + " record(s)"));
  return answer;
}

}  // namespace reference
}  // namespace VLR
