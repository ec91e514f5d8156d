#ifndef VELORA_TESTS_SUPPORT_RAWCONNECTION_H
#define VELORA_TESTS_SUPPORT_RAWCONNECTION_H

#include <string>

namespace VLR {
namespace testing {

// A TCP connection to 127.0.0.1 that sends exactly the bytes given, for clients that no HTTP
// library would make (a body announced and never sent, headers dripped byte by byte). Every
// receive waits at most 30 s, so that a test never hangs on a silent server.
class RawConnection {
 public:
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  // False when the bytes could not all be sent (the server closed the connection).
  bool send(const std::string& bytes);
  // Everything the server sends until it closes the connection (or a receive waits too long).
  std::string receiveAll();
  // True when the server has answered, closed or reset the connection, without waiting.
  bool answeredOrClosed();

 private:
  int fd_ = -1;
};

}  // namespace testing
}  // namespace VLR

#endif
