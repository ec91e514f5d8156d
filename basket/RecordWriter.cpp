#include "basket/RecordWriter.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>

#include "api/Conversions.h"
#include "api/VLR_Types.h"
#include "basket/Basket.h"
#include "basket/BasketSize.h"
#include "basket/RecordFile.h"
#include "platform/Env.h"
#include "platform/Log.h"

namespace VLR {

namespace {

// Failures of opening, as told apart from failures of writing.
bool isOpeningError(const std::error_code& ec) {
  switch (ec.value()) {
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
    case EACCES:
    case EPERM:
    case ELOOP:
    case ENAMETOOLONG:
    case EROFS:
      return true;
    default:
      return false;
  }
}

// Under the basket's lock, an unended last line met by an append is what a writer killed during
// its write left, or a hand edit: a torn record that must never travel. It moves to the file's
// place under the set-aside directory, ended there, and the file ends with its last whole
// record. Without the lock the line may still be being written: it is left alone. True when the
// file now ends with a line end.
bool setAsideFragment(const std::string& target, Env::FileLock* lock, BasketSize* size, const std::string& location) {
  if (lock == nullptr || size == nullptr) {
    logTrace(ERROR, "File <" + target + "> ends with an unended line and the basket's lock is not held", location);
    return false;
  }
  const std::string aside = RecordFile::asidePath(Basket::getRootBasketDir(), target);
  RecordFile::Moved moved;
  RecordFile::Failure failure;
  const long rc = RecordFile::setAside(target, aside, true, moved, failure, lock);
  size->add(moved.copied, aside);
  size->remove(moved.removed, target);
  if (rc != OK) {
    logTrace(ERROR,
             "Error moving the unended last line of <" + target + "> aside: <" + failure.path +
                 ">: " + failure.error.message(),
             location);
    return false;
  }
  logTrace(WARNING,
           "File <" + target +
               "> ended with an unended line (a writer stopped in the middle of its record): moved to <" + aside +
               ">, never sent",
           location);
  return true;
}

}  // namespace

std::string RecordWriter::plain(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = ' ';
  }
  return out;
}

std::string RecordWriter::escaped(const std::string& text) { return replaceAll(plain(text), "|", "#pipe#"); }

std::string RecordWriter::orNull(const std::string& text) { return text.empty() ? std::string("null") : text; }

long RecordWriter::append(const std::string& location, const std::string& path, const std::string& fileName,
                          const std::string& line) {
  logTrace(DEBUG, "Write object to file ...", location);
  if (!Basket::isReady()) {
    logTrace(ERROR, "Basket is not initialized, record not written: " + idefName(NO_INITIALIZATION), location);
    return NO_INITIALIZATION;
  }
  Env* env = Env::get();
  // A purge rewrites a file through a rename: an append into the file it replaces would be lost,
  // so appends wait for a purge in progress; and the quota is read and moved on in the same pass,
  // so that two processes never both take the last room. Without the lock the line still goes
  // in whole, against a quota measured by a walk.
  std::unique_ptr<Env::FileLock> lock;
  RecordFile::lockBasket(Basket::getRootBasketDir(), lock, location);
  std::optional<BasketSize> size;
  if (lock) size.emplace(*lock);
  if (Basket::isMaxSizeExceeded(size ? size->bytes() : BasketSize::walkTree()) == TRUE) {
    logTrace(ERROR, "Basket disk quota exeeded", location);
    return DISK_QUOTA_EXCEEDED;
  }
  const std::string target = path.empty() ? Basket::getBasketDir() + fileName : path;
  std::string record = plain(line);
  // A line the frame cannot carry would stop every later record of its file at the send.
  if (record.size() > RecordFile::kMaxLineBytes) {
    logTrace(ERROR,
             "Record of <" + toString(record.size()) + "> Bytes is longer than a basket frame (" +
                 toString(RecordFile::kMaxLineBytes) + " Bytes), not written to <" + target +
                 ">: " + idefName(ERROR_FILE_WRITING),
             location);
    return ERROR_FILE_WRITING;
  }
  record += '\n';

  // A file named outside the root directory lies outside the tree and leaves the figure as it is.
  const std::string& root = Basket::getRootBasketDir();
  const bool inTree = target.compare(0, root.size(), root) == 0;
  // A purge let in through a new lock file (another program deleted ours) would rename its cut over
  // this append: the lock is taken again first, which waits for it.
  bool lockedAgain = false;
  if (lock && lock->recheck(lockedAgain)) {
    logTrace(WARNING, "Error locking <" + RecordFile::lockPath(root) + "> again, the record goes in unlocked",
             location);
  }
  if (size && inTree) size->begin();
  bool created = false;
  bool unended = false;
  std::uint64_t appended = 0;
  std::error_code ec = env->appendLine(target, record, created, unended, appended);
  // Another process's start-up prunes the basket's empty directories: the writer makes its own
  // directory again (a few times, should a prune fall between the making and the append). A path
  // the caller gave is used as it stands.
  for (int tries = 0; tries < 3 && ec.value() == ENOENT && path.empty(); ++tries) {
    if (env->createDir(Basket::getBasketDir())) break;
    ec = env->appendLine(target, record, created, unended, appended);
  }
  bool moved = false;
  if (!ec && unended) {
    if (!inTree) {
      // A file of the caller's, which no send reads: the line only needs a line of its own.
      record.insert(record.begin(), '\n');
      ec = env->appendFile(target, record);
      if (!ec) appended = record.size();
    } else if (!setAsideFragment(target, lock.get(), size ? &*size : nullptr, location)) {
      ec = std::make_error_code(std::errc::io_error);
    } else {
      moved = true;
      ec = env->appendLine(target, record, created, unended, appended);
      if (!ec && unended) ec = std::make_error_code(std::errc::io_error);
    }
  }
  if (size && inTree) {
    size->add(appended, target);
    size->commit(created || moved);
  }
  if (ec && unended && inTree) {
    logTrace(ERROR, "Record not written to <" + target + ">: " + idefName(ERROR_FILE_WRITING), location);
    return ERROR_FILE_WRITING;
  }
  if (ec) {
    if (isOpeningError(ec)) {
      logTrace(ERROR, "Error opening file <" + target + ">", location);
      return ERROR_FILE_OPENING;
    }
    logTrace(ERROR, "Error writing file <" + target + ">: " + ec.message(), location);
    return ERROR_FILE_WRITING;
  }
  logTrace(INFORMATION, "File <" + target + "> updated successfully", location);
  logTrace(DEBUG, "Object saved successfully", location);
  return OK;
}

}  // namespace VLR
