#ifndef VELORA_TOOLS_REFERENCESERVER_RECEIVEDSTORE_H
#define VELORA_TOOLS_REFERENCESERVER_RECEIVEDSTORE_H

#include <mutex>
#include <string>
#include <vector>

namespace VLR {
namespace reference {

// What the server received, under the directory it was given:
//   frames/NNNN-<service>.xml   every request body, numbered in order of arrival
//   records/<element>.log       the basket's record lines the server accepted, one per line
//   journal.log                 one line per request: number, service, verdict
//   catalogue/                  the sample archives the server sends
// Thread-safe.
class ReceivedStore {
 public:
  // Creates the directories. False (with why) when they cannot be made.
  bool open(const std::string& dir, std::string& why);

  // Keeps a request body; answers its number.
  int keepFrame(const std::string& service, const std::string& body);
  void journal(int number, const std::string& service, const std::string& verdict);
  void keepRecords(const std::string& element, const std::vector<std::string>& lines);

  const std::string& dir() const { return dir_; }

 private:
  void append(const std::string& path, const std::string& text);

  std::mutex mutex_;
  std::string dir_;
  int count_ = 0;
};

}  // namespace reference
}  // namespace VLR

#endif
