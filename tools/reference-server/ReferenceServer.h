#ifndef VELORA_TOOLS_REFERENCESERVER_REFERENCESERVER_H
#define VELORA_TOOLS_REFERENCESERVER_REFERENCESERVER_H

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Catalogue.h"
#include "ReceivedStore.h"

namespace httplib {
class Server;
}

namespace VLR {
namespace reference {

// The server side of every service the library posts to, on 127.0.0.1. Each request is kept in
// the store before it is judged; answers come from the catalogue.
class ReferenceServer {
 public:
  // The service of the connected repair.
  static const char* const kRepairService;

  ReferenceServer(const Catalogue& catalogue, ReceivedStore& store);
  ~ReferenceServer();
  ReferenceServer(const ReferenceServer&) = delete;
  ReferenceServer& operator=(const ReferenceServer&) = delete;

  // Binds 127.0.0.1:port (0: a free port). The port bound, or -1.
  int bind(int port);
  // Serves until stop(). False when the server could not listen.
  bool listen();
  // From any thread.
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

  const Catalogue& catalogue_;
  ReceivedStore& store_;
  std::unique_ptr<httplib::Server> http_;

  std::mutex mutex_;
  int operations_ = 0;
  std::map<std::string, std::string> openOperations_;  // operation id -> VIN
  bool ordersAnnounced_ = false;
};

}  // namespace reference
}  // namespace VLR

#endif
