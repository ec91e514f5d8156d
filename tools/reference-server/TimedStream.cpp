#include "TimedStream.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace VLR {
namespace reference {
namespace {

using GetName = int (*)(int, sockaddr*, socklen_t*);

void addressOf(int sock, GetName getName, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  ip.clear();
  port = -1;
  if (getName(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.ss_family != AF_INET) return;
  const sockaddr_in& in = reinterpret_cast<const sockaddr_in&>(address);
  char text[INET_ADDRSTRLEN] = "";
  if (inet_ntop(AF_INET, &in.sin_addr, text, sizeof text) != nullptr) ip = text;
  port = ntohs(in.sin_port);
}

bool retryable(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

}  // namespace

TimedStream::TimedStream(int sock, int wakeFd, std::chrono::milliseconds silence, Clock::time_point deadline,
                         std::size_t head)
    : sock_(sock), wakeFd_(wakeFd), silence_(silence), deadline_(deadline), headLeft_(head) {}

bool TimedStream::wait(short events) const {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    const long long timeout = std::min(left, silence_).count();
    if (timeout <= 0) return false;
    pollfd fds[2] = {{sock_, events, 0}, {wakeFd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(timeout));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || fds[1].revents != 0) return false;
    return fds[0].revents != 0;
  }
}

bool TimedStream::is_readable() const { return begin_ < end_ || wait(POLLIN); }

bool TimedStream::is_writable() const { return wait(POLLOUT); }

ssize_t TimedStream::read(char* ptr, std::size_t size) {
  while (begin_ == end_) {
    if (!wait(POLLIN)) return -1;
    const ssize_t got = ::recv(sock_, buffer_, sizeof buffer_, MSG_DONTWAIT);
    if (got < 0 && retryable(errno)) continue;
    if (got <= 0) return got;
    begin_ = 0;
    end_ = static_cast<std::size_t>(got);
  }
  std::size_t taken = std::min(size, end_ - begin_);
  if (blankLine_ < 3) {
    // cpp-httplib skips a line that does not end in CRLF: only "\r\n" after a line's end ends them.
    if (headLeft_ == 0) return -1;
    taken = std::min(taken, headLeft_);
    for (std::size_t i = 0; i < taken && blankLine_ < 3; ++i) {
      const char c = buffer_[begin_ + i];
      blankLine_ = c == '\n' ? (blankLine_ == 2 ? 3 : 1) : (c == '\r' && blankLine_ == 1 ? 2 : 0);
    }
    headLeft_ -= taken;
  }
  std::memcpy(ptr, buffer_ + begin_, taken);
  begin_ += taken;
  return static_cast<ssize_t>(taken);
}

ssize_t TimedStream::write(const char* ptr, std::size_t size) {
  for (;;) {
    if (!wait(POLLOUT)) return -1;
    const ssize_t sent = ::send(sock_, ptr, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0 && retryable(errno)) continue;
    return sent;
  }
}

void TimedStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  addressOf(sock_, ::getpeername, ip, port);
}

void TimedStream::get_local_ip_and_port(std::string& ip, int& port) const { addressOf(sock_, ::getsockname, ip, port); }

void TimedStream::finish(std::size_t limit) {
  ::shutdown(sock_, SHUT_WR);
  blankLine_ = 3;
  std::size_t dropped = end_ - begin_;
  begin_ = end_ = 0;
  char scratch[4096];
  while (dropped < limit) {
    const ssize_t got = read(scratch, sizeof scratch);
    if (got <= 0) return;
    dropped += static_cast<std::size_t>(got);
  }
}

}  // namespace reference
}  // namespace VLR
