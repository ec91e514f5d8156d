#include "support/RepairAnswers.h"

#include <gtest/gtest.h>
#include <zip.h>

#include "platform/Checksum.h"
#include "support/TempDir.h"

namespace VLR {
namespace testing {

std::string RepairAnswer::xml() const {
  std::string text = "<?xml version=\"1.0\" encoding=\"windows-1252\"?><VELORA>";
  if (withToken) {
    text +=
        "<JETON><ID_OPERATION>" + operationId + "</ID_OPERATION><ID_UNITAIRE>" + unitaryId + "</ID_UNITAIRE></JETON>";
  }
  text += "<VEHICULE><VIN>TST</VIN><ECUS nb_ecu=\"1\">" + ecus + "</ECUS></VEHICULE>";
  text += "<RETOUR><CODE valeur=\"" + code + "\"><COMMENT>verdict</COMMENT><LEVEL>" + level +
          "</LEVEL></CODE><DATE>2024-05-02</DATE></RETOUR>";
  if (!nextAction.empty()) text += "<NEXT_ACTION>" + nextAction + "</NEXT_ACTION>";
  if (!orders.empty()) text += "<ORDERS>" + orders + "</ORDERS>";
  return text + "</VELORA>";
}

std::string md5(const std::string& text) {
  std::string hex;
  tools::MD5::getStringSignature(text, hex);
  return hex;
}

std::string zipArchive(const std::vector<ArchiveEntry>& entries) {
  TempDir dir;
  const std::string path = dir.file("built.zip");
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(zip, nullptr) << error;
  if (zip == nullptr) return "";
  for (const ArchiveEntry& entry : entries) {
    zip_source_t* data = zip_source_buffer(zip, entry.content.data(), entry.content.size(), 0);
    const zip_int64_t index = zip_file_add(zip, entry.name.c_str(), data, ZIP_FL_ENC_GUESS);
    EXPECT_GE(index, 0) << entry.name;
    if (index >= 0) zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  EXPECT_EQ(zip_close(zip), 0);
  return TempDir::read(path);
}

std::string downloadEcu(const std::vector<DownloadedFile>& files, const std::string& archiveDigest) {
  std::string xml =
      "<ECU primaire=\"1\"><IEA>1A</IEA><HARD>H2</HARD><SOFT>S2</SOFT><DOWNLOAD><URI>srv/d.zip</URI>"
      "<FORMAT>ZIP</FORMAT>";
  if (!archiveDigest.empty()) xml += "<SIGNATURE>" + archiveDigest + "</SIGNATURE>";
  for (const DownloadedFile& file : files) {
    const std::string key = "K-" + file.name;
    xml += "<FILE><ID>id-" + file.name + "</ID><NAME>" + file.name + "</NAME><TYPE>" + file.type +
           "</TYPE><SIGNATURE>" + md5(file.content) + "</SIGNATURE><VALID_KEY signature=\"" + md5(key) + "\">" + key +
           "</VALID_KEY><URI>srv/" + file.name + "</URI></FILE>";
  }
  return xml + "</DOWNLOAD></ECU>";
}

std::string telecodingEcu(const std::string& data, const std::string& signature) {
  return "<ECU primaire=\"1\"><IEA>1A</IEA><TELECODAGE><DATA nb_mnemo=\"3\">" + data +
         "</DATA><DOTE version_maj=\"7\">D1</DOTE><SIGNATURE>" + (signature.empty() ? md5(data) : signature) +
         "</SIGNATURE></TELECODAGE></ECU>";
}

std::string ordersAnswer(const std::string& orders, const std::string& version) {
  return "<ORDERS version=\"" + version +
         "\"><JETON><ID_OPERATION>OP1</ID_OPERATION><ID_UNITAIRE>U1</ID_UNITAIRE></JETON><CACHE>" + orders +
         "</CACHE></ORDERS>";
}

}  // namespace testing
}  // namespace VLR
