// The identity information files: the dealer site's "PDV_VERSION.info" (first byte even) and
// the library versions' "VELORA_VERSION.info" (odd); the rest is the file's content. Without a
// connection the check answers OK (the file still holds) or NO_CONNECTION, the verdict is
// "000000"/"I" exactly on OK and empty otherwise, and the file is never rewritten.
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "api/VLR_Types.h"
#include "framework/Error.h"
#include "identity/Pdv.h"
#include "identity/Tool.h"

using namespace VLR;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The stand-in site library reports the change date and time that the corpus records.
  fuzz::setUpHome({{"pdv::path", std::string(VELORA_FUZZ_SITEBOOK).substr(1)}});
  // Held open for the whole run: libFuzzer keeps reading the coverage counters of an
  // instrumented library, so the dealer site's own close must not unmap it.
  if (::dlopen(VELORA_FUZZ_SITEBOOK, RTLD_NOW | RTLD_NODELETE) == nullptr) fuzz::fail("the stand-in site library");
  const std::string site = fuzz::home() + "sitebook.txt";
  fuzz::writeFile(site, "1=C0042\n2=FR\n19=2024-05-01\n20=10:42:07\nversion=3.2\n");
  ::setenv("VELORA_SITEBOOK_DATA", site.c_str(), 1);
  if (Pdv::init() != OK) fuzz::fail("the dealer site's information file has no place");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool site = (data[0] & 1) == 0;
  const std::string content(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string path = site ? Pdv::getPassFile() : fuzz::home() + "info/VELORA_VERSION.info";
  fuzz::writeFile(path, content);

  Error verdict;
  verdict.setCode("999999");
  verdict.setLevel("E");
  long rc = OK;
  if (site) {
    Pdv pdv;
    rc = pdv.loadPass(nullptr, verdict);
    pdv.dump();
  } else {
    Tool tool;
    rc = tool.loadDllVersion(nullptr, verdict);
    tool.dump();
  }
  if (!fuzz::isOneOf(rc, {OK, NO_CONNECTION})) fuzz::fail("the check answered " + fuzz::codeName(rc), content);
  const bool accepted = verdict.getCode() == "000000" && verdict.getLevel() == "I";
  const bool empty = verdict.getCode().empty() && verdict.getLevel().empty();
  if (rc == OK ? !accepted : !empty) {
    fuzz::fail("verdict <" + verdict.getCode() + "/" + verdict.getLevel() + "> after " + fuzz::codeName(rc), content);
  }
  if (fuzz::readFile(path) != content) fuzz::fail("the check rewrote the file", content);
  return 0;
}
