/*
 * Turns one ECU identification into a verdict and a "|"-separated record line. The constructor
 * takes a copy of the operation's token, the mode and the VIN; the two setters then fill the
 * reference fields that validate judges and writeToFile records. Neither of these checks that a
 * setter ran, so the setters have to come first. The verdict is not kept in the object, and
 * writeToFile does not depend on it.
 */
#include "basket/Photo.h"

#include "api/Conversions.h"
#include "api/VLR_Constants.h"
#include "api/VLR_Types.h"
#include "basket/HighLevelAcknowledgement.h"
#include "basket/RecordWriter.h"
#include "basket/Verdicts.h"
#include "framework/Error.h"
#include "platform/TimeKit.h"

namespace VLR {

namespace {

const char* const kFileName = "Photo.log";

// Escapes before orNull, so that what orNull returns goes into the line unescaped.
std::string field(const std::string& text) { return RecordWriter::orNull(RecordWriter::escaped(text)); }

}  // namespace

Photo::Photo(const Token& aToken, long aMode, const std::string& aVin)
    : BusinessContainer(INITIALIZED), Local(), token(aToken), vin(aVin), mode(aMode) {}

Photo::~Photo() = default;

std::string Photo::dump() const {
  return "\r\nOperatio ID: " + token.getOperationId() + "\r\nUnitary ID: " + token.getUnitaryOperId() +
         "\r\nMode: " + toString(mode) + "\r\nVIN: " + vin;
}

void Photo::setReferences(const std::string& aHardRef, const std::string& aSoftRef, const std::string& aCalRef,
                          const std::string& aIeaCode) {
  hardRef = aHardRef;
  softRef = aSoftRef;
  calRef = aCalRef;
  ieaCode = aIeaCode;
}

void Photo::setSupplier(const std::string& aSupplierCode, const std::string& aSupplierName,
                        const std::string& aFabricationDate) {
  supplierCode = aSupplierCode;
  supplierName = aSupplierName;
  fabricationDate = aFabricationDate;
}

// The caller owns the new verdict. The old one is deleted here, so error must be null or point to
// an object made with new.
long Photo::validate(Error*& error) const {
  Error* verdict = new Error();
  const VerdictBy by = VerdictBy::Photo;
  // The chain stops at the first field refused: when supplierCode fails under "840", the name,
  // date and both references go unjudged. The order therefore decides which code is reported.
  if (Verdicts::judgeField(ieaCode, PATTERN_IEA_CODE, "802", by, *verdict) &&
      Verdicts::judgeField(supplierCode, PATTERN_SUPPLIER_CODE, "840", by, *verdict) &&
      Verdicts::judgeField(supplierName, PATTERN_SUPPLIER_NAME, "842", by, *verdict) &&
      Verdicts::judgeField(fabricationDate, PATTERN_DATE, "841", by, *verdict) &&
      Verdicts::judgeField(hardRef, PATTERN_REFERENCE, "806", by, *verdict) &&
      Verdicts::judgeField(softRef, PATTERN_REFERENCE, "807", by, *verdict)) {
    Verdicts::accept(*verdict, by);
  }
  delete error;
  error = verdict;
  return TRUE;
}

long Photo::writeToFile(const std::string& path) {
  // The SOFT reference stands for the calibration when there is one; the CAL reference otherwise.
  const std::string& software = softRef.empty() ? calRef : softRef;
  // Eleven fields, each closed by "|", the last included. The time is that of the writing, not of
  // the construction.
  const std::string line = std::string(HighLevelAcknowledgement::modeMark(mode)) + "|" + field(token.getOperationId()) +
                           "|" + field(token.getUnitaryOperId()) + "|" + field(vin) + "|" +
                           toString(tools::getTimeMillisec()) + "|" + field(hardRef) + "|" + field(software) + "|" +
                           field(ieaCode) + "|" + field(supplierCode) + "|" + field(supplierName) + "|" +
                           field(fabricationDate) + "|";
  return RecordWriter::append("Photo::writeToFile", path, kFileName, line);
}

long Photo::loadFromFile(const std::string&) { return NA; }

}  // namespace VLR
