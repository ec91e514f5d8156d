#include "platform/HttpConnection.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "api/VLR_Types.h"
#include "platform/HttpComManager.h"
#include "platform/Log.h"
#include "platform/XmlParser.h"
#include "support/RawPeer.h"
#include "support/StandInServer.h"
#include "support/VeloraHome.h"

namespace VLR {
namespace {

using com::HttpComManager;
using com::HttpConnection;
using testing::ConfigEntries;
using testing::RawPeer;
using testing::StandInServer;
using testing::VeloraHome;

const std::string kService = "S01Action.do";

class HttpConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::Log::setLogDir(home_.file("log/"));
    log::Log::setTraceLevel(DEBUG);
    ASSERT_EQ(OK, log::Log::init());
    configure({{"com::server::url", server_.baseUrl()}});
    connection_ = HttpComManager::getConnection();
    ASSERT_NE(nullptr, connection_);
  }

  void configure(const ConfigEntries& entries) { home_.loadConfig(entries); }

  long post(const std::string& service, std::string& response) {
    return connection_->sendPostHttpRequest(service, "<VELORA/>", response);
  }

  VeloraHome home_;  // resets the library's state on both ends of the test
  StandInServer server_;
  HttpConnection* connection_ = nullptr;
};

TEST_F(HttpConnectionTest, PostCarriesBodyTypeAndCredentialsAndAnswersBinarySafe) {
  const std::string answer("<OK>\0\xff\r\n</OK>\0", 13);
  const std::string request("<REQ>\xe9\0</REQ>", 13);
  server_.answer("S03Action.do", answer);
  connection_->setUser("W123456", "sig:nature");

  std::string response;
  EXPECT_EQ(OK, connection_->sendPostHttpRequest("S03Action.do", request, response));
  EXPECT_EQ(answer, response);

  const std::vector<StandInServer::Request> seen = server_.requests("S03Action.do");
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ("POST", seen[0].method);
  EXPECT_EQ(request, seen[0].body);
  EXPECT_EQ("text/xml; charset=windows-1252", seen[0].header("Content-Type"));
  EXPECT_EQ("Basic VzEyMzQ1NjpzaWc6bmF0dXJl", seen[0].header("Authorization"));
  EXPECT_EQ(connection_, HttpComManager::getConnection());
}

TEST_F(HttpConnectionTest, RequestMayBeTheResponseString) {
  server_.answer(kService, "<ANSWER/>");
  std::string text = "<REQUEST/>";
  EXPECT_EQ(OK, connection_->sendPostHttpRequest(kService, text, text));
  EXPECT_EQ("<ANSWER/>", text);
  ASSERT_EQ(1u, server_.requests().size());
  EXPECT_EQ("<REQUEST/>", server_.requests()[0].body);
}

TEST_F(HttpConnectionTest, HttpStatusesMapToCodes) {
  const struct {
    int status;
    long code;
  } cases[] = {
      {200, OK},
      {201, OK},
      {400, ERROR_HTTP_400},
      {401, ERROR_HTTP_401},
      {403, ERROR_HTTP_403},
      {404, ERROR_HTTP_404},
      {407, ERROR_HTTP_407},
      {418, ERROR_HTTP_400},
      {500, ERROR_HTTP_500},
      {502, ERROR_HTTP_502},
      {503, ERROR_HTTP_503},
      {504, ERROR_HTTP_500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    server_.answer(kService, "<BODY/>", c.status);
    std::string response = "stale";
    EXPECT_EQ(idefName(c.code), idefName(post(kService, response)));
    EXPECT_EQ(c.code == OK ? "<BODY/>" : "", response);
  }
}

TEST_F(HttpConnectionTest, RedirectIsNotFollowed) {
  StandInServer::Reply moved;
  moved.status = 302;
  moved.headers.emplace("Location", server_.baseUrl() + "S02Action.do");
  server_.enqueue(kService, moved);
  server_.answer("S02Action.do", "<MOVED/>");

  std::string response;
  EXPECT_EQ(ERROR_HTTP_302, post(kService, response));
  EXPECT_EQ("", response);
  EXPECT_TRUE(server_.requests("S02Action.do").empty());
}

TEST_F(HttpConnectionTest, QueuedRepliesComeFirstThenTheStandingAnswer) {
  StandInServer::Reply busy;
  busy.status = 503;
  StandInServer::Reply first;
  first.body = "<FIRST/>";
  server_.enqueue(kService, busy);
  server_.enqueue(kService, first);
  server_.answer(kService, "<STANDING/>");

  std::string response;
  EXPECT_EQ(ERROR_HTTP_503, post(kService, response));
  EXPECT_EQ(OK, post(kService, response));
  EXPECT_EQ("<FIRST/>", response);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(OK, post(kService, response));
    EXPECT_EQ("<STANDING/>", response);
  }
  EXPECT_EQ(ERROR_HTTP_404, post("S99Action.do", response));
  EXPECT_EQ(5u, server_.requests().size());
}

