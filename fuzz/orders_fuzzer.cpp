// The management orders' reader and run: an "ORDERS" answer is read into a sequence, which runs
// against a real cache and appends its records. Reading answers OK or FAILED and holds at most 64
// orders; a sequence read whole writes exactly one record per "ORDER" of its "CACHE", each of five
// fields whatever the server's id holds, with a status and a code that agree with the sequence's
// outcome.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "api/VLR_Types.h"
#include "basket/Basket.h"
#include "cache/Cache.h"
#include "connected/OrderSequence.h"
#include "framework/Error.h"
#include "framework/InternalAccess.h"
#include "platform/XmlParser.h"
#include "platform/XmlTools.h"

using namespace VLR;

namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t bar = line.find('|'); bar != std::string::npos; bar = line.find('|', start)) {
    out.push_back(line.substr(start, bar - start));
    start = bar + 1;
  }
  if (start != line.size()) out.push_back(line.substr(start));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUpHome({{"cache::size", "10"}, {"cache::size::unit", "Kb"}});
  // The directories that VLR::init makes before it starts the cache.
  std::filesystem::create_directories(fuzz::home() + "info");
  std::filesystem::create_directories(fuzz::home() + "temp");
  if (Basket::init() != OK) fuzz::fail("the basket does not start");
  if (Cache::init() != OK) fuzz::fail("the cache does not start");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  tools::XmlParser parser;
  if (parser.parse(input) != OK) return 0;
  const DOMElement* root = parser.getRootElement();

  OrderSequence sequence;
  const long read = InternalAccess::importFromXml(sequence, root);
  if (!fuzz::isOneOf(read, {OK, FAILED})) fuzz::fail("the import answered " + fuzz::codeName(read), input);
  if (read != OK) return 0;

  // The orders the sequence must hold: every ORDER below the first CACHE.
  DOMElement* cache = nullptr;
  std::vector<DOMElement*> orders;
  tools::XmlTools::getElementByTagName(root, "CACHE", cache);
  tools::XmlTools::getElementListByTagName(cache, "ORDER", orders);
  if (orders.size() > 64) fuzz::fail("more than 64 orders were read", input);

  const std::string recordFile = Basket::getBasketDir() + "Management_Orders.log";
  fuzz::removeAll(recordFile);
  const long ran = sequence.execute();
  const Error& outcome = InternalAccess::getError(sequence);
  if (!fuzz::isOneOf(ran, {OK, FAILED})) fuzz::fail("execute answered " + fuzz::codeName(ran), input);
  if ((ran == OK) != outcome.getCode().empty()) {
    fuzz::fail("the answer " + fuzz::codeName(ran) + " and the code <" + outcome.getCode() + "> disagree", input);
  }
  const bool cycle = outcome.getCode() == "MDS887";
  if (ran != OK && !cycle && outcome.getCode() != "TDD991") fuzz::fail("code <" + outcome.getCode() + ">", input);

  const std::string records = fuzz::readFile(recordFile);
  const std::vector<std::string> written = lines(records);
  if (written.size() != orders.size()) {
    fuzz::fail(std::to_string(orders.size()) + " orders wrote " + std::to_string(written.size()) + " records",
               input + "\n--- records:\n" + records);
  }
  for (const std::string& line : written) {
    const std::vector<std::string> f = fields(line);
    if (f.size() != 5 || line.back() != '|') fuzz::fail("a record of other than five fields", line);
    const std::string& status = f[1];
    const std::string& code = f[2];
    const bool consistent = (status == "EXECUTED" && code == "000000" && !cycle) ||
                            (status == "FAILED" && code == "TDD991" && ran != OK && !cycle) ||
                            (status == "NO_EXECUTION" && code == "MDD886" && ran != OK && !cycle) ||
                            (status == "NO_EXECUTION" && code == "MDS887" && cycle && f[3] == "0" && f[4] == "0");
    if (!consistent) fuzz::fail("a record that disagrees with the sequence <" + outcome.getCode() + ">", line);
  }
  return 0;
}
