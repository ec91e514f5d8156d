/*
 * Gives the fuzz targets a private library home, XML round-trip helpers and file utilities that
 * share one way of reporting, which is to print and abort. The home path is process-wide state:
 * setUpHome fills it, and everything that builds a path from home() relies on that having
 * happened. Exports run inside a throwaway document and leave only text behind, while imports
 * parse text and pass one element to a callback. Directory listings come out as sorted text, so
 * callers compare them with plain equality.
 */
#include "FuzzSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "api/VLR_Types.h"
#include "framework/InternalAccess.h"
#include "platform/Checksum.h"
#include "platform/Config.h"
#include "platform/Log.h"
#include "platform/XmlParser.h"
#include "platform/XmlTools.h"

namespace VLR {
namespace fuzz {

namespace fs = std::filesystem;
using tools::XmlParser;
using tools::XmlTools;

namespace {

// Being a local static, the text is constructed on first use, whatever the initialisation order of
// other files.
std::string& homeText() {
  static std::string text;
  return text;
}

// Enough for values inside double quotes, so ">" and "'" pass unchanged: a"b<c becomes
// a&quot;b&lt;c.
std::string xmlEscape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Runs at exit. The test for an empty path keeps removeAll from being called before a home was
// made.
void removeHome() {
  if (!homeText().empty()) removeAll(homeText());
}

}  // namespace

void setUpHome(const ConfigEntries& entries) {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. The X's are a template that mkdtemp overwrites in place,
  // hence the writable pattern.data(); afterwards pattern holds the real directory name.
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/velora-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) fail("cannot create the temporary home", pattern);
  homeText() = pattern + "/";
  // Registered after the static text was constructed, so the handler runs before that text is
  // destroyed and can still read the path.
  std::atexit(removeHome);

  std::string xml = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<VELORA_CONFIG>\n";
  // The caller's entries follow the server name, so two entries give three PARAM lines.
  ConfigEntries all = {{"com::server::name", "srv"}};
  all.insert(all.end(), entries.begin(), entries.end());
  for (const auto& entry : all) {
    xml += "  <PARAM key=\"" + xmlEscape(entry.first) + "\" value=\"" + xmlEscape(entry.second) + "\"/>\n";
  }
  xml += "</VELORA_CONFIG>\n";
  writeFile(homeText() + "config/velora_config.xml", xml);

  // The file is already written at this point, and the home is set before the load that looks for
  // it there. The log comes last, with its directory, size and level set before it starts.
  config::Config::setVeloraHome(homeText());
  config::Config::init();
  if (config::Config::loadConfigFile() != OK) fail("the harness configuration does not load", xml);
  log::Log::setLogDir(homeText() + "log/");
  log::Log::setMaxLogSize(256 * 1024);
  log::Log::setTraceLevel(WARNING);
  if (log::Log::init() != OK) fail("the log does not start", homeText());
}

const std::string& home() { return homeText(); }

void fail(const std::string& what, const std::string& detail) {
  std::fprintf(stderr, "\n*** invariant broken: %s\n%s\n", what.c_str(), detail.c_str());
  // abort does not promise to flush streams, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

// xml is emptied first, so a failed export never shows the text of an earlier one.
bool exportWith(const std::function<long(DOMElement*&, DOMDocument*&)>& exporter, std::string& xml) {
  xml.clear();
  XmlParser parser;
  if (parser.init("ROOT") != OK) fail("a document cannot be made");
  DOMDocument* doc = parser.getDocument();
  DOMElement* root = parser.getRootElement();
  DOMElement* elem = nullptr;
  // An exporter that answers OK without making an element counts as failed, which also keeps a
  // null element away from appendChild.
  if (exporter(elem, doc) != OK || elem == nullptr) return false;
  if (XmlTools::appendChild(elem, root) != OK) return false;
  return parser.write(xml) == OK;
}

// Goes through InternalAccess because record classes such as Token keep their XML methods
// protected; the Upgrade overload calls its own directly.
bool exportRecord(BusinessContainer& record, std::string& xml) {
  return exportWith([&record](DOMElement*& e, DOMDocument*& d) { return InternalAccess::exportToXml(record, e, d); },
                    xml);
}

bool exportRecord(Upgrade& upgrade, std::string& xml) {
  return exportWith([&upgrade](DOMElement*& e, DOMDocument*& d) { return upgrade.exportToXml(e, d); }, xml);
}

long importRecord(BusinessContainer& record, const DOMElement* elem) {
  return InternalAccess::importFromXml(record, elem);
}

long importRecord(Upgrade& upgrade, const DOMElement* elem) { return upgrade.importFromXml(elem); }

// When this answers false, the importer was not called and rc keeps the caller's value. The
// element comes from the local parser, so an importer should copy what it needs.
bool importElement(const std::string& xml, const std::string& tag,
                   const std::function<long(const DOMElement*)>& importer, long& rc) {
  XmlParser parser;
  if (parser.parse(xml) != OK) return false;
  DOMElement* elem = parser.getRootElement();
  std::string name;
  XmlTools::getElementName(elem, name);
  // The search runs only when the root has another name; on success it replaces elem, which until
  // then is the root.
  if (name != tag && XmlTools::getElementByTagName(parser.getRootElement(), tag, elem) != OK) return false;
  rc = importer(elem);
  return true;
}

// A text that does not parse, or cannot be written again, comes back unchanged. Without any
// VALID_KEY the text is still parsed and written anew.
std::string withValidKeyDigests(const std::string& exported) {
  XmlParser parser;
  if (parser.parse(exported) != OK) return exported;
  DOMDocument* doc = parser.getDocument();
  std::vector<DOMElement*> keys;
  XmlTools::getElementListByTagName(parser.getRootElement(), "VALID_KEY", keys);
  for (DOMElement* key : keys) {
    std::string text;
    std::string digest;
    XmlTools::getElementValue(key, text);
    tools::MD5::getStringSignature(text, digest);
    XmlTools::addAttribute("signature", digest, key, doc);
  }
  std::string out;
  return parser.write(out) == OK ? out : exported;
}

void writeFile(const std::string& path, const std::string& content) {
  // The error is not examined here: if the directory is missing, opening the file fails and the
  // stream test below reports it.
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) fail("cannot write", path);
}

std::string readFile(const std::string& path) {
  // Reading a directory through a stream throws: it reads as empty.
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::string();
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A missing path is no error, and a failed removal is not reported. A link is removed without
// touching its target.
void removeAll(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

std::vector<std::string> snapshot(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // Tells a missing directory from an existing one without following a link.
  if (!fs::exists(fs::symlink_status(dir, ec))) return out;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    const std::string relative = p.lexically_relative(dir).generic_string();
    const fs::file_status status = fs::symlink_status(p, ec);
    // The link test comes first and the status does not follow links, so a link is recorded as
    // such and its target's content stays out of the listing. A file "sub/a" holding "xyz" gives
    // "sub/" and "sub/a = xyz".
    if (fs::is_symlink(status)) {
      out.push_back(relative + " -> link");
    } else if (fs::is_directory(status)) {
      out.push_back(relative + "/");
    } else if (fs::is_regular_file(status)) {
      out.push_back(relative + " = " + readFile(p.string()));
    } else {
      out.push_back(relative + " (special)");
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string codeName(long code) {
  std::ostringstream text;
  text << code << " (" << idefName(code) << ")";
  return text.str();
}

long okCode() { return OK; }

// An empty list accepts no code.
bool isOneOf(long code, const std::vector<long>& codes) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace fuzz
}  // namespace VLR
