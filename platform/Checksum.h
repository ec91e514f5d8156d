#ifndef VELORA_PLATFORM_CHECKSUM_H
#define VELORA_PLATFORM_CHECKSUM_H

#include <string>

namespace VLR {
namespace tools {

// MD5 digests as 32 lower-case hexadecimal digits.
class MD5 {
 public:
  MD5() = delete;
  // OK, or ERROR_FILE_OPENING when the file cannot be read (hex cleared).
  static long getFileSignature(const std::string& path, std::string& hex);
  // Always OK.
  static long getStringSignature(const std::string& text, std::string& hex);
};

// Signed files keep their exact content; the signature (HMAC-SHA256 of the content with the
// key, in hexadecimal) lives beside the file in file + ".sig". The key is never logged.

// Signs the file as it is now. OK, ERROR_FILE_OPENING (file unreadable) or ERROR_FILE_WRITING.
long addFileSignature(const std::string& file, const std::string& key);
// OK when the signature matches the content; NOT_SIGNED without signature; NOT_VALID on a
// mismatch; ERROR_FILE_OPENING when the file cannot be read.
long verifyFileSignature(const std::string& file, const std::string& key);
// Removes the signature; a file without one is OK. ERROR_FILE_WRITING when it cannot be removed.
long stripFileSignature(const std::string& file);

}  // namespace tools
}  // namespace VLR

#endif
