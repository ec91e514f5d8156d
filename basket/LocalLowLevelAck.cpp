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
  const std::string line = RecordWriter::orNull(_token.getOperationId()) + "|" +
                           RecordWriter::orNull(_token.getUnitaryOperId()) + "|" + _returnCode + "|" + _date + "|";
  return RecordWriter::append("LocalLowLevelAck::writeToFile", path, kFileName, line);
}

long LocalLowLevelAck::loadFromFile(const std::string&) { return NA; }

}  // namespace VLR
