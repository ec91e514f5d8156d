#include "support/StandInServer.h"

#include <httplib.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>

namespace VLR {
namespace testing {
namespace {

// Headers that cpp-httplib adds to a request itself; the client never sent them.
bool isAddedByServer(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

}  // namespace

std::string StandInServer::Request::header(const std::string& name) const {
  for (const auto& entry : headers) {
    if (strcasecmp(entry.first.c_str(), name.c_str()) == 0) return entry.second;
  }
  return "";
}

StandInServer::StandInServer() : server_(new httplib::Server()) {
  server_->set_keep_alive_max_count(1);
  const httplib::Server::Handler handler = [this](const httplib::Request& in, httplib::Response& out) {
    Request request;
    request.method = in.method;
    request.service = in.path.compare(0, 1, "/") == 0 ? in.path.substr(1) : in.path;
    request.body = in.body;
    for (const auto& entry : in.headers) {
      if (!isAddedByServer(entry.first)) request.headers.emplace(entry.first, entry.second);
    }
    const Reply reply = take(request);
    if (reply.whenAsked) reply.whenAsked();
    wait(reply.delayMs);
    out.status = reply.status;
    for (const auto& entry : reply.headers) out.set_header(entry.first.c_str(), entry.second);
    if (!reply.dropConnection) {
      out.set_content(reply.body, reply.contentType.c_str());
      return;
    }
    const std::string body = reply.body;
    out.set_content_provider(std::max<std::size_t>(body.size(), 1), reply.contentType,
                             [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               const std::size_t half = body.size() / 2;
                               if (offset == 0 && half > 0) sink.write(body.data(), half);
                               return false;
                             });
  };
  const std::string any = ".*";
  server_->Get(any, handler);
  server_->Post(any, handler);
  server_->Put(any, handler);
  server_->Patch(any, handler);
  server_->Delete(any, handler);
  server_->Options(any, handler);

  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the stand-in server found no port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() is a no-op until the accept loop runs, so the destructor could not end it earlier.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->is_running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::terminate();  // a server that never listens cannot be stopped or joined
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

StandInServer::~StandInServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  stopping_.notify_all();
  server_->stop();
  thread_.join();
}

std::string StandInServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

void StandInServer::answer(const std::string& service, const std::string& body, int status) {
  Reply reply;
  reply.status = status;
  reply.body = body;
  answer(service, reply);
}

void StandInServer::answer(const std::string& service, const Reply& reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  Script& script = scripts_[service];
  script.hasStanding = true;
  script.standing = reply;
}

void StandInServer::enqueue(const std::string& service, const Reply& reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  scripts_[service].queue.push_back(reply);
}

std::vector<StandInServer::Request> StandInServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<StandInServer::Request> StandInServer::requests(const std::string& service) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Request> found;
  for (const Request& request : requests_) {
    if (request.service == service) found.push_back(request);
  }
  return found;
}

void StandInServer::clearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

StandInServer::Reply StandInServer::take(const Request& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back(request);
  const auto found = scripts_.find(request.service);
  if (found != scripts_.end()) {
    Script& script = found->second;
    if (!script.queue.empty()) {
      Reply reply = script.queue.front();
      script.queue.pop_front();
      return reply;
    }
    if (script.hasStanding) return script.standing;
  }
  Reply notFound;
  notFound.status = 404;
  return notFound;
}

void StandInServer::wait(int delayMs) {
  if (delayMs <= 0) return;
  std::unique_lock<std::mutex> lock(mutex_);
  stopping_.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return stopped_; });
}

}  // namespace testing
}  // namespace VLR
