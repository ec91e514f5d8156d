#ifndef VELORA_TESTS_SUPPORT_BASKETSTANDIN_H
#define VELORA_TESTS_SUPPORT_BASKETSTANDIN_H

#include <map>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/StandInServer.h"
#include "support/VeloraHome.h"

namespace VLR {
namespace testing {

// A started basket in a fresh home that sends to a stand-in server (the start-up counted as
// completed): the server name
// "corvex.test", a workstation description, a user signature, the dealer site switched off, and
// the server accepting versions ("S05Action.do") and baskets ("S02Action.do") unless a test
// scripts otherwise. The log is captured at DEBUG.
class BasketStandIn {
 public:
  BasketStandIn();
  BasketStandIn(const BasketStandIn&) = delete;
  BasketStandIn& operator=(const BasketStandIn&) = delete;

  // Loads the configuration again with the further entries (they come first, so they win) and
  // starts the basket again.
  void configure(const ConfigEntries& extra);

  StandInServer& server() { return server_; }
  const StandInServer& server() const { return server_; }
  const VeloraHome& home() const { return home_; }
  // The root and server basket directories, a record file's path, the workstation description.
  std::string root() const;
  std::string record(const std::string& name) const;
  std::string toolFile() const;
  bool logged(const std::string& text) const { return log_.contains(text); }

  // An "S02Action.do" answer with that verdict, and an "S05Action.do" one.
  static std::string answer(const std::string& code, const std::string& level, const std::string& comment);
  static std::string versionAnswer(const std::string& code, const std::string& level);

  // A basket frame as the server reads it.
  struct Frame {
    std::string user;
    std::vector<std::string> order;                         // the children of "PANIER"
    std::map<std::string, std::vector<std::string>> lines;  // the "O" texts of each element
    std::map<std::string, std::string> nb;                  // "nb" of each element that has it
    std::map<std::string, std::string> signatures;          // "signature" where present
    std::vector<std::string> snapshots;                     // "RETURN_CODE" of each "ERROR"
    std::vector<std::string> snapshotFiles;                 // their files' "filename", in order
    std::vector<std::string> statistics;                    // their "SERVICE_STATS" "RECORD" texts
  };
  static Frame readFrame(const std::string& body);
  // True when every signature is the MD5 digest of "<O>" + line + "</O>" over its lines.
  static bool signaturesHold(const Frame& frame);

 private:
  VeloraHome home_;
  LogCapture log_;
  StandInServer server_;
};

}  // namespace testing
}  // namespace VLR

#endif
