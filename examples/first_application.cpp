// A first workshop application: start the library in a configured home, record a local repair,
// run a connected repair against the server and send the basket.
//
//   velora_first_application HOME
//
// HOME holds config/velora_config.xml (see examples/first-application/). Exit status 0 when
// every call answered OK.
#include <velora/api/VELORA.h>
#include <velora/api/VLR_Types.h>
#include <velora/basket/Basket.h>
#include <velora/basket/LocalReparation.h>
#include <velora/connected/ConnectedReparation.h>

#include <iostream>
#include <string>

namespace {

const char* const kVin = "TSTRFB00X56123456";

// Every call answers an IDef code: OK is 2, not 0.
bool report(const char* what, long rc) {
  std::cout << what << ": " << VLR::idefName(rc) << " (" << rc << ")\n";
  return rc == VLR::OK;
}

// A verdict is data, not a return code: the operation answered OK and judged the fields.
void showVerdict(VLR::Operation& operation) {
  std::string code, level;
  operation.getErrorCode(code, level);
  std::cout << "  verdict " << code << " level " << level << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: velora_first_application HOME\n";
    return 2;
  }
  VLR::setVeloraHome(argv[1]);
  VLR::setUserSignature("workshop-user", "signature-of-the-day");  // sent as HTTP Basic credentials
  if (!report("VLR::init", VLR::init())) return 1;

  // A local repair: validated by the library and appended to the basket, no connection needed.
  VLR::LocalReparation local("L10");
  local.setVehicle(kVin);
  local.setEcu("1A", "1000000001", "1000000002", "0123456789AB");
  local.setFinalEcu("1000000003", "ABCDEF012345");
  bool ok = report("local repair", local.execute());
  showVerdict(local);

  // A connected repair: the request is posted at once and the answer read back.
  VLR::ConnectedReparation repair("S00Action.do");
  repair.setVehicle(kVin);
  repair.setPrimaryEcu("2B", "1050000010", "1050000009", "0123456789CD");
  ok = report("connected repair", repair.execute()) && ok;
  showVerdict(repair);
  std::string data, dote, doteVersion;
  unsigned long mnemonics = 0;
  if (repair.getTelecoding(data, dote, doteVersion, mnemonics) == VLR::OK) {
    std::cout << "  telecoding " << dote << " version " << doteVersion << ": " << data << "\n";
    // What the application did with the answer, recorded in the basket for the server.
    ok = report("acknowledge", repair.acknowledge("000000", "I", "telecoding written")) && ok;
  }

  // The basket: what waits is sent in frames of at most 64 KB; EMPTY when nothing waits.
  VLR::Basket basket;
  const long sent = basket.execute();
  ok = (report("basket", sent) || sent == VLR::EMPTY) && ok;
  return ok ? 0 : 1;
}
