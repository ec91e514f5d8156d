#include "ConnectionServer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

#include "TimedStream.h"

namespace VLR {
namespace reference {
namespace {

// Each connection on a thread of its own, at most `most` at once. A pool of a few threads would
// let as many slow clients, each within its limits, keep every other client waiting. The
// count lives apart, so that a thread that ends last never touches a queue already gone.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(std::size_t most) : count_(std::make_shared<Count>()), most_(most) {}

  void enqueue(std::function<void()> fn) override {
    std::shared_ptr<Count> count = count_;
    {
      std::unique_lock<std::mutex> lock(count->mutex);
      count->changed.wait(lock, [&] { return count->running < most_; });
      ++count->running;
    }
    auto serve = [count, fn = std::move(fn)] {
      fn();
      std::lock_guard<std::mutex> lock(count->mutex);
      --count->running;
      count->changed.notify_all();
    };
    try {
      std::thread(serve).detach();
    } catch (const std::system_error&) {
      serve();  // no thread to be had: this connection is served before the next is taken
    }
  }

  void shutdown() override {
    std::unique_lock<std::mutex> lock(count_->mutex);
    count_->changed.wait(lock, [this] { return count_->running == 0; });
  }

 private:
  struct Count {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t running = 0;
  };
  std::shared_ptr<Count> count_;
  const std::size_t most_;
};

}  // namespace

ConnectionServer::ConnectionServer(const Limits& limits) : limits_(limits) {
  // Without the pipe a stop still ends every connection, only at its limits.
  if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
  const std::size_t workers = std::max<std::size_t>(1, limits_.workers);
  new_task_queue = [workers] { return new ConnectionThreads(workers); };
  // One request per connection: every answer says "Connection: close", so that no idle
  // connection waits for a next request.
  set_keep_alive_max_count(1);
  // SO_REUSEADDR lets a restart bind beside the connections of the last run, and still fails
  // while another server listens; cpp-httplib's own choice, SO_REUSEPORT, would share the port.
  set_socket_options([this](socket_t sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listening_ = sock;
  });
}

ConnectionServer::~ConnectionServer() {
  for (int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
}

int ConnectionServer::bindLoopback(int port, std::string& why) {
  errno = 0;
  const int bound = port == 0 ? bind_to_any_port("127.0.0.1") : (bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    why = errno != 0 ? std::strerror(errno) : "the port cannot be bound";
    return -1;
  }
  // cpp-httplib listens with a backlog of 5: many clients connecting at once would see their
  // connections dropped and tried again a second later. Listening again only widens the queue.
  ::listen(listening_, SOMAXCONN);
  return bound;
}

bool ConnectionServer::serve() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return true;
    serving_ = true;
  }
  const bool listened = listen_after_bind();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    serving_ = false;
  }
  served_.notify_all();
  return listened;
}

void ConnectionServer::stop() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!stopping_.exchange(true) && wake_[1] >= 0) {
    const char byte = 1;
    while (::write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
    }
  }
  // cpp-httplib's stop() acts only once its loop runs: until then, look again shortly.
  bool asked = false;
  while (serving_) {
    if (!asked && is_running()) {
      httplib::Server::stop();
      asked = true;
    }
    served_.wait_for(lock, std::chrono::milliseconds(10));
  }
}

bool ConnectionServer::process_and_close_socket(socket_t sock) {
  bool served = false;
  if (!stopping_) {
    TimedStream stream(sock, wake_[0], limits_.silence, TimedStream::Clock::now() + limits_.request, limits_.head);
    bool closedByClient = false;
    served = process_request(stream, true, closedByClient, nullptr);
    stream.finish(limits_.unread);
  }
  ::close(sock);
  return served;
}

}  // namespace reference
}  // namespace VLR
