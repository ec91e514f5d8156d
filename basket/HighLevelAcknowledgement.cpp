#include "basket/HighLevelAcknowledgement.h"

#include "api/Conversions.h"
#include "api/VLR_Constants.h"
#include "api/VLR_Types.h"
#include "basket/RecordWriter.h"
#include "basket/Verdicts.h"
#include "framework/Error.h"
#include "platform/TimeKit.h"

namespace VLR {

namespace {
const char* const kFileName = "Acknowledgement.log";
}

HighLevelAcknowledgement::HighLevelAcknowledgement(const Token& token, long mode, const std::string& returnCode,
                                                   const std::string& returnCodeLevel)
    : Acknowledgement(token, returnCode, returnCodeLevel), Local(), _mode(mode) {}

HighLevelAcknowledgement::~HighLevelAcknowledgement() = default;

void HighLevelAcknowledgement::setComment(const std::string& comment) { _comment = comment; }

const char* HighLevelAcknowledgement::modeMark(long mode) {
  if (mode == CONNECTED_MODE) return "C";
  if (mode == LOCAL_MODE) return "L";
  return "?";
}

long HighLevelAcknowledgement::validate(Error*& error) const {
  Error* verdict = new Error();
  if (Verdicts::judgeField(_returnCode, PATTERN_RETURN_CODE, "896", VerdictBy::Acknowledgement, *verdict) &&
      Verdicts::judgeField(_returnCodeLevel, PATTERN_LEVEL, "821", VerdictBy::Acknowledgement, *verdict)) {
    Verdicts::accept(*verdict, VerdictBy::Acknowledgement);
  }
  delete error;
  error = verdict;
  return TRUE;
}

long HighLevelAcknowledgement::writeToFile(const std::string& path) {
  // Identifiers come from the server: escaped like the caller's texts, so a "|" cannot shift the
  // fields of the line.
  const std::string line =
      std::string(modeMark(_mode)) + "|" + RecordWriter::orNull(RecordWriter::escaped(_token.getOperationId())) + "|" +
      RecordWriter::orNull(RecordWriter::escaped(_token.getUnitaryOperId())) + "|" +
      RecordWriter::orNull(RecordWriter::escaped(_returnCode)) + "|" +
      RecordWriter::orNull(RecordWriter::escaped(_returnCodeLevel)) + "|" +
      RecordWriter::orNull(RecordWriter::escaped(_comment)) + "|" + toString(tools::getTimeMillisec());
  return RecordWriter::append("HighLevelAcknowledgement::writeToFile", path, kFileName, line);
}

long HighLevelAcknowledgement::loadFromFile(const std::string&) { return NA; }

}  // namespace VLR
