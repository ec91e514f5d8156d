#ifndef VELORA_CONNECTED_CONNECTEDLOWLEVELACK_H
#define VELORA_CONNECTED_CONNECTEDLOWLEVELACK_H

#include <memory>
#include <string>

#include "framework/Connected.h"
#include "framework/LowLevelAcknowledgement.h"

namespace VLR {

class InternalAccess;
namespace tools {
class XmlParser;
}

// The frame that tells the server, under the repair's token, whether the library could use what
// it sent: "VELORA" with "JETON", "CODE_RETOUR" and "DATE", posted to "S01Action.do".
class ConnectedLowLevelAck : public LowLevelAcknowledgement, public Connected {
 public:
  // Level "I", dated now; the token is copied.
  ConnectedLowLevelAck(const Token& token, const std::string& returnCode);
  ~ConnectedLowLevelAck() override;

 protected:
  // OK or FAILED.
  long writeToBuffer(std::string& request) override;
  // Reads nothing: NA.
  long loadFromBuffer(const std::string& response) override;

 private:
  friend class InternalAccess;
  std::unique_ptr<tools::XmlParser> parser;
};

}  // namespace VLR

#endif
