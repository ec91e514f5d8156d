#ifndef VELORA_PLATFORM_CHECKSUM_H
#define VELORA_PLATFORM_CHECKSUM_H

#include <cstddef>
#include <memory>
#include <string>

#include "platform/Env.h"

struct evp_md_ctx_st;

namespace VLR {
namespace tools {

// MD5 digests as 32 lower-case hexadecimal digits.
class MD5 {
 public:
  // The digest of bytes given piece by piece, so that what is digested need not be held whole.
  class Stream {
   public:
    Stream();
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    void update(const char* data, std::size_t size);
    // The digest of every byte given; "" when OpenSSL failed. The stream is done with then.
    std::string finish();

   private:
    std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st*)> ctx_;
    bool failed_ = false;
  };

  MD5() = delete;
  // OK, or ERROR_FILE_OPENING when the file cannot be read (hex cleared).
  static long getFileSignature(const std::string& path, std::string& hex);
  // Always OK.
  static long getStringSignature(const std::string& text, std::string& hex);
};

// A signed file carries its signature as its last line: "--- HMAC-SHA256 " + the HMAC-SHA256 of
// the content before it with the key, in lower-case hexadecimal, + " ---", ended like the
// content's last line. Content and signature are thus replaced together by one rename: a reader,
// or a process killed in the middle of a save, never sees new content with an old signature.
// Content that does not end with a line feed gets one before the signature line. The key is
// never logged.

// The content followed by its signature line; empty when the signature cannot be computed.
std::string signText(std::string content, const std::string& key);
// Checks a signed text. OK when its signature line matches its content; NOT_SIGNED when its last
// line is no signature line; NOT_VALID on a mismatch or a malformed signature line. content gets
// the text without the signature line (the whole text when there is none), whatever the answer.
long verifySignedText(const std::string& text, const std::string& key, std::string& content);

// Reads a signed file once and checks it on the bytes read: the answers of verifySignedText, or
// ERROR_FILE_OPENING when the file cannot be read (content cleared).
long readSignedFile(const std::string& file, const std::string& key, std::string& content);
// The same, the file kept open in held where the Env can (Env::readAndHold).
long readSignedFile(const std::string& file, const std::string& key, std::string& content,
                    std::unique_ptr<Env::HeldFile>& held);
// Replaces the file with the content and its signature line in one atomic write. OK, or
// ERROR_FILE_WRITING with the file as it was.
long writeSignedFile(const std::string& file, std::string content, const std::string& key);

// Signs the file as it is now (an existing signature line is replaced). OK, ERROR_FILE_OPENING
// (file unreadable) or ERROR_FILE_WRITING (the file is then as it was).
long addFileSignature(const std::string& file, const std::string& key);
// The answers of readSignedFile.
long verifyFileSignature(const std::string& file, const std::string& key);
// Removes the signature line; a file without one is OK and unchanged. ERROR_FILE_OPENING or
// ERROR_FILE_WRITING on failure.
long stripFileSignature(const std::string& file);

}  // namespace tools
}  // namespace VLR

#endif
