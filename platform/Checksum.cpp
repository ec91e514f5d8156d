#include "platform/Checksum.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>
#include <utility>

#include "api/VLR_Types.h"
#include "platform/Env.h"
#include "platform/FileKit.h"
#include "platform/Log.h"

namespace VLR {
namespace tools {
namespace {

const char kSignaturePrefix[] = "--- HMAC-SHA256 ";
const char kSignatureSuffix[] = " ---";
const std::size_t kMacHexLength = 64;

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

struct MacContextDeleter {
  void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};

// An HMAC-SHA256 context keyed once per thread and key, copied for each use: looking the
// algorithm up and keying it again on every call costs more than hashing a small file.
EVP_MAC_CTX* keyedMac(const std::string& key) {
  struct Keyed {
    std::string key;
    std::unique_ptr<EVP_MAC_CTX, MacContextDeleter> ctx;
  };
  thread_local Keyed kept;
  if (kept.ctx && kept.key == key) return kept.ctx.get();
  kept.ctx.reset();
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (mac == nullptr) return nullptr;
  std::unique_ptr<EVP_MAC_CTX, MacContextDeleter> ctx(EVP_MAC_CTX_new(mac));
  EVP_MAC_free(mac);
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  if (!ctx || EVP_MAC_init(ctx.get(), reinterpret_cast<const unsigned char*>(key.data()), key.size(), params) != 1) {
    return nullptr;
  }
  kept.key = key;
  kept.ctx = std::move(ctx);
  return kept.ctx.get();
}

// The HMAC in hexadecimal; empty when OpenSSL cannot compute it.
std::string hmacOf(const std::string& content, const std::string& key) {
  EVP_MAC_CTX* keyed = keyedMac(key);
  if (keyed == nullptr) return std::string();
  std::unique_ptr<EVP_MAC_CTX, MacContextDeleter> ctx(EVP_MAC_CTX_dup(keyed));
  unsigned char mac[EVP_MAX_MD_SIZE];
  std::size_t macSize = 0;
  if (!ctx || EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(content.data()), content.size()) != 1 ||
      EVP_MAC_final(ctx.get(), mac, &macSize, sizeof mac) != 1) {
    return std::string();
  }
  return toHex(mac, static_cast<unsigned int>(macSize));
}

bool isLowerHex(const std::string& text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Where the last line of text starts, and its text without its line end.
std::size_t lastLine(const std::string& text, std::string& line) {
  std::size_t end = text.size();
  if (end > 0 && text[end - 1] == '\n') --end;
  if (end > 0 && text[end - 1] == '\r') --end;
  const std::size_t feed = end == 0 ? std::string::npos : text.rfind('\n', end - 1);
  const std::size_t start = feed == std::string::npos ? 0 : feed + 1;
  line.assign(text, start, end - start);
  return start;
}

}  // namespace

MD5::Stream::Stream() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
  failed_ = !ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_md5(), nullptr) != 1;
}

MD5::Stream::~Stream() = default;

void MD5::Stream::update(const char* data, std::size_t size) {
  if (!failed_) failed_ = EVP_DigestUpdate(ctx_.get(), data, size) != 1;
}

std::string MD5::Stream::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (failed_ || EVP_DigestFinal_ex(ctx_.get(), digest, &size) != 1) {
    failed_ = true;
    return std::string();
  }
  failed_ = true;  // a finished context takes no more
  return toHex(digest, size);
}

long MD5::getFileSignature(const std::string& path, std::string& hex) {
  hex.clear();
  Stream stream;
  const std::error_code ec = Env::get()->readChunks(path, [&](const char* data, std::size_t size) {
    stream.update(data, size);
    return true;
  });
  if (ec) {
    logTrace(WARNING, "Cannot compute the MD5 digest of <" + path + ">", "MD5::getFileSignature");
    return ERROR_FILE_OPENING;
  }
  hex = stream.finish();
  return hex.empty() ? FAILED : OK;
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

// The content is taken by value and signed in place: a statistics file is large, and a caller
// that hands it over spares the copy.
std::string signText(std::string content, const std::string& key) {
  std::string text = std::move(content);
  const bool crlf = text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
  if (!text.empty() && text.back() != '\n') text += '\n';
  const std::string mac = hmacOf(text, key);
  if (mac.empty()) return std::string();
  text.append(kSignaturePrefix).append(mac).append(kSignatureSuffix).append(crlf ? "\r\n" : "\n");
  return text;
}

namespace {

// verifySignedText on text itself, which becomes the content.
long verifyInPlace(std::string& text, const std::string& key) {
  std::string line;
  const std::size_t start = lastLine(text, line);
  const std::size_t prefixSize = sizeof(kSignaturePrefix) - 1;
  const std::size_t suffixSize = sizeof(kSignatureSuffix) - 1;
  if (line.compare(0, prefixSize, kSignaturePrefix) != 0) return NOT_SIGNED;
  text.resize(start);
  if (line.size() != prefixSize + kMacHexLength + suffixSize ||
      line.compare(prefixSize + kMacHexLength, suffixSize, kSignatureSuffix) != 0) {
    return NOT_VALID;
  }
  const std::string stored = line.substr(prefixSize, kMacHexLength);
  const std::string mac = hmacOf(text, key);
  if (!isLowerHex(stored) || mac.size() != kMacHexLength || CRYPTO_memcmp(stored.data(), mac.data(), mac.size()) != 0)
    return NOT_VALID;
  return OK;
}

}  // namespace

long verifySignedText(const std::string& text, const std::string& key, std::string& content) {
  content = text;
  return verifyInPlace(content, key);
}

long readSignedFile(const std::string& file, const std::string& key, std::string& content) {
  if (Env::get()->readFile(file, content)) {
    content.clear();
    return ERROR_FILE_OPENING;
  }
  return verifyInPlace(content, key);
}

long readSignedFile(const std::string& file, const std::string& key, std::string& content,
                    std::unique_ptr<Env::HeldFile>& held) {
  if (Env::get()->readAndHold(file, content, held)) {
    content.clear();
    return ERROR_FILE_OPENING;
  }
  return verifyInPlace(content, key);
}

long writeSignedFile(const std::string& file, std::string content, const std::string& key) {
  const std::string text = signText(std::move(content), key);
  if (text.empty()) {
    logTrace(WARNING, "Cannot sign file <" + file + ">", "tools::writeSignedFile");
    return ERROR_FILE_WRITING;
  }
  return writeFileAtomic(file, text);
}

long addFileSignature(const std::string& file, const std::string& key) {
  std::string content;
  if (readSignedFile(file, key, content) == ERROR_FILE_OPENING) {
    logTrace(WARNING, "Cannot sign file <" + file + ">", "tools::addFileSignature");
    return ERROR_FILE_OPENING;
  }
  return writeSignedFile(file, std::move(content), key);
}

long verifyFileSignature(const std::string& file, const std::string& key) {
  std::string content;
  return readSignedFile(file, key, content);
}

long stripFileSignature(const std::string& file) {
  std::string content;
  // The key does not matter: only where the signature line starts is used.
  const long rc = readSignedFile(file, std::string(), content);
  if (rc == ERROR_FILE_OPENING) return rc;
  if (rc == NOT_SIGNED) return OK;
  return writeFileAtomic(file, content);
}

}  // namespace tools
}  // namespace VLR
