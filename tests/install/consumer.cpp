#include <velora/api/VELORA.h>
#include <velora/cache/Cache.h>
#include <velora/cache/File.h>
#include <velora/framework/Operation.h>
#include <velora/identity/Pdv.h>
#include <velora/identity/Tool.h>
#include <velora/model/Ecu.h>
#include <velora/model/EcuPartner.h>
#include <velora/model/Vehicle.h>

#include <iostream>

int main() {
  // Every installed header stands alone and the exported classes link.
  VLR::File file("id");
  VLR::Vehicle vehicle("VF1AAAAAAAAAAAAAA");
  VLR::Pdv pdv;
  const bool ok = file.getId() == "id" && pdv.getId().empty() && VLR::getDllCode() == "001" && VLR::idefName(VLR::ERROR_CONFIG) == "ERROR_CONFIG" &&
                  VLR::hybrid::getDllCode() == "006";
  std::cout << "velora " << VLR::getDllMajorVersion() << "." << VLR::getDllMinorVersion() << " file version "
            << VLR::getVeloraVersion() << "\n";
  return ok ? 0 : 1;
}
