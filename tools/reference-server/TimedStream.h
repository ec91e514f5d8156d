#ifndef VELORA_TOOLS_REFERENCESERVER_TIMEDSTREAM_H
#define VELORA_TOOLS_REFERENCESERVER_TIMEDSTREAM_H

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace VLR {
namespace reference {

// One connection's socket as cpp-httplib reads and writes it, within two limits: a pause longer
// than `silence` and anything past `deadline` fail the call, and so does the wake descriptor
// once it becomes readable (the server is stopping). cpp-httplib keeps the request line and the
// headers whole in memory until they end: reads fail once `head` bytes came without the blank
// line that ends them. The socket is not owned.
class TimedStream : public httplib::Stream {
 public:
  using Clock = std::chrono::steady_clock;

  TimedStream(int sock, int wakeFd, std::chrono::milliseconds silence, Clock::time_point deadline, std::size_t head);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, std::size_t size) override;
  ssize_t write(const char* ptr, std::size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  int socket() const override { return sock_; }

  // Ends the answer, then drops what the client still sends (at most limit bytes, within the
  // same limits) until it closes: closing on unread bytes would reset the connection and could
  // take the answer with it.
  void finish(std::size_t limit);

 private:
  // True when the socket is ready for events before a limit, and the server is not stopping.
  bool wait(short events) const;

  int sock_;
  int wakeFd_;
  std::chrono::milliseconds silence_;
  Clock::time_point deadline_;
  std::size_t headLeft_;
  int blankLine_ = 0;  // how much of "\n\r\n", the end of the headers, the last bytes read hold (3: ended)
  char buffer_[4096];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace reference
}  // namespace VLR

#endif
