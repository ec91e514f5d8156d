#ifndef VELORA_BASKET_HIGHLEVELACKNOWLEDGEMENT_H
#define VELORA_BASKET_HIGHLEVELACKNOWLEDGEMENT_H

#include <string>

#include "framework/Acknowledgement.h"
#include "framework/Local.h"

namespace VLR {

class Error;
class InternalAccess;

// The application's own outcome of a repair, kept in the basket's "Acknowledgement.log" until the
// basket goes to the server. Built, validated and written within one Reparation::acknowledge.
class HighLevelAcknowledgement : public Acknowledgement, public Local {
 public:
  // mode is LOCAL_MODE or CONNECTED_MODE; dated now; the comment empty.
  HighLevelAcknowledgement(const Token& token, long mode, const std::string& returnCode,
                           const std::string& returnCodeLevel);
  ~HighLevelAcknowledgement() override;

  void setComment(const std::string& comment);

  // The first field of a repair's records: "C" for CONNECTED_MODE, "L" for LOCAL_MODE, else "?".
  static const char* modeMark(long mode);

  // Replaces *error (freed) with a new verdict on the code and level. TRUE in every case: the
  // record is written whatever the verdict.
  long validate(Error*& error) const;

 protected:
  // Appends "mode|operation id|unitary id|code|level|comment|stamp"; an empty path means the
  // server basket directory + "Acknowledgement.log". The record writer's answers.
  long writeToFile(const std::string& path) override;
  // Reads nothing: NA.
  long loadFromFile(const std::string& path) override;

 private:
  friend class InternalAccess;
  std::string _comment;
  long _mode;
};

}  // namespace VLR

#endif
