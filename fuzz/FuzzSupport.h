#ifndef VELORA_FUZZ_FUZZSUPPORT_H
#define VELORA_FUZZ_FUZZSUPPORT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/BusinessContainer.h"
#include "model/Upgrade.h"

namespace VLR {
namespace fuzz {

std::string codeName(long code);
// OK, without the codes' header in every harness's templates.
long okCode();
bool isOneOf(long code, const std::vector<long>& codes);

using ConfigEntries = std::vector<std::pair<std::string, std::string>>;

// Makes a library home in a fresh temporary directory, writes its configuration with entries
// (the server name comes first) and loads it, and starts the log there at WARNING with a small
// rotation size, so that fuzzed texts go through the log without filling the disk. Called once,
// from LLVMFuzzerInitialize; the directory is removed at exit.
void setUpHome(const ConfigEntries& entries = {});
// The home, ending with "/".
const std::string& home();

// Reports a broken invariant with the texts that show it and aborts, so that libFuzzer keeps
// the input.
[[noreturn]] void fail(const std::string& what, const std::string& detail = "");

// An element made by exporter under a root "ROOT", serialised (without checking it). false
// when the export or the serialisation failed.
bool exportWith(const std::function<long(DOMElement*&, DOMDocument*&)>& exporter, std::string& xml);
// The same for a business record and for an upgrade.
bool exportRecord(BusinessContainer& record, std::string& xml);
bool exportRecord(Upgrade& upgrade, std::string& xml);
long importRecord(BusinessContainer& record, const DOMElement* elem);
long importRecord(Upgrade& upgrade, const DOMElement* elem);

// Parses xml, takes the first element named tag (the root included) and hands it to importer.
// false when the text does not parse or holds no such element; rc gets the importer's code.
bool importElement(const std::string& xml, const std::string& tag,
                   const std::function<long(const DOMElement*)>& importer, long& rc);

// The export as the server would send it back: every "VALID_KEY" gets the "signature"
// attribute (the MD5 digest of its text) that the server adds and the export leaves out.
std::string withValidKeyDigests(const std::string& exported);

// The round trip of a record type: input imported into a fresh record (make() answers a
// std::unique_ptr to one), exported, that text imported into another fresh record and exported
// again. The import answers one of allowedCodes; an accepted input gives a record that exports,
// whose export parses, imports back with OK and exports to the same text.
template <typename Make>
void checkRoundTrip(const std::string& input, const std::string& tag, Make make,
                    const std::vector<long>& allowedCodes) {
  auto first = make();
  long rc = 0;
  if (!importElement(
          input, tag, [&first](const DOMElement* e) { return importRecord(*first, e); }, rc))
    return;
  if (!isOneOf(rc, allowedCodes)) fail("the import answered an undocumented code " + codeName(rc), input);
  if (rc != okCode()) return;

  std::string exported;
  if (!exportRecord(*first, exported)) fail("an imported record does not export", input);
  auto second = make();
  long again = 0;
  if (!importElement(
          withValidKeyDigests(exported), tag, [&second](const DOMElement* e) { return importRecord(*second, e); },
          again)) {
    fail("the export of an imported record does not parse back", input + "\n--- exported:\n" + exported);
  }
  if (again != okCode()) fail("the export of an imported record imports with " + codeName(again), exported);
  std::string reexported;
  if (!exportRecord(*second, reexported)) fail("a re-imported record does not export", exported);
  if (reexported != exported) {
    fail("export, import and export again differ", "--- first:\n" + exported + "\n--- second:\n" + reexported);
  }
}

// Files and directories for the file readers.
void writeFile(const std::string& path, const std::string& content);
// The content of a regular file; empty for anything else.
std::string readFile(const std::string& path);
void removeAll(const std::string& path);
// Every path under dir, sorted, with its kind and, for a regular file, its content; empty for a
// missing directory.
std::vector<std::string> snapshot(const std::string& dir);

}  // namespace fuzz
}  // namespace VLR

#endif
