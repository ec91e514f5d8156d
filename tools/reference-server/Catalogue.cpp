#include "Catalogue.h"

#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/Checksum.h"

namespace VLR {
namespace reference {
namespace {

std::string md5(const std::string& text) {
  std::string hex;
  tools::MD5::getStringSignature(text, hex);
  return hex;
}

std::string crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(~crc));
  return hex;
}

// A deterministic filler, so that the archives have a realistic size and the same digest on
// every start.
std::string sampleBytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned state = seed;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>((state >> 16) & 0xFF);
  }
  return bytes;
}

// A ZIP archive of the files, compressed, built through a file in workDir.
bool zipFiles(const std::vector<Catalogue::File>& files, const std::string& path, std::string& archive,
              std::string& why) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (zip == nullptr) {
    why = "cannot create " + path + " (libzip error " + std::to_string(error) + ")";
    return false;
  }
  for (const Catalogue::File& file : files) {
    zip_source_t* data = zip_source_buffer(zip, file.content.data(), file.content.size(), 0);
    if (data == nullptr || zip_file_add(zip, file.name.c_str(), data, ZIP_FL_ENC_UTF_8) < 0) {
      if (data != nullptr) zip_source_free(data);
      why = "cannot add " + file.name + " to " + path + ": " + zip_strerror(zip);
      zip_discard(zip);
      return false;
    }
  }
  if (zip_close(zip) != 0) {
    why = "cannot write " + path + ": " + zip_strerror(zip);
    zip_discard(zip);
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  archive.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    why = "cannot read " + path;
    return false;
  }
  return true;
}

Catalogue::File sampleFile(const std::string& id, const std::string& name, const std::string& type,
                           std::string content) {
  Catalogue::File file;
  file.id = id;
  file.name = name;
  file.type = type;
  file.content = std::move(content);
  file.digest = md5(file.content);
  file.checksum = crc32(file.content);
  file.validKey = "VK-" + id;
  return file;
}

}  // namespace

bool Catalogue::build(const std::string& workDir, std::string& why) {
  vehicles_.clear();

  // The engine ECU gets new software: its flash image and its parameters.
  Ecu engine;
  engine.iea = "1A";
  engine.hard = "1000000001";
  engine.soft = "1000000004";
  engine.fsave = "0123456789AB";
  engine.partNumber = "ENG-0412A1";
  engine.hasDownload = true;
  engine.download.uri = "downloads/SW-ENG-0412.zip";
  engine.download.files = {
      sampleFile("SW-ENG-0412-BIN", "SW-ENG-0412.bin", "BIN_FILE", sampleBytes(256 * 1024, 0x1A)),
      sampleFile("SW-ENG-0412-PRM", "SW-ENG-0412.prm", "PRM_FILE",
                 "# engine calibration SW-ENG-0412\nidle_rpm=780\nlimiter_rpm=6200\ninjection_map=B7\n")};
  if (!zipFiles(engine.download.files, workDir + "/catalogue/SW-ENG-0412.zip", engine.download.archive, why))
    return false;
  engine.download.digest = md5(engine.download.archive);

  // The body controller is telecoded: the options of this vehicle written into it.
  Ecu body;
  body.iea = "2B";
  body.hard = "1050000010";
  body.soft = "1050000011";
  body.fsave = "0123456789CD";
  body.partNumber = "BDY-0711B2";
  body.hasTelecoding = true;
  body.telecoding.data = "AUTO_LIGHTS=1;RAIN_SENSOR=1;FOLD_MIRRORS=0";
  body.telecoding.mnemonics = "3";
  body.telecoding.dote = "DOTE-BODY-07";
  body.telecoding.doteVersion = "7";

  Vehicle vehicle;
  vehicle.vin = "TSTRFB00X56123456";
  vehicle.ecus = {engine, body};
  vehicles_.push_back(vehicle);
  return true;
}

const Catalogue::Vehicle* Catalogue::vehicle(const std::string& vin) const {
  for (const Vehicle& candidate : vehicles_) {
    if (candidate.vin == vin) return &candidate;
  }
  return nullptr;
}

const Catalogue::Ecu* Catalogue::ecu(const Vehicle& vehicle, const std::string& iea) {
  for (const Ecu& candidate : vehicle.ecus) {
    if (candidate.iea == iea) return &candidate;
  }
  return nullptr;
}

}  // namespace reference
}  // namespace VLR
