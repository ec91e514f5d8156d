#include "connected/DownloadAnswer.h"

#include <cstring>
#include <system_error>
#include <utility>

#include "api/Conversions.h"
#include "api/VLR_Types.h"
#include "platform/Archiver.h"
#include "platform/Env.h"
#include "platform/FileKit.h"
#include "platform/Log.h"
#include "platform/XmlParser.h"

namespace VLR {
namespace {

const char* const kLocation = "ConnectedReparation::getDownload";
// How much of the archive waits in memory between two writes.
const std::size_t kChunkBytes = std::size_t{1} << 20;
const std::size_t kSignatureBytes = 4;

bool isArchiveSignature(const std::string& head) {
  return head.compare(0, kSignatureBytes, "PK\x03\x04", kSignatureBytes) == 0 ||
         head.compare(0, kSignatureBytes, "PK\x05\x06", kSignatureBytes) == 0;
}

}  // namespace

const std::uint64_t DownloadAnswer::kMaxArchiveBytes = tools::Archiver::MAX_EXTRACTED_SIZE;

DownloadAnswer::DownloadAnswer(std::string archive, bool keep)
    : archive_(std::move(archive)), keep_(keep), partial_(tools::temporaryNameBeside(archive_)) {}

DownloadAnswer::~DownloadAnswer() {
  if (started_) Env::get()->deleteFile(partial_);
  if (placed_ && tools::doesPathExist(archive_) == YES) tools::deleteFile(archive_);
}

bool DownloadAnswer::receive(const char* data, std::size_t size, std::string& refusal) {
  if (kind_ == ARCHIVE) return takeArchive(data, size, refusal);
  if (size > tools::XmlParser::kMaxTextBytes - text_.size()) {
    refusal = "answer longer than " + toString(static_cast<std::uint64_t>(tools::XmlParser::kMaxTextBytes)) +
              " bytes and no archive";
    return false;
  }
  text_.append(data, size);
  if (kind_ == UNDECIDED && text_.size() >= kSignatureBytes) decide(isArchiveSignature(text_) ? ARCHIVE : TEXT);
  return kind_ != ARCHIVE || takeArchive(nullptr, 0, refusal);
}

void DownloadAnswer::decide(Kind kind) {
  kind_ = kind;
  if (kind_ != ARCHIVE) return;
  // The bytes read to decide are the archive's first.
  pending_.swap(text_);
  text_.clear();
  text_.shrink_to_fit();
  pending_.reserve(kChunkBytes);
  md5_.update(pending_.data(), pending_.size());
  size_ = pending_.size();
  if (!keep_) {
    pending_.clear();
    return;
  }
  const std::error_code ec = Env::get()->createDir(tools::dirName(archive_));
  if (ec) return failWrite(tools::dirName(archive_), ec);
  started_ = true;
  const std::error_code created = Env::get()->writeFile(partial_, std::string(), false);
  if (created) failWrite(archive_, created);
}

bool DownloadAnswer::takeArchive(const char* data, std::size_t size, std::string& refusal) {
  if (size > kMaxArchiveBytes - size_) {
    refusal = "archive longer than " + toString(kMaxArchiveBytes) + " bytes";
    return false;
  }
  if (size > 0) {
    md5_.update(data, size);
    size_ += size;
    // A file that cannot be written is told when the archive is saved; the rest is only counted.
    if (keep_ && !failed_) pending_.append(data, size);
  }
  if (pending_.size() >= kChunkBytes) writePending();
  return true;
}

void DownloadAnswer::writePending() {
  if (keep_ && !failed_ && !pending_.empty()) {
    const std::error_code ec = Env::get()->appendFile(partial_, pending_);
    if (ec) failWrite(archive_, ec);
  }
  pending_.clear();
}

void DownloadAnswer::failWrite(const std::string& path, const std::error_code& ec) {
  failed_ = true;
  pending_.clear();
  pending_.shrink_to_fit();
  logTrace(WARNING, "Error writing <" + path + ">: " + ec.message(), kLocation);
}

void DownloadAnswer::finish() {
  // Too short to carry a signature: nothing at all is an (empty) archive, anything else a frame.
  if (kind_ == UNDECIDED) decide(text_.empty() ? ARCHIVE : TEXT);
  if (kind_ != ARCHIVE) return;
  writePending();
  digest_ = md5_.finish();
  if (!keep_ || failed_) return;
  const std::error_code ec = Env::get()->rename(partial_, archive_, true);
  if (ec) return failWrite(archive_, ec);
  started_ = false;
  placed_ = true;
}

}  // namespace VLR
