#ifndef VELORA_TOOLS_REFERENCESERVER_REFERENCESERVER_H
#define VELORA_TOOLS_REFERENCESERVER_REFERENCESERVER_H

#include <atomic>
#include <cstddef>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Catalogue.h"
#include "ConnectionServer.h"
#include "ReceivedStore.h"

namespace VLR {
namespace reference {

// The server side of every service the library posts to, on 127.0.0.1. Each request is kept in
// the store before it is judged; answers come from the catalogue. Each request also makes one
// line on watch: its journal line (time, number, service, verdict).
class ReferenceServer {
 public:
  // The service of the connected repair.
  static const char* const kRepairService;
  // The largest request body taken. The basket, the largest frame, carries at most 65536 bytes of
  // records and snapshots: escaped and wrapped in their elements they stay below this.
  static constexpr std::size_t kMaxBodyBytes = 1 << 20;

  ReferenceServer(const Catalogue& catalogue, ReceivedStore& store, std::ostream& watch = std::cout,
                  const ConnectionServer::Limits& limits = ConnectionServer::Limits());
  ~ReferenceServer();
  ReferenceServer(const ReferenceServer&) = delete;
  ReferenceServer& operator=(const ReferenceServer&) = delete;

  // Binds 127.0.0.1:port (0: a free port), failing on a port that another server listens on.
  // The port bound, or -1 with the reason in why.
  int bind(int port, std::string& why);
  // Serves until stop(). False when the server could not listen.
  bool listen();
  // From any thread, also before listen(); returns once listen() has returned.
  void stop();

  // The answer to one request (exposed for the server's own use; the HTTP layer calls it).
  struct Answer {
    int status = 200;
    std::string body;
    std::string contentType = "text/xml";
  };
  Answer handle(const std::string& service, const std::string& body);

 private:
  Answer dealerSite(const std::string& body, std::string& verdict);
  Answer versions(const std::string& body, std::string& verdict);
  Answer repair(const std::string& body, std::string& verdict);
  Answer acknowledgement(const std::string& body, std::string& verdict);
  Answer download(const std::string& body, std::string& verdict);
  Answer orders(const std::string& body, std::string& verdict);
  Answer basket(const std::string& body, std::string& verdict);

  // True when the frame's token names an operation this server opened.
  bool knownOperation(const std::string& operationId);
  // The request's body, read within kMaxBodyBytes once decoded and within what the bodies of the
  // other connections leave of the budget; false (with the refusal in out) when it cannot be taken
  // whole.
  class BodyBudget;
  bool readBody(const httplib::Request& in, const httplib::ContentReader& reader, std::string& body, BodyBudget& budget,
                httplib::Response& out);
  // An HTTP-level refusal of a request whose frame is not kept.
  void refuse(const httplib::Request& in, int status, const std::string& why, httplib::Response& out);
  // Journals the request's verdict and shows the line on watch.
  void report(int number, const std::string& service, const std::string& verdict);

  const Catalogue& catalogue_;
  ReceivedStore& store_;
  std::ostream& watch_;
  std::mutex watchMutex_;
  std::unique_ptr<ConnectionServer> http_;
  const std::size_t bodiesLimit_;
  std::atomic<std::size_t> bodiesHeld_{0};

  std::mutex mutex_;
  int operations_ = 0;
  std::map<std::string, std::string> openOperations_;  // operation id -> VIN
  bool ordersAnnounced_ = false;
};

}  // namespace reference
}  // namespace VLR

#endif
