#ifndef VELORA_TOOLS_REFERENCESERVER_CATALOGUE_H
#define VELORA_TOOLS_REFERENCESERVER_CATALOGUE_H

#include <string>
#include <vector>

namespace VLR {
namespace reference {

// What the reference server knows: vehicles, their ECUs and what each ECU gets after a repair
// (telecoding data or a download). The downloads' archives are built at start, so their
// digests are those of the bytes the server sends.
class Catalogue {
 public:
  struct File {
    std::string id;    // the cache's identifier of the file
    std::string name;  // the archive's entry
    std::string type;  // "BIN_FILE", "PRM_FILE", ...
    std::string content;
    std::string digest;    // MD5 of the content
    std::string checksum;  // CRC-32 of the content, 8 hex digits: carried, the library checks the MD5
    std::string validKey;  // what the workshop application checks before flashing
  };
  struct Download {
    std::string uri;      // where the server keeps the archive
    std::string archive;  // the ZIP archive's bytes
    std::string digest;   // MD5 of the archive
    std::vector<File> files;
  };
  struct Telecoding {
    std::string data;
    std::string mnemonics;  // the number of mnemonics in the data
    std::string dote;
    std::string doteVersion;
  };
  struct Ecu {
    std::string iea;
    std::string hard;
    std::string soft;  // the software after the repair
    std::string fsave;
    std::string partNumber;  // after the repair: 10 characters
    bool hasDownload = false;
    Download download;
    bool hasTelecoding = false;
    Telecoding telecoding;
  };
  struct Vehicle {
    std::string vin;
    std::vector<Ecu> ecus;
  };

  // Builds the sample catalogue. False (with why) when an archive cannot be built.
  bool build(const std::string& workDir, std::string& why);

  const std::vector<Vehicle>& vehicles() const { return vehicles_; }
  // Null when unknown.
  const Vehicle* vehicle(const std::string& vin) const;
  static const Ecu* ecu(const Vehicle& vehicle, const std::string& iea);

 private:
  std::vector<Vehicle> vehicles_;
};

}  // namespace reference
}  // namespace VLR

#endif
