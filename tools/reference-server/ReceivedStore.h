#ifndef VELORA_TOOLS_REFERENCESERVER_RECEIVEDSTORE_H
#define VELORA_TOOLS_REFERENCESERVER_RECEIVEDSTORE_H

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Env.h"

namespace VLR {
namespace reference {

// What the server received, under the directory it was given:
//   frames/NNNN-<service>.xml   every request body, numbered in order of arrival across runs
//   records/<element>.log       the basket's record lines the server accepted, one per line
//   journal.log                 one line per request: time, number, service, verdict
//   catalogue/                  the sample archives the server sends
//   server.lock                 held by the server that uses the directory
// Every line is written whole with one write, CR and LF inside it written as spaces.
// Thread-safe.
class ReceivedStore {
 public:
  // Creates the directory, locks it for this store alone, makes the tree, ends a last line that
  // a killed run left unended and takes up the numbering where the frames kept there stop. False
  // (with why) when the directories cannot be made or another server holds the lock: two
  // numberings in one directory would overwrite each other's frames.
  bool open(const std::string& dir, std::string& why);

  // Keeps a request body; answers its number.
  int keepFrame(const std::string& service, const std::string& body);
  // Appends the request's line to the journal (number 0: a request refused before its body was
  // read, written "-") and answers the line, without its line feed.
  std::string journal(int number, const std::string& service, const std::string& verdict);
  // Appends the lines to the element's record file. False when they could not be written.
  bool keepRecords(const std::string& element, const std::vector<std::string>& lines);

  const std::string& dir() const { return dir_; }

 private:
  std::mutex mutex_;
  std::string dir_;
  int count_ = 0;
  std::unique_ptr<Env::FileLock> lock_;
};

}  // namespace reference
}  // namespace VLR

#endif