TEST_F(HttpConnectionTest, BrokenTransfersMapToCodes) {
  configure({{"com::server::url", server_.baseUrl()}, {"com::server::timeout", "1"}});
  StandInServer::Reply slow;
  slow.body = "<LATE/>";
  slow.delayMs = 1800;
  StandInServer::Reply dropped;
  dropped.body = std::string(4096, 'x');
  dropped.dropConnection = true;
  StandInServer::Reply droppedEmpty;
  droppedEmpty.dropConnection = true;
  const struct {
    const char* what;
    StandInServer::Reply reply;
    long code;
  } cases[] = {
      {"answer after the time-out", slow, TIMEOUT},
      {"connection dropped mid-answer", dropped, CONNECTION_RESET},
      {"connection dropped before the body", droppedEmpty, CONNECTION_RESET},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server_.enqueue(kService, c.reply);
    std::string response = "stale";
    EXPECT_EQ(idefName(c.code), idefName(post(kService, response)));
    EXPECT_EQ("", response);
  }
}

TEST_F(HttpConnectionTest, BaseUrlComesFromConfiguration) {
  std::string closedUrl;
  {
    StandInServer gone;
    closedUrl = gone.baseUrl();
  }
  std::string withoutSlash = server_.baseUrl();
  withoutSlash.pop_back();
  const std::string hostAndPort = "127.0.0.1:" + std::to_string(server_.port());
  const struct {
    const char* what;
    ConfigEntries entries;
    long code;
  } cases[] = {
      {"url", {{"com::server::url", server_.baseUrl()}}, OK},
      {"url without final slash", {{"com::server::url", withoutSlash}}, OK},
      // The name alone means https, which the plain-http stand-in cannot speak.
      {"server name", {{"com::server::name", hostAndPort}}, CANNOT_CONNECT},
      {"empty url, server name", {{"com::server::url", ""}, {"com::server::name", hostAndPort}}, CANNOT_CONNECT},
      {"url wins over name", {{"com::server::url", server_.baseUrl()}, {"com::server::name", "nowhere.invalid"}}, OK},
      {"nothing configured", {}, INVALID_URL},
      {"empty name", {{"com::server::name", ""}}, INVALID_URL},
      {"file scheme", {{"com::server::url", "file://" + home_.path()}}, INVALID_URL},
      {"nothing listening", {{"com::server::url", closedUrl}}, CANNOT_CONNECT},
  };
  server_.answer(kService, "<OK/>");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server_.clearRequests();
    configure(c.entries);
    std::string response = "stale";
    EXPECT_EQ(idefName(c.code), idefName(post(kService, response)));
    EXPECT_EQ(c.code == OK ? "<OK/>" : "", response);
    EXPECT_EQ(c.code == OK ? 1u : 0u, server_.requests(kService).size());
  }
}

