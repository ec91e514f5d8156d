#include "platform/Checksum.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>

#include "api/VLR_Types.h"
#include "platform/Env.h"
#include "platform/FileKit.h"
#include "platform/Log.h"

namespace VLR {
namespace tools {
namespace {

const char* const kSignatureSuffix = ".sig";

std::string toHex(const unsigned char* bytes, unsigned int size) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    hex += digits[bytes[i] >> 4];
    hex += digits[bytes[i] & 0x0F];
  }
  return hex;
}

struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

bool hmacOfFile(const std::string& file, const std::string& key, std::string& hex) {
  std::string content;
  if (Env::get()->readFile(file, content)) return false;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macSize = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(content.data()),
           content.size(), mac, &macSize) == nullptr) {
    return false;
  }
  hex = toHex(mac, macSize);
  return true;
}

}  // namespace

long MD5::getFileSignature(const std::string& path, std::string& hex) {
  hex.clear();
  std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return FAILED;
  bool digestFailed = false;
  const std::error_code ec = Env::get()->readChunks(path, [&](const char* data, std::size_t size) {
    digestFailed = EVP_DigestUpdate(ctx.get(), data, size) != 1;
    return !digestFailed;
  });
  if (ec || digestFailed) {
    logTrace(WARNING, "Cannot compute the MD5 digest of <" + path + ">", "MD5::getFileSignature");
    return ERROR_FILE_OPENING;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1) return FAILED;
  hex = toHex(digest, size);
  return OK;
}

long MD5::getStringSignature(const std::string& text, std::string& hex) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr) != 1) {
    hex.clear();
    return FAILED;
  }
  hex = toHex(digest, size);
  return OK;
}

long addFileSignature(const std::string& file, const std::string& key) {
  std::string mac;
  if (!hmacOfFile(file, key, mac)) {
    logTrace(WARNING, "Cannot sign file <" + file + ">", "tools::addFileSignature");
    return ERROR_FILE_OPENING;
  }
  return writeFileAtomic(file + kSignatureSuffix, mac + "\n");
}

long verifyFileSignature(const std::string& file, const std::string& key) {
  std::string mac;
  if (!hmacOfFile(file, key, mac)) return ERROR_FILE_OPENING;
  std::string stored;
  if (Env::get()->readFile(file + kSignatureSuffix, stored)) return NOT_SIGNED;
  if (!stored.empty() && stored.back() == '\n') stored.pop_back();
  if (stored.size() != mac.size() || CRYPTO_memcmp(stored.data(), mac.data(), mac.size()) != 0) return NOT_VALID;
  return OK;
}

long stripFileSignature(const std::string& file) { return deleteFile(file + kSignatureSuffix); }

}  // namespace tools
}  // namespace VLR
