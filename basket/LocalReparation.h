#ifndef VELORA_BASKET_LOCALREPARATION_H
#define VELORA_BASKET_LOCALREPARATION_H

#include <string>

#include "../api/Export.h"
#include "../framework/Local.h"
#include "Reparation.h"

namespace VLR {

class InternalAccess;
class Telecoding;

// A repair reported without a connection to the server. It is built with the kind of the repair
// ("L10", "L11", "L12", "L16", "L30" or "L31"), which decides which ECU data it asks for; the
// caller describes the vehicle and its ECUs before and after the repair, and execute() judges
// them, gives the repair a new local operation identifier and appends one record to the
// basket's "Local_Reparation.log", whatever the verdict. The verdict, acknowledge and photo are
// those of Reparation; the acknowledgement and the photo of a local repair are marked "L".
//
// The initial ECU is the first of the vehicle's initial list, the final ECU the first of its
// final list; the setters that give a final ECU append one more, which nothing reads.
class VLR_API LocalReparation : public Reparation, public Local {
 public:
  // Any text is taken as the kind; a kind other than the six is judged on the common rules only.
  explicit LocalReparation(const char* const& kind);
  ~LocalReparation() override;

  long setVehicle(const std::string& aVin);
  // Initial ECU of the kinds "L10", "L16" and "L30".
  long setEcu(const std::string& aIeaCode, const std::string& aHardRef, const std::string& aSoftRef,
              const std::string& aFsave);
  // Initial ECU of the kinds "L11" and "L31".
  long setInitialEcu(const std::string& aIeaCode, const std::string& aPartNumber);
  // Initial ECU of the kind "L12".
  long setInitialEcuPartner(const std::string& aIeaCode, const std::string& aIsoCode, const std::string& aHardRef,
                            const std::string& aHardVersion, const std::string& aSoftRef,
                            const std::string& aSoftVersion, const std::string& aRegulationRef);
  // A final ECU with the initial ECU's IEA code and HARD reference.
  long setFinalEcu(const std::string& aSoftRef, const std::string& aFsave);
  // A final ECU with the initial ECU's IEA code.
  long setFinalEcu(const std::string& aPartNumber);
  // The final Partner ECU: the final ECU when it is one, else a copy of the initial Partner ECU.
  // NO_INITIALIZATION when there is neither.
  long setFinalEcuPartner(const std::string& aSoftRef, const std::string& aSoftVersion);
  // A telecoding for the final ECU (made from the initial ECU's IEA code when there is none).
  // NO_INITIALIZATION without any ECU.
  long setTelecoding(const std::string& aFileName);
  long setTelecoding(const std::string& aDote, unsigned long aMnemoNumber);
  // The parameters and data files of the final Partner ECU's download, as setFinalEcuPartner
  // finds its target.
  long setDownloadPartner(const std::string& aPrmFile, const std::string& aBinFile);

 protected:
  std::string dump();
  // OK once the record is written; FAILED when the workstation description cannot be read;
  // otherwise writeToFile's answer. A run that fails leaves the repair not executed.
  long _execute() override;
  // The rules of the kinds other than "L12".
  long validateOld();
  // The rules every kind shares: vehicle, VIN, both ECUs, IEA code.
  long validate();
  // The common rules, then those of the Partner ECUs and their download.
  long validate_L12();
  // The repair's line (twenty fields); an empty path means the server basket directory +
  // "Local_Reparation.log". FAILED without an initial and a final ECU (Partner ECUs for "L12");
  // otherwise the record writer's answers.
  long writeToFile(const std::string& path) override;
  // Reads nothing: OK.
  long loadFromFile(const std::string& path) override;

 private:
  friend class InternalAccess;

  // Makes telecoding (owned from here on) the upgrade of the setTelecoding target.
  long giveTelecoding(Telecoding* telecoding, const std::string& location);
};

}  // namespace VLR

#endif
