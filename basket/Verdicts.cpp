#include "basket/Verdicts.h"

#include "api/VLR_Types.h"
#include "framework/Error.h"
#include "platform/Log.h"
#include "platform/Validator.h"

namespace VLR {

namespace {

bool isLocalRepairKind(VerdictBy by) { return by == VerdictBy::LocalRepairL31 || by == VerdictBy::LocalRepairL12; }

}  // namespace

// Comments are Windows-1252 bytes, written as octal escapes ("\351" is the byte of an e acute).
const std::vector<Verdict>& Verdicts::table() {
  static const std::vector<Verdict> rows = {
      {"000000", "I", "Operation saved successfully", VerdictBy::LocalRepair},
      {"000000", "I", "ACK saved successfully", VerdictBy::Acknowledgement},
      {"000000", "I", "Photo EE saved successfully", VerdictBy::Photo},
      {"000000", "I", "PE saved successfully", VerdictBy::PostEquipment},
      {"000000", "I", "KMx saved successfully", VerdictBy::KmX},
      {"ADO800", "W", "Informations sur l'ECU absentes", VerdictBy::LocalRepair},
      {"SDO800", "W", "Informations sur l'ECU malform\351es", VerdictBy::LocalRepair},
      {"ADO801", "W", "VIN absent", VerdictBy::LocalRepair},
      {"SDO801", "W", "VIN malform\351", VerdictBy::LocalRepair},
      {"ADO801", "E", "VIN absent", VerdictBy::PostEquipment},
      {"SDO801", "E", "VIN malform\351", VerdictBy::PostEquipment},
      {"ADO802", "W", "Code IEA absent", VerdictBy::Photo},
      {"SDO802", "W", "Code IEA malform\351", VerdictBy::Photo},
      {"ADO803", "W", "ZEKO absent", VerdictBy::PostEquipment},
      {"SDO803", "W", "ZEKO malform\351e(s)", VerdictBy::PostEquipment},
      {"MDO804", "E", "La limite de 25 attributs a \351t\351 atteinte", VerdictBy::PostEquipment},
      {"ADO805", "W", "Nom fichier non communiqu\351", VerdictBy::LocalRepairL31},
      {"ADO805", "W", "Nom fichier non sp\351cifi\351", VerdictBy::LocalRepairL12},
      {"SDO805", "W", "Nom fichier malform\351", VerdictBy::LocalRepairL12},
      {"ADO806", "W", "R\351f\351rence HARD absente", VerdictBy::Photo},
      {"SDO806", "W", "R\351f\351rence HARD malform\351e", VerdictBy::Photo},
      {"ADO807", "W", "R\351f\351rence SOFT absente", VerdictBy::Photo},
      {"SDO807", "W", "R\351f\351rence SOFT malform\351e", VerdictBy::Photo},
      {"ADO821", "W", "Niveau de code retour absent", VerdictBy::Acknowledgement},
      {"SDO821", "W", "Niveau de code retour malform\351", VerdictBy::Acknowledgement},
      {"ADO840", "W", "Code fornisseur absent", VerdictBy::Photo},
      {"SDO840", "W", "Code fornisseur malform\351", VerdictBy::Photo},
      {"ADO841", "W", "Date de fabrication absente", VerdictBy::Photo},
      {"SDO841", "W", "Date de fabrication malform\351e", VerdictBy::Photo},
      {"ADO842", "W", "Num\351ro fornisseur absent", VerdictBy::Photo},
      {"SDO842", "W", "Num\351ro fornisseur malform\351", VerdictBy::Photo},
      {"MDO889", "E", "La limite de 100 services a \351t\351 atteinte", VerdictBy::KmX},
      {"ADO896", "W", "Code retour absent", VerdictBy::Acknowledgement},
      {"SDO896", "W", "Code retour malform\351", VerdictBy::Acknowledgement},
  };
  return rows;
}

const Verdict* Verdicts::find(const std::string& code, VerdictBy by) {
  for (const Verdict& row : table()) {
    if (row.by == by && code == row.code) return &row;
  }
  return isLocalRepairKind(by) ? find(code, VerdictBy::LocalRepair) : nullptr;
}

bool Verdicts::set(Error& error, const std::string& code, VerdictBy by) {
  const Verdict* row = find(code, by);
  if (row == nullptr) return false;
  error.setCode(row->code);
  error.setLevel(row->level);
  error.setComment(row->comment);
  return true;
}

void Verdicts::accept(Error& error, VerdictBy by) { set(error, "000000", by); }

bool Verdicts::isAbsent(const std::string& field) { return field.empty(); }

bool Verdicts::isWellFormed(const std::string& field, const std::string& pattern) {
  return tools::Validator::validateWord(field, pattern, 0, 0) == OK;
}

bool Verdicts::exceeds(std::size_t count, std::size_t limit) { return count > limit; }

bool Verdicts::judgeField(const std::string& field, const std::string& pattern, const std::string& number, VerdictBy by,
                          Error& error) {
  if (isAbsent(field)) {
    set(error, "ADO" + number, by);
    return false;
  }
  if (!isWellFormed(field, pattern)) {
    set(error, "SDO" + number, by);
    return false;
  }
  return true;
}

bool Verdicts::judgeCount(std::size_t count, std::size_t limit, const std::string& number, VerdictBy by, Error& error) {
  if (!exceeds(count, limit)) return true;
  set(error, "MDO" + number, by);
  return false;
}

long Verdicts::answer(const Error& error) { return error.getLevel() == "E" ? FALSE : TRUE; }

long Verdicts::readCode(const Error* error, std::string& code, std::string& level, const std::string& location) {
  if (error == nullptr) return FAILED;
  code = error->getCode();
  level = error->getLevel();
  logTrace(DEBUG, "aCode = <" + code + ">, aLevel = <" + level + ">", location);
  return OK;
}

long Verdicts::readComment(const Error* error, std::string& comment, const std::string& location) {
  if (error == nullptr) return FAILED;
  comment = error->getComment();
  logTrace(DEBUG, "aComment = <" + comment + ">", location);
  return OK;
}

}  // namespace VLR
