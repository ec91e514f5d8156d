#ifndef VELORA_TOOLS_REFERENCESERVER_CONNECTIONSERVER_H
#define VELORA_TOOLS_REFERENCESERVER_CONNECTIONSERVER_H

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

namespace VLR {
namespace reference {

// cpp-httplib's server with connections that cannot hold it: several are served at once, each
// on a thread of its own (a slow client holds up no other) for one request that must arrive and
// be answered within its limits, and stop() ends them all at once instead of waiting for slow
// clients. Beyond `workers` connections at once, the next waits for one to end.
class ConnectionServer : public httplib::Server {
 public:
  struct Limits {
    std::chrono::milliseconds silence{5000};   // the longest pause inside a request or its answer
    std::chrono::milliseconds request{15000};  // a whole connection: request, answer and close
    std::size_t workers = 1024;                // connections served at once, each on its own thread
    std::size_t unread = 1 << 20;              // bytes of an unread body dropped before closing
    std::size_t head = 64 << 10;               // bytes of the request line and headers
    std::size_t bodies = 64 << 20;             // bytes of request bodies held at once, all connections
  };

  explicit ConnectionServer(const Limits& limits);
  ~ConnectionServer() override;
  ConnectionServer(const ConnectionServer&) = delete;
  ConnectionServer& operator=(const ConnectionServer&) = delete;

  // Binds 127.0.0.1:port (0: a free port), failing while another socket listens there. The port
  // bound, or -1 with the reason in why.
  int bindLoopback(int port, std::string& why);
  // Serves until stop(). False when the server could not listen.
  bool serve();
  // From any thread, also before serve() started (serve() then returns at once). Returns once
  // serve() has returned.
  void stop();

 private:
  bool process_and_close_socket(socket_t sock) override;

  Limits limits_;
  int wake_[2] = {-1, -1};   // a pipe that stop() makes readable for good
  socket_t listening_ = -1;  // the socket cpp-httplib listens on, once bound
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable served_;
  bool serving_ = false;
};

}  // namespace reference
}  // namespace VLR

#endif
