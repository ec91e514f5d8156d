#ifndef VELORA_CONNECTED_DOWNLOADANSWER_H
#define VELORA_CONNECTED_DOWNLOADANSWER_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Checksum.h"
#include "platform/HttpConnection.h"

namespace VLR {

// The answer to a download request, taken as it arrives. Its first bytes tell what it is: an
// archive (a ZIP local-file or end-of-central-directory signature, or no byte at all) goes
// straight to the archive's file, digested on the way and never held whole; anything else is
// an XML frame, held as text within what the parser accepts.
class DownloadAnswer : public com::HttpConnection::Receiver {
 public:
  // The largest archive taken: one extraction never writes more.
  static const std::uint64_t kMaxArchiveBytes;

  // archive: where the archive goes. keep false: an archive is only measured and digested (the
  // cache holds every file it carries).
  DownloadAnswer(std::string archive, bool keep);
  // Removes what it wrote that nobody took away: a partial archive, or one left unextracted.
  ~DownloadAnswer() override;

  bool receive(const char* data, std::size_t size, std::string& refusal) override;
  // After the post answered OK: settles what a short answer is and puts the archive, complete,
  // at its path.
  void finish();

  bool isArchive() const { return kind_ == ARCHIVE; }
  // The XML frame.
  const std::string& text() const { return text_; }
  // The archive's size and MD5 digest ("" when it could not be computed).
  std::uint64_t size() const { return size_; }
  const std::string& digest() const { return digest_; }
  // True when the whole archive is at its path.
  bool written() const { return placed_; }

 private:
  enum Kind { UNDECIDED, ARCHIVE, TEXT };

  void decide(Kind kind);
  bool takeArchive(const char* data, std::size_t size, std::string& refusal);
  void writePending();
  void failWrite(const std::string& path, const std::error_code& ec);

  const std::string archive_;
  const bool keep_;
  const std::string partial_;  // the archive's name while it arrives
  Kind kind_ = UNDECIDED;
  std::string text_;     // the frame, or the first bytes while undecided
  std::string pending_;  // archive bytes not yet on disk
  tools::MD5::Stream md5_;
  std::uint64_t size_ = 0;
  std::string digest_;
  bool started_ = false;  // the partial file was created
  bool failed_ = false;
  bool placed_ = false;
};

}  // namespace VLR

#endif