TEST_F(HttpConnectionTest, FailureIsLoggedWithTheUrlWithoutUserInformation) {
  const std::string hostAndPort = "127.0.0.1:" + std::to_string(server_.port());
  const struct {
    const char* what;
    ConfigEntries entries;
    std::string logged;
  } cases[] = {
      {"credentials in the url",
       {{"com::server::url", "http://w123:url-pw-6612@" + hostAndPort + "/velora"}},
       "POST http://" + hostAndPort + "/velora/" + kService + " failed: HTTP 404"},
      {"default from the server name",
       {{"com::server::name", "w123:url-pw-6612@" + hostAndPort}},
       "POST https://" + hostAndPort + "/" + kService + " failed: libcurl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    configure(c.entries);
    std::string response;
    EXPECT_NE(OK, post(kService, response));
    const std::string log = home_.logText();
    EXPECT_NE(std::string::npos, log.find(c.logged)) << log;
    EXPECT_EQ(std::string::npos, log.find("url-pw-6612")) << log;
    EXPECT_EQ(std::string::npos, log.find("w123")) << log;
  }
}

TEST_F(HttpConnectionTest, HostileServiceNamesAreRefusedUnsent) {
  server_.answer("S04BDD_Action-2.do", "<OK/>");
  const char* const names[] = {
      "../x", "a/b", "", "a b", "?x", "..", ".", "...", "a..b", "%2e%2e", "x#y", "a\r\nb", "http://127.0.0.1/x",
      "a\\b"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    std::string response = "stale";
    EXPECT_EQ(idefName(INVALID_URL), idefName(post(name, response)));
    EXPECT_EQ("", response);
  }
  EXPECT_TRUE(server_.requests().empty());
  std::string response;
  EXPECT_EQ(OK, post("S04BDD_Action-2.do", response));
}

TEST_F(HttpConnectionTest, AnswerBeyondTheBoundIsRefused) {
  HttpConnection bounded(1000);
  const struct {
    std::size_t size;
    long code;
  } cases[] = {{1000, OK}, {1001, CONNECTION_RESET}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    server_.answer(kService, std::string(c.size, 'a'));
    std::string response = "stale";
    EXPECT_EQ(idefName(c.code), idefName(bounded.sendPostHttpRequest(kService, "<VELORA/>", response)));
    EXPECT_EQ(c.code == OK ? c.size : 0u, response.size());
  }
}

// Every text answer is a frame for the parser: the shared connection collects no more than it
// would parse.
TEST_F(HttpConnectionTest, TextAnswerIsBoundedByWhatTheParserAccepts) {
  const std::size_t bound = tools::XmlParser::kMaxTextBytes;
  const struct {
    std::size_t size;
    long code;
  } cases[] = {{bound, OK}, {bound + 1, CONNECTION_RESET}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    server_.answer(kService, std::string(c.size, 'a'));
    std::string response = "stale";
    EXPECT_EQ(idefName(c.code), idefName(post(kService, response)));
    EXPECT_EQ(c.code == OK ? c.size : 0u, response.size());
  }
  EXPECT_NE(std::string::npos, home_.logText().find("answer longer than " + std::to_string(bound) + " bytes"));
}

// Takes the answer in the pieces it arrives in; refuses once it holds more than limit.
class PieceReceiver : public HttpConnection::Receiver {
 public:
  explicit PieceReceiver(std::size_t limit = SIZE_MAX) : limit_(limit) {}
  bool receive(const char* data, std::size_t size, std::string& refusal) override {
    ++pieces;
    bytes.append(data, size);
    if (bytes.size() <= limit_) return true;
    refusal = "receiver full";
    return false;
  }
  std::string bytes;
  int pieces = 0;

 private:
  const std::size_t limit_;
};

TEST_F(HttpConnectionTest, ReceiverTakesTheAnswerAsItArrives) {
  std::string large(3 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7);
  server_.answer(kService, large);
  PieceReceiver whole;
  EXPECT_EQ(OK, connection_->sendPostHttpRequest(kService, "<VELORA/>", whole));
  EXPECT_TRUE(whole.bytes == large);
  EXPECT_GT(whole.pieces, 1);

  PieceReceiver small(1000);
  EXPECT_EQ(CONNECTION_RESET, connection_->sendPostHttpRequest(kService, "<VELORA/>", small));
  EXPECT_NE(std::string::npos, home_.logText().find("receiver full"));

  // The body of a refusal is nobody's answer.
  server_.answer(kService, "<ERROR_PAGE/>", 500);
  PieceReceiver refused;
  EXPECT_EQ(ERROR_HTTP_500, connection_->sendPostHttpRequest(kService, "<VELORA/>", refused));
  EXPECT_EQ("", refused.bytes);
}

// A proxy that asks for credentials, and one that refuses a tunnel outright, answer as they would
// for plain http: the code of their status, and a log line naming the proxy but not its password.
TEST_F(HttpConnectionTest, ProxyRefusalAnswersItsStatus) {
  const std::string refusal407 =
      "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"proxy\"\r\n"
      "Content-Length: 0\r\n\r\n";
  // Broken off after the status line: the declared body never comes.
  const std::string cut407 =
      "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"proxy\"\r\n"
      "Content-Length: 100\r\n\r\npartial";
  const std::string refusal403 = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
  const struct {
    const char* what;
    std::string url;
    std::string reply;
    long code;
    std::string logged;
  } cases[] = {
      {"https tunnel refused 407", "https://velora.invalid/", refusal407, ERROR_HTTP_407, ": HTTP 407 to CONNECT"},
      {"https tunnel refused 403", "https://velora.invalid/", refusal403, ERROR_HTTP_403, ": HTTP 403 to CONNECT"},
      {"https tunnel broken after 407", "https://velora.invalid/", cut407, ERROR_HTTP_407, ": HTTP 407 to CONNECT"},
      {"http refused 407", "http://velora.invalid/", refusal407, ERROR_HTTP_407, ": HTTP 407"},
      {"http broken after 407", "http://velora.invalid/", cut407, ERROR_HTTP_407, ": HTTP 407, then libcurl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawPeer proxy(c.reply);
    configure({{"com::server::url", c.url}});
    ASSERT_EQ(OK, HttpComManager::setProxy("127.0.0.1", std::to_string(proxy.port()), "proxyuser", "wrong-pw-5512"));
    std::string response = "stale";
    EXPECT_EQ(idefName(c.code), idefName(post(kService, response)));
    EXPECT_EQ("", response);
    ASSERT_FALSE(proxy.heads().empty());
    EXPECT_NE(std::string::npos, proxy.heads()[0].find("Proxy-Authorization: Basic"));
    const std::string log = home_.logText();
    EXPECT_NE(std::string::npos, log.find("failed: proxy 127.0.0.1:" + std::to_string(proxy.port()) + c.logged)) << log;
    EXPECT_EQ(std::string::npos, log.find("wrong-pw-5512"));
  }
}

TEST_F(HttpConnectionTest, PeerThatSpeaksNoHttpBreaksTheExchange) {
  const struct {
    const char* what;
    std::string reply;
  } cases[] = {
      {"another service's greeting", "SSH-2.0-OpenSSH_9.2\r\n"},
      {"a status line of nothing known", "HTTP/9 OK\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawPeer peer(c.reply);
    configure({{"com::server::url", "http://127.0.0.1:" + std::to_string(peer.port()) + "/"}});
    std::string response = "stale";
    EXPECT_EQ(idefName(CONNECTION_RESET), idefName(post(kService, response)));
    EXPECT_EQ("", response);
    EXPECT_NE(std::string::npos, home_.logText().find("(the peer did not speak HTTP)"));
  }
}

TEST_F(HttpConnectionTest, LogTellsWhatWasSentAndWhoFailed) {
  // https to a plain http peer: the handshake fails before the request leaves.
  configure({{"com::server::url", "https://127.0.0.1:" + std::to_string(server_.port()) + "/"}});
  std::string response;
  EXPECT_EQ(CANNOT_CONNECT, post(kService, response));
  std::string log = home_.logText();
  EXPECT_NE(std::string::npos, log.find("POST " + kService + ": nothing sent, 0 bytes received")) << log;
  EXPECT_EQ(std::string::npos, log.find("bytes sent")) << log;

  int closedPort = 0;
  {
    RawPeer gone("");
    closedPort = gone.port();
  }
  configure({{"com::server::url", server_.baseUrl()}});
  ASSERT_EQ(OK, HttpComManager::setProxy("http://proxyuser:url-pw-4471@127.0.0.1", std::to_string(closedPort),
                                         "proxyuser", "proxy-pw-7731"));
  EXPECT_EQ(CANNOT_CONNECT, post(kService, response));
  log = home_.logText();
  EXPECT_NE(std::string::npos, log.find("failed: proxy http://127.0.0.1:" + std::to_string(closedPort) + ": libcurl 7"))
      << log;
  EXPECT_EQ(std::string::npos, log.find("url-pw-4471"));
  EXPECT_EQ(std::string::npos, log.find("proxy-pw-7731"));

  ASSERT_EQ(OK, HttpComManager::setProxy("", "", "", ""));
  server_.answer(kService, "<OK/>");
  EXPECT_EQ(OK, post(kService, response));
  EXPECT_NE(std::string::npos, home_.logText().find("POST " + kService + ": 9 bytes sent, 5 bytes received"));
}

TEST_F(HttpConnectionTest, ProxyPortMustBeANumberFrom1To65535) {
  const struct {
    const char* port;
    long code;
  } cases[] = {
      {"", OK},
      {"1", OK},
      {"65535", OK},
      {"0", FAILED},
      {"65536", FAILED},
      {"-1", FAILED},
      {"80a", FAILED},
      {" 80", FAILED},
      {"8080 ", FAILED},
      {"0000080", OK},
      {"99999999999999999999", FAILED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    EXPECT_EQ(idefName(c.code), idefName(HttpComManager::setProxy("proxy.example", c.port, "", "")));
  }
}

TEST_F(HttpConnectionTest, RequestsGoThroughTheProxyUntilItIsCleared) {
  StandInServer proxy;
  proxy.answer("http://velora.invalid/" + kService, "<VIA_PROXY/>");
  server_.answer(kService, "<DIRECT/>");
  configure({{"com::server::url", "http://velora.invalid/"}});
  ASSERT_EQ(OK, HttpComManager::setProxy("127.0.0.1", std::to_string(proxy.port()), "proxyuser", "proxy-pw-7731"));

  std::string response;
  EXPECT_EQ(OK, post(kService, response));
  EXPECT_EQ("<VIA_PROXY/>", response);
  ASSERT_EQ(1u, proxy.requests().size());
  EXPECT_EQ("Basic cHJveHl1c2VyOnByb3h5LXB3LTc3MzE=", proxy.requests()[0].header("Proxy-Authorization"));

  ASSERT_EQ(OK, HttpComManager::setProxy("", "", "", ""));
  configure({{"com::server::url", server_.baseUrl()}});
  EXPECT_EQ(OK, post(kService, response));
  EXPECT_EQ("<DIRECT/>", response);
  EXPECT_EQ(1u, proxy.requests().size());
}

TEST_F(HttpConnectionTest, SecretsStayOutOfTheLog) {
  StandInServer proxy;
  proxy.answer(server_.baseUrl() + kService, "<OK/>");
  connection_->setUser("W123456", "sig-4417-secret");
  HttpComManager::setProxy("http://u:host-pw-9931@127.0.0.1", std::to_string(proxy.port()), "", "");
  HttpComManager::setProxy("127.0.0.1", std::to_string(proxy.port()), "proxyuser", "proxy-pw-7731");
  std::string response;
  EXPECT_EQ(OK, post(kService, response));
  EXPECT_EQ(ERROR_HTTP_404, post("S02Action.do", response));

  const std::string log = home_.logText();
  EXPECT_NE(std::string::npos, log.find("S02Action.do: ERROR_HTTP_404"));
  for (const char* secret : {"sig-4417-secret", "proxy-pw-7731", "host-pw-9931", "VzEyMzQ1NjpzaWctNDQxNy1zZWNyZXQ="}) {
    EXPECT_EQ(std::string::npos, log.find(secret)) << secret;
  }
}

TEST_F(HttpConnectionTest, ThreadsShareTheConnection) {
  server_.answer(kService, "<OK/>");
  const int threads = 4;
  const int posts = 5;
  std::vector<long> codes(threads * posts, FAILED);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < posts; ++i) {
        std::string response;
        codes[t * posts + i] = HttpComManager::getConnection()->sendPostHttpRequest(kService, "<VELORA/>", response);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (const long code : codes) EXPECT_EQ(OK, code);
  EXPECT_EQ(static_cast<std::size_t>(threads * posts), server_.requests().size());
}

}  // namespace
}  // namespace VLR
