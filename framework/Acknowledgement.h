#ifndef VELORA_FRAMEWORK_ACKNOWLEDGEMENT_H
#define VELORA_FRAMEWORK_ACKNOWLEDGEMENT_H

#include <string>

#include "framework/BusinessContainer.h"
#include "framework/Token.h"

namespace VLR {

// How an answer or an operation ended, for the server: a copy of the operation's token, a return
// code, its level and the creation time in decimal milliseconds.
class Acknowledgement : public BusinessContainer {
 public:
  // INITIALIZED, dated now.
  Acknowledgement(const Token& token, const std::string& returnCode, const std::string& returnCodeLevel);
  ~Acknowledgement() override;

  std::string dump() const override;

  std::string getReturnCode() const;
  std::string getDate() const;
  Token getToken() const;

 protected:
  Token _token;
  std::string _returnCode;
  std::string _returnCodeLevel;
  std::string _date;
};

}  // namespace VLR

#endif
