#include "model/Download.h"

#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "api/Conversions.h"
#include "api/GlobalConstants.h"
#include "api/VLR_Types.h"
#include "cache/Cache.h"
#include "framework/InternalAccess.h"
#include "platform/Archiver.h"
#include "platform/Checksum.h"
#include "platform/Config.h"
#include "platform/Env.h"
#include "platform/FileKit.h"
#include "platform/Log.h"
#include "platform/XmlTools.h"

namespace VLR {

using tools::XmlTools;

const char* const Download::ARCHIVE_NAME = "tempS04.zip";

namespace {

const char* const kDownload = "DOWNLOAD";
const char* const kUri = "URI";
const char* const kFormat = "FORMAT";
const char* const kSignature = "SIGNATURE";
const char* const kFile = "FILE";
// The archive is unpacked here first, so that an archive with one unsafe entry is refused
// whole and only the download's own files reach the temporary directory.
const char* const kStagingName = "tempS04.d";

std::string stagingDir(const std::string& tempDir) { return tempDir + kStagingName + PATH_SEPARATOR; }

// A client path that names a directory and a file in it.
bool isClientPath(const std::string& path) {
  const std::string::size_type last = path.rfind(PATH_SEPARATOR[0]);
  return last != std::string::npos && last > 0 && last + 1 < path.size();
}

// A copy of the caller's earlier file that could not be put back is renamed to this mark in place
// of the process id: any process's next save of that file removes it, while a copy that a save in
// progress keeps bears its process's id and is spared. It is no temporary name of a process, so no
// other clean-up takes it.
const char* const kKeptMark = "|tmp-kept-";

// The copies of the caller's files that a save could not remove (or mark as kept); the next save of
// the same file removes them.
struct KeptCopies {
  std::mutex mutex;
  std::set<std::string> paths;
};

KeptCopies& keptCopies() {
  static KeptCopies* const kept = new KeptCopies();
  return *kept;
}

// Removes a copy kept of a caller's file; one that cannot be removed is left to the next save of
// that file (tools::deleteFile logs why).
void discardCopy(const std::string& copy) {
  KeptCopies& kept = keptCopies();
  const bool removed = tools::deleteFile(copy) == OK;
  std::lock_guard<std::mutex> lock(kept.mutex);
  if (removed) {
    kept.paths.erase(copy);
  } else {
    kept.paths.insert(copy);
  }
}

// Removes the copies of clientUri that earlier saves left beside it: those this process could not
// remove, and those of processes that have ended (the caller's directories are no place for a
// start-up clean-up).
void removeOldCopies(const std::string& clientUri) {
  const std::string prefix = clientUri + "|tmp-";
  std::vector<std::string> ours;
  {
    KeptCopies& kept = keptCopies();
    std::lock_guard<std::mutex> lock(kept.mutex);
    for (auto it = kept.paths.lower_bound(prefix); it != kept.paths.end() && it->compare(0, prefix.size(), prefix) == 0;
         ++it) {
      ours.push_back(*it);
    }
  }
  for (const std::string& copy : ours) discardCopy(copy);

  const std::string dir = tools::dirName(clientUri);
  const std::string namePrefix = tools::baseName(prefix);
  const std::string keptPrefix = tools::baseName(clientUri) + kKeptMark;
  std::vector<Env::DirEntry> entries;
  if (Env::get()->listEntries(dir, entries)) return;
  std::vector<Env::DirEntry> beside;
  for (Env::DirEntry& entry : entries) {
    if (entry.kind != Env::DirEntry::REGULAR) continue;
    if (entry.name.compare(0, keptPrefix.size(), keptPrefix) == 0) {
      discardCopy(dir + entry.name);
    } else if (entry.name.compare(0, namePrefix.size(), namePrefix) == 0) {
      beside.push_back(std::move(entry));
    }
  }
  if (!beside.empty()) tools::removeLeftoverTemporaryFiles(dir, beside);
}

}  // namespace

Download::Download() : format(ZIP), allFilesCached(NO), archiveInFile(false), archiveWritten(false), archiveSize(0) {
  std::string home;
  config::Config::getVeloraHome(home);
  tempDir = home + TEMP_DIR;
}

Download::~Download() = default;

std::string Download::getClientUri() const { return tempDir + ARCHIVE_NAME; }

std::string Download::getServerUri() const { return serverUri; }

void Download::setData(const std::string& bytes) {
  data = bytes;
  archiveInFile = false;
}

void Download::setArchiveFile(std::uint64_t size, const std::string& digest, bool written) {
  data.clear();
  archiveInFile = true;
  archiveWritten = written;
  archiveSize = size;
  archiveDigest = digest;
}

bool Download::needsArchive() const { return allFilesCached != YES; }

unsigned long Download::getFilesNumber(long type) const {
  if (type == ALL) return static_cast<unsigned long>(files.size());
  return files.count(type) != 0 ? 1 : 0;
}

long Download::exportToXml(DOMElement*& elem, DOMDocument*& doc) {
  const std::string location = "Download::exportToXml";
  logTrace(DEBUG, "Exporting object ...", location);
  if (XmlTools::addElement(kDownload, "", elem, doc) != OK) {
    logTrace(ERROR, std::string("Failed to create <") + kDownload + "> node", location);
    return FAILED;
  }
  struct Item {
    const char* name;
    std::string value;
    const char* attachTail;
  };
  std::vector<Item> items = {{kUri, serverUri, "> node"}, {kFormat, idefName(format), ">"}};
  if (!signature.empty()) items.push_back({kSignature, signature, ">"});
  for (const Item& item : items) {
    DOMElement* child = nullptr;
    if (XmlTools::addElement(item.name, item.value, child, doc) != OK) {
      logTrace(ERROR, std::string("Failed to create <") + item.name + "> node", location);
      return FAILED;
    }
    if (XmlTools::appendChild(child, elem) != OK) {
      logTrace(ERROR, std::string("Error attaching <") + item.name + "> node to <" + kDownload + item.attachTail,
               location);
      return FAILED;
    }
  }
  for (auto& entry : files) {
    DOMElement* fileElem = nullptr;
    const long code = InternalAccess::exportToXml(entry.second, fileElem, doc);
    if (code != OK) {
      logTrace(ERROR, "Error adding FILE <" + entry.second.getName() + "> de type <" + idefName(entry.first) + ">",
               location);
      return code;
    }
    if (XmlTools::appendChild(fileElem, elem) != OK) {
      logTrace(ERROR, std::string("Error attaching <") + kFile + "> node to <" + kDownload + ">", location);
      return FAILED;
    }
  }
  logTrace(DEBUG, "Object exported successfully", location);
  return OK;
}

long Download::importFromXml(const DOMElement* elem) {
  const std::string location = "Download::importFromXml";
  logTrace(DEBUG, "Importing object ...", location);
  // The download's own items are its children: a file's "URI" or "SIGNATURE" is never taken
  // for them.
  const std::pair<const char*, std::string*> items[] = {{kUri, &serverUri}, {kSignature, &signature}};
  for (const auto& item : items) {
    DOMElement* child = nullptr;
    if (XmlTools::getChildElementByTagName(elem, item.first, child) != OK) {
      logTrace(WARNING, std::string("Failed to retrieve <") + item.first + "> node", location);
      continue;
    }
    std::string value;
    if (XmlTools::getElementValue(child, value) != OK) {
      logTrace(WARNING, std::string("Failed to retrieve <") + item.first + "> node value", location);
      continue;
    }
    *item.second = value;
  }
  std::vector<DOMElement*> fileElems;
  if (XmlTools::getElementListByTagName(elem, kFile, fileElems) != OK) {
    logTrace(ERROR, std::string("Failed to obtain <") + kFile + "> node list", location);
    return FAILED;
  }
  files.clear();
  for (const DOMElement* fileElem : fileElems) {
    File file("");
    const long code = InternalAccess::importFromXml(file, fileElem);
    if (code != OK) {
      logTrace(ERROR, std::string("Error importing node <") + kFile + "> :" + idefName(code), location);
      return code;
    }
    files.emplace(file.getType(), file);
  }
  logTrace(DEBUG, "Object imported successfully", location);
  return OK;
}

long Download::verifySignature() {
  const std::string location = "Download::verifySignature";
  logTrace(DEBUG, "Validating download <" + serverUri + "> signature ...", location);
  if (signature.empty()) {
    logTrace(INFORMATION, "The Download (zip file) is not signed", location);
    return OK;
  }
  // An archive received into its file was digested on the way.
  std::string digest = archiveInFile ? archiveDigest : std::string();
  if (!archiveInFile && tools::MD5::getFileSignature(getClientUri(), digest) != OK) return NOT_CERTIFIED;
  if (digest.empty()) return NOT_CERTIFIED;
  if (digest == signature) {
    logTrace(INFORMATION, "Download signature validated successfully", location);
    return OK;
  }
  logTrace(ERROR, "Error validating signature: CORVEX: <" + signature + "> | VELORA: <" + digest + ">", location);
  return NOT_CERTIFIED;
}

long Download::getFileByType(long type, File*& file) {
  const std::string location = "Download::getFileByType";
  logTrace(DEBUG, "Searching <" + idefName(type) + "> file ...", location);
  const auto found = files.find(type);
  if (found == files.end()) {
    logTrace(DEBUG, "<" + idefName(type) + "> file not found", location);
    return NOT_FOUND;
  }
  file = &found->second;
  logTrace(DEBUG, "Found file <" + file->getName() + ">", location);
  return OK;
}

long Download::addFile(long type, const File& file) {
  const std::string location = "Download::addFile";
  logTrace(DEBUG, "Adding <" + idefName(type) + "> file <" + file.getName() + "> ...", location);
  if (!files.emplace(type, file).second) {
    logTrace(DEBUG, "<" + idefName(type) + "> file already exist", location);
    return FAILED;
  }
  logTrace(DEBUG, "<" + idefName(type) + "> file <" + file.getName() + "> inserted successfully", location);
  return OK;
}

long Download::checkFileNames(const std::string& location) const {
  for (const auto& entry : files) {
    const File& file = entry.second;
    const std::string name = file.getName();
    // The name becomes a path in the temporary directory, beside the archive and its staging
    // directory; the identifier names the file's archive in the cache.
    const bool nameUsable = tools::isPlainComponent(name) && name != ARCHIVE_NAME && name != kStagingName;
    const bool idUsable = file.getId().empty() || tools::isPlainComponent(file.getId());
    if (!nameUsable || !idUsable) {
      logTrace(ERROR,
               "Invalid name or identifier for <" + idefName(entry.first) + "> file: <" + name + "|" + file.getId() +
                   "> (" + idefName(NO_PATH) + ")",
               location);
      return NO_PATH;
    }
  }
  return OK;
}

long Download::retrieveFilesFromCache() {
  const std::string location = "Download::retrieveFilesFromCache";
  logTrace(INFORMATION, "Retrieving file(s) from VELORA cache ...", location);
  long result = OK;
  long allCached = YES;
  for (auto& entry : files) {
    File& file = entry.second;
    if (file.getId().empty()) {
      logTrace(INFORMATION, "ID not specified for file <" + file.getName() + ">", location);
    } else if (!tools::isPlainComponent(file.getName()) || !tools::isPlainComponent(file.getId())) {
      logTrace(ERROR, "Invalid name or identifier for file <" + file.getName() + "|" + file.getId() + ">", location);
      result = NO_PATH;
    } else {
      file.setTempUri(tempDir + file.getName());
      File* record = &file;
      const long code = Cache::findFile(record);
      logTrace(INFORMATION,
               "Retrieving file <" + file.getName() + "|" + file.getId() + "> from VELORA Cache: " + idefName(code),
               location);
      if (code != OK) result = code;
    }
    if (file.getIsCached() != YES) allCached = NO;
  }
  allFilesCached = allCached;
  return result;
}

long Download::loadFilesUri(std::map<long, std::string> uris) {
  const std::string location = "Download::loadFilesUri";
  for (const auto& uri : uris) {
    File* file = nullptr;
    if (getFileByType(uri.first, file) != OK) {
      logTrace(WARNING, "There is no file with type <" + idefName(uri.first) + ">", location);
      continue;
    }
    file->setClientUri(uri.second);
    logTrace(INFORMATION, "File <" + idefName(uri.first) + "> URI defined: <" + file->getClientUri() + ">", location);
  }
  return OK;
}

void Download::restoreFiles(std::map<long, std::string>& backups, std::size_t count, const std::string& location) {
  std::size_t done = 0;
  for (auto entry = files.begin(); entry != files.end() && done < count; ++entry, ++done) {
    const std::string clientUri = entry->second.getClientUri();
    const auto backup = backups.find(entry->first);
    const bool existed = backup != backups.end();
    // A file that was not there before and did not arrive needs nothing.
    if (!existed && tools::doesPathExist(clientUri) != YES) continue;
    const long code = existed ? tools::renameFile(backup->second, clientUri, YES) : tools::deleteFile(clientUri);
    if (code == OK) {
      logTrace(WARNING, "File <" + clientUri + "> " + (existed ? "restored" : "removed"), location);
    } else if (existed) {
      // The copy is then the only one of the caller's earlier file: it stays, until the next
      // save of that file, whichever process makes it.
      const std::string& copy = backup->second;
      const std::string kept = clientUri + kKeptMark + copy.substr(copy.rfind("|tmp-") + 5);
      const bool marked = tools::renameFile(copy, kept, NO) == OK;
      if (!marked) {
        KeptCopies& copies = keptCopies();
        std::lock_guard<std::mutex> lock(copies.mutex);
        copies.paths.insert(copy);
      }
      logTrace(ERROR,
               "File <" + clientUri + "> left changed: " + idefName(code) + ", its earlier content is kept in <" +
                   (marked ? kept : copy) + ">",
               location);
      backups.erase(backup);
    } else {
      logTrace(ERROR, "File <" + clientUri + "> left changed: " + idefName(code), location);
    }
  }
}

long Download::tempFileDigest(const std::string& name, const std::string& path, std::string& digest) const {
  const auto found = extracted.find(name);
  std::uint64_t size = 0;
  // The size tells a file that went or was replaced since; reading it answers as it always did.
  if (found != extracted.end() && !Env::get()->fileSize(path, size) && size == found->second.size) {
    digest = found->second.digest;
    return OK;
  }
  return tools::MD5::getFileSignature(path, digest);
}

long Download::saveFiles() {
  const std::string location = "Download::saveFiles";
  logTrace(INFORMATION, "Saving downloaded file(s) ...", location);
  logTrace(INFORMATION, "All requested files are cached: " + idefName(allFilesCached), location);

  // Everything that can be checked is checked before the caller's files are touched.
  long code = checkFileNames(location);
  if (code != OK) return code;
  for (const auto& entry : files) {
    if (!isClientPath(entry.second.getClientUri())) {
      logTrace(ERROR,
               "Directory and/or file not specified for <" + idefName(entry.first) + "> file: <" +
                   entry.second.getClientUri() + ">",
               location);
      return NO_PATH;
    }
  }
  // Digests of an earlier extraction say nothing of what the cache put in the temporary directory.
  extracted.clear();
  if (allFilesCached != YES) {
    code = writeToFile();
    if (code != OK) {
      logTrace(ERROR, "An error occurred while saving downloaded file(s): " + idefName(code), location);
      return code;
    }
  }
  for (auto& entry : files) {
    File& file = entry.second;
    file.setTempUri(tempDir + file.getName());
    std::string digest;
    if (tempFileDigest(file.getName(), file.getTempUri(), digest) != OK || digest != file.getSignature()) {
      logTrace(ERROR,
               "Error validating signature of <" + idefName(entry.first) + "> file <" + file.getName() +
                   ">: CORVEX: <" + file.getSignature() + "> | VELORA: <" + digest + ">",
               location);
      // An uncertified copy is never left where a later save could take it.
      tools::deleteFile(file.getTempUri());
      logTrace(ERROR, "An error occurred while saving downloaded file(s): " + idefName(NOT_CERTIFIED), location);
      return NOT_CERTIFIED;
    }
  }

  // A copy of each file that the caller has at a client path, to put back if a later file
  // cannot be installed.
  std::map<long, std::string> backups;
  auto discardBackups = [&backups] {
    for (const auto& kept : backups) discardCopy(kept.second);
  };
  for (const auto& entry : files) {
    const std::string clientUri = entry.second.getClientUri();
    removeOldCopies(clientUri);
    if (tools::doesPathExist(clientUri) != YES) continue;
    const std::string backup = tools::temporaryNameBeside(clientUri);
    if (tools::copyFile(clientUri, backup, NO) != OK) {
      logTrace(ERROR, "Error keeping a copy of <" + clientUri + ">: nothing installed", location);
      // A copy whose write or close failed leaves part of it behind.
      discardCopy(backup);
      discardBackups();
      return ERROR_FILE_WRITING;
    }
    backups.emplace(entry.first, backup);
  }

  std::size_t installed = 0;
  for (auto& entry : files) {
    File& file = entry.second;
    code = file.writeToFile();
    if (code != OK) {
      logTrace(ERROR, "An error occurred while saving file <" + idefName(entry.first) + "> : " + idefName(code),
               location);
      logTrace(ERROR, "CORVEX URI: <" + file.getServerUri() + ">, VELORA URI <" + file.getClientUri() + ">", location);
      // The failed file may have reached its client path before failing: put it back too.
      restoreFiles(backups, installed + 1, location);
      discardBackups();
      return code;
    }
    ++installed;
  }
  discardBackups();
  logTrace(INFORMATION, "File(s) saved successfully", location);
  return OK;
}

long Download::writeToFile() {
  const std::string location = "Download::writeToFile";
  const std::string archive = getClientUri();
  const std::string staging = stagingDir(tempDir);
  logTrace(INFORMATION, "Saving data to <" + archive + "> ...", location);
  logTrace(DEBUG, "Archive data size = " + toString(archiveInFile ? archiveSize : data.size()) + " Bytes", location);

  extracted.clear();
  long code = checkFileNames(location);
  if (code != OK) return code;
  // Nothing that an earlier download left may be taken for this one's.
  std::vector<std::string> leftovers;
  if (!archiveInFile) leftovers.push_back(archive);
  for (const auto& entry : files) {
    if (entry.second.getIsCached() != YES) leftovers.push_back(tempDir + entry.second.getName());
  }
  for (const std::string& path : leftovers) {
    if (tools::deleteFile(path) != OK) {
      logTrace(ERROR, "Error removing <" + path + "> left by an earlier download", location);
      return ERROR_FILE_WRITING;
    }
  }
  if (tools::deleteDirectory(staging) != OK) {
    logTrace(ERROR, "Error removing <" + staging + "> left by an earlier download", location);
    return ERROR_FILE_WRITING;
  }

  const bool written = archiveInFile
                           ? archiveWritten
                           : tools::createDirectory(tempDir) == OK && tools::writeFileAtomic(archive, data) == OK;
  if (!written) {
    logTrace(ERROR, "Error creating file " + archive, location);
    return ERROR_FILE_WRITING;
  }
  logTrace(DEBUG, "Temporary file <" + archive + "> created successfully", location);

  // A failed archive is of no further use: left behind it would only take the disk until the
  // next download.
  auto discard = [&](long failure) {
    tools::deleteDirectory(staging);
    if (tools::deleteFile(archive) != OK) {
      logTrace(WARNING, "Error deleting temporary archive file <" + archive + ">", location);
    }
    return failure;
  };
  code = verifySignature();
  if (code != OK) return discard(code);

  // Only the download's own files are unpacked: an unsigned archive may hold anything else.
  std::vector<std::string> wanted;
  for (const auto& entry : files) {
    if (entry.second.getIsCached() != YES) wanted.push_back(entry.second.getName());
  }
  code = tools::Archiver::extractEntries(archive, format, staging, wanted, &extracted);
  if (code != OK) {
    logTrace(ERROR, "Error decompressing file: " + archive + " (" + idefName(code) + ")", location);
    return discard(ERROR_ZIP);
  }
  for (const std::string& name : wanted) {
    if (tools::renameFile(staging + name, tempDir + name, YES) != OK) {
      logTrace(ERROR, "Error extracting <" + name + "> to <" + tempDir + ">", location);
      extracted.clear();
      return discard(ERROR_FILE_WRITING);
    }
  }
  if (tools::deleteDirectory(staging) != OK) {
    logTrace(WARNING, "Error deleting temporary directory <" + staging + ">", location);
  }
  logTrace(INFORMATION, "Temporary file(s) extracted successfully", location);

  code = tools::deleteFile(archive);
  if (code != OK) {
    logTrace(WARNING, "Error deleting temporary archive file <" + archive + ">: " + idefName(code), location);
  } else {
    logTrace(DEBUG, "Temporary archive file <" + archive + "> deleted successfully", location);
  }
  return OK;
}

std::string Download::dump() const {
  std::string text = "\r\nDownload\r\n-------------- \r\nServer URI: " + serverUri + "\r\nSignature: " + signature +
                     "\r\nClient URI: " + getClientUri();
  for (const auto& entry : files) text += "\r\nFile list: \r\n-------------- " + entry.second.dump() + "\n";
  return text;
}

}  // namespace VLR
