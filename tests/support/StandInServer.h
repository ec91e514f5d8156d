#ifndef VELORA_TESTS_SUPPORT_STANDINSERVER_H
#define VELORA_TESTS_SUPPORT_STANDINSERVER_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace VLR {
namespace testing {

// A stand-in for the server: a real HTTP server on 127.0.0.1 on a free port, listening once the
// constructor returns and stopped by the destructor. Every request is recorded; each service
// (the path without its leading "/") answers what the test scripted, unknown services 404.
// Each connection serves one request, so that stopping never waits on an idle connection.
// Thread-safe.
class StandInServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "text/xml";
    // The answer leaves this long after the request arrived (cut short when the server stops).
    int delayMs = 0;
    // The server announces the body's length (at least 1), sends its first half and then breaks
    // the connection, so the client sees a broken transfer.
    bool dropConnection = false;
    // Further answer headers, e.g. "Location".
    std::multimap<std::string, std::string> headers;
    // Runs in the server's thread once the request has arrived, before the answer leaves: what
    // another process does while the client waits.
    std::function<void()> whenAsked;
  };

  struct Request {
    std::string method;
    std::string service;  // the path without its leading "/" (a proxy request keeps its full URL)
    std::string body;
    std::multimap<std::string, std::string> headers;  // as sent, names in their sent case

    // The first value of a header, the name compared case-blind; "" when absent.
    std::string header(const std::string& name) const;
  };

  StandInServer();
  ~StandInServer();
  StandInServer(const StandInServer&) = delete;
  StandInServer& operator=(const StandInServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT/".
  std::string baseUrl() const;

  // The standing answer of a service, served whenever its queue is empty.
  void answer(const std::string& service, const std::string& body, int status = 200);
  void answer(const std::string& service, const Reply& reply);
  // Replies served one each, in order, before the standing answer.
  void enqueue(const std::string& service, const Reply& reply);

  // What arrived, in order of arrival.
  std::vector<Request> requests() const;
  std::vector<Request> requests(const std::string& service) const;
  void clearRequests();

 private:
  struct Script {
    std::deque<Reply> queue;
    bool hasStanding = false;
    Reply standing;
  };

  Reply take(const Request& request);
  void wait(int delayMs);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = -1;

  mutable std::mutex mutex_;
  std::condition_variable stopping_;
  bool stopped_ = false;
  std::map<std::string, Script> scripts_;
  std::vector<Request> requests_;
};

}  // namespace testing
}  // namespace VLR

#endif
