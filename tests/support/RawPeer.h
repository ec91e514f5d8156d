#ifndef VELORA_TESTS_SUPPORT_RAWPEER_H
#define VELORA_TESTS_SUPPORT_RAWPEER_H

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace VLR {
namespace testing {

// A peer on 127.0.0.1 that speaks whatever the test scripts, byte for byte, where the stand-in
// server would speak proper HTTP: a proxy that refuses a tunnel, a server that breaks off after
// its status line, a service that is no HTTP at all. Each connection: the request's head (up to
// its blank line) is read, the reply written, the sending side shut, and what the client still
// sends read and dropped until it closes.
class RawPeer {
 public:
  explicit RawPeer(std::string reply);
  ~RawPeer();
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  int port() const { return port_; }
  // The request heads read so far, in order.
  std::vector<std::string> heads() const;

 private:
  void serve();
  void answer(int fd);

  const std::string reply_;
  int listener_ = -1;
  int port_ = -1;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> heads_;
  std::thread thread_;
};

}  // namespace testing
}  // namespace VLR

#endif
