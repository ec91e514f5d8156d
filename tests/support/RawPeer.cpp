#include "support/RawPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

namespace VLR {
namespace testing {

RawPeer::RawPeer(std::string reply) : reply_(std::move(reply)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("RawPeer: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

RawPeer::~RawPeer() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
}

std::vector<std::string> RawPeer::heads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return heads_;
}

void RawPeer::serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 100) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    answer(fd);
    ::close(fd);
  }
}

// Every wait is bounded, so that a client that never closes cannot hold the destructor.
void RawPeer::answer(int fd) {
  std::string head;
  char buffer[4096];
  pollfd readable{fd, POLLIN, 0};
  while (head.find("\r\n\r\n") == std::string::npos && !stopping_) {
    if (::poll(&readable, 1, 100) <= 0) continue;
    const ssize_t n = ::recv(fd, buffer, 1, 0);  // byte by byte: the body stays unread
    if (n <= 0) return;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    heads_.push_back(head);
  }
  std::size_t sent = 0;
  while (sent < reply_.size()) {
    const ssize_t n = ::send(fd, reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  for (int idle = 0; idle < 50 && !stopping_;) {
    if (::poll(&readable, 1, 100) <= 0) {
      ++idle;
      continue;
    }
    if (::recv(fd, buffer, sizeof buffer, 0) <= 0) return;
  }
}

}  // namespace testing
}  // namespace VLR
