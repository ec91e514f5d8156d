#include "framework/Acknowledgement.h"

#include "api/Conversions.h"
#include "api/VLR_Types.h"
#include "platform/TimeKit.h"

namespace VLR {

Acknowledgement::Acknowledgement(const Token& token, const std::string& returnCode, const std::string& returnCodeLevel)
    : BusinessContainer(INITIALIZED),
      _token(token),
      _returnCode(returnCode),
      _returnCodeLevel(returnCodeLevel),
      _date(toString(tools::getTimeMillisec())) {}

Acknowledgement::~Acknowledgement() = default;

std::string Acknowledgement::dump() const {
  return "\r\nOperatio ID: " + _token.getOperationId() + "\r\nUnitary ID: " + _token.getUnitaryOperId() +
         "\r\nReturn Code: " + _returnCode + "\r\nReturn Code Level: " + _returnCodeLevel + "\r\nDate: " + _date;
}

std::string Acknowledgement::getReturnCode() const { return _returnCode; }

std::string Acknowledgement::getDate() const { return _date; }

Token Acknowledgement::getToken() const { return _token; }

}  // namespace VLR
