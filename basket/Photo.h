#ifndef VELORA_BASKET_PHOTO_H
#define VELORA_BASKET_PHOTO_H

#include <string>

#include "framework/BusinessContainer.h"
#include "framework/Local.h"
#include "framework/Token.h"

namespace VLR {

class Error;
class InternalAccess;

// The identification of a repaired ECU, kept in the basket's "Photo.log" until the basket goes to
// the server. Built, validated and written within one Reparation::photo.
class Photo : public BusinessContainer, public Local {
 public:
  // INITIALIZED; mode is LOCAL_MODE or CONNECTED_MODE; the seven references empty.
  Photo(const Token& token, long mode, const std::string& vin);
  ~Photo() override;

  // "\r\nOperatio ID: ", "\r\nUnitary ID: ", "\r\nMode: ", "\r\nVIN: " with their values.
  std::string dump() const override;

  void setReferences(const std::string& hardRef, const std::string& softRef, const std::string& calRef,
                     const std::string& ieaCode);
  void setSupplier(const std::string& supplierCode, const std::string& supplierName,
                   const std::string& fabricationDate);

  // Replaces *error (freed) with a new verdict on the references. TRUE in every case.
  long validate(Error*& error) const;

 protected:
  // Appends the photo's line; an empty path means the server basket directory + "Photo.log".
  // The record writer's answers.
  long writeToFile(const std::string& path) override;
  // Reads nothing: NA.
  long loadFromFile(const std::string& path) override;

 private:
  friend class InternalAccess;
  Token token;
  std::string vin;
  long mode;
  std::string hardRef;
  std::string softRef;
  std::string calRef;
  std::string ieaCode;
  std::string supplierCode;
  std::string supplierName;
  std::string fabricationDate;
};

}  // namespace VLR

#endif
