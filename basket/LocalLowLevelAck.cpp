#include "basket/LocalLowLevelAck.h"

#include "api/VLR_Types.h"
#include "basket/RecordWriter.h"

namespace VLR {

namespace {
const char* const kFileName = "Low_Level_Ack.log";
}

LocalLowLevelAck::LocalLowLevelAck(const Token& token, const std::string& returnCode)
    : LowLevelAcknowledgement(token, returnCode), Local() {}

LocalLowLevelAck::~LocalLowLevelAck() = default;

long LocalLowLevelAck::writeToFile(const std::string& path) {
  // The identifiers and the code come from the server: a "|" in them must not add a field.
  const std::string line = RecordWriter::orNull(RecordWriter::escaped(_token.getOperationId())) + "|" +
                           RecordWriter::orNull(RecordWriter::escaped(_token.getUnitaryOperId())) + "|" +
                           RecordWriter::escaped(_returnCode) + "|" + _date + "|";
  return RecordWriter::append("LocalLowLevelAck::writeToFile", path, kFileName, line);
}

long LocalLowLevelAck::loadFromFile(const std::string&) { return NA; }

}  // namespace VLR
