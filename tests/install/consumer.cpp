#include <velora/api/VELORA.h>

#include <iostream>

int main() {
  const bool ok = VLR::getDllCode() == "001" && VLR::idefName(VLR::ERROR_CONFIG) == "ERROR_CONFIG" &&
                  VLR::hybrid::getDllCode() == "006";
  std::cout << "velora " << VLR::getDllMajorVersion() << "." << VLR::getDllMinorVersion() << " file version "
            << VLR::getVeloraVersion() << "\n";
  return ok ? 0 : 1;
}
