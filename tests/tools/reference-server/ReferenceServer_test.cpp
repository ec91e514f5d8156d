// The reference server in-process, on 127.0.0.1, driven by real clients: cpp-httplib's and raw
// connections that send what no HTTP library would.
#include "ReferenceServer.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/VLR_Types.h"
#include "platform/XmlParser.h"
#include "platform/XmlTools.h"
#include "support/FaultInjectionEnv.h"
#include "support/RawConnection.h"
#include "support/TempDir.h"

namespace VLR {
namespace reference {
namespace {

using testing::FaultInjectionEnv;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using testing::RawConnection;
using testing::TempDir;

std::string basket(const std::string& files) {
  return "<?xml version=\"1.0\" encoding=\"windows-1252\"?><VELORA version=\"1\"><PANIER>" + files +
         "</PANIER></VELORA>";
}

// The text of the first element of that name in an answer; "(not XML)" when it does not parse.
std::string textIn(const std::string& answer, const std::string& name) {
  tools::XmlParser parser;
  if (parser.parse(answer) != OK) return "(not XML)";
  xercesc::DOMElement* found = nullptr;
  std::string text;
  if (tools::XmlTools::getElementByTagName(parser.getRootElement(), name, found) == OK) {
    tools::XmlTools::getElementValue(found, text);
  }
  return text;
}

class ReferenceServerTest : public ::testing::Test {
 protected:
  void SetUp() override { start(ConnectionServer::Limits()); }
  void TearDown() override { stop(); }

  void start(const ConnectionServer::Limits& limits) {
    stop();
    std::string why;
    ASSERT_TRUE(store_.open(dir_.path(), why)) << why;
    ASSERT_TRUE(catalogue_.build(dir_.path(), why)) << why;
    server_ = std::make_unique<ReferenceServer>(catalogue_, store_, watch_, limits);
    port_ = server_->bind(0, why);
    ASSERT_GT(port_, 0) << why;
    thread_ = std::thread([this] { server_->listen(); });
  }
  void stop() {
    if (server_ == nullptr) return;
    server_->stop();
    thread_.join();
    server_.reset();
  }

  httplib::Result post(const std::string& service, const std::string& body, bool compress = false) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(30, 0);
    client.set_compress(compress);
    return client.Post(("/" + service).c_str(), body, "text/xml");
  }
  std::string exchange(const std::string& request) {
    RawConnection connection(port_);
    EXPECT_TRUE(connection.send(request));
    return connection.receiveAll();
  }
  std::string journal() const { return TempDir::read(dir_.file("journal.log")); }
  std::string records(const std::string& element) const {
    return TempDir::read(dir_.file("records/" + element + ".log"));
  }
  std::vector<std::string> frames() const { return TempDir::snapshot(dir_.file("frames")); }

  TempDir dir_;
  ReceivedStore store_;
  Catalogue catalogue_;
  std::ostringstream watch_;
  std::unique_ptr<ReferenceServer> server_;
  std::thread thread_;
  int port_ = 0;
};

// What a body can be is decided from the headers, before anything is read or kept.
TEST_F(ReferenceServerTest, RefusesWhatItCannotTakeBeforeReadingTheBody) {
  struct Case {
    std::string headers;
    std::string status;
    std::string journaled;
  };
  const std::vector<Case> cases = {
      {"Content-Length: 2000000\r\n", "413", "413 body of 2000000 bytes, beyond 1048576"},
      {"Content-Length: 10\r\nContent-Encoding: br\r\n", "415", "415 body encoding <br> refused"},
      {"Content-Length: 10\r\nContent-Encoding: gzip, br\r\n", "415", "415 body encoding <gzip, br> refused"},
      {"Transfer-Encoding: gzip\r\n", "400", "400 transfer encoding <gzip> refused"},
      {"Content-Length: 10\r\nContent-Length: 20\r\n", "400", "400 bad Content-Length"},
  };
  for (const Case& c : cases) {
    const std::string answer = exchange("POST /S02Action.do HTTP/1.1\r\nHost: 127.0.0.1\r\n" + c.headers + "\r\n");
    EXPECT_THAT(answer, HasSubstr("HTTP/1.1 " + c.status + " ")) << c.headers;
    EXPECT_THAT(journal(), HasSubstr(" - S02Action.do " + c.journaled)) << c.headers;
  }
  EXPECT_TRUE(frames().empty());
}

TEST_F(ReferenceServerTest, BoundsACompressedBodyOnceDecoded) {
  // 2 MiB of one record line shrink to a few kilobytes once compressed.
  const std::string large = basket("<ACKS version=\"1\" nb=\"1\"><O>" + std::string(2 << 20, 'a') + "</O></ACKS>");
  const httplib::Result refused = post("S02Action.do", large, true);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 413);
  EXPECT_TRUE(frames().empty());
  EXPECT_EQ(records("ACKS"), "");

  // Within the bound, a compressed frame is taken as any other.
  const httplib::Result taken = post("S02Action.do", basket("<ACKS version=\"1\" nb=\"1\"><O>1|a|</O></ACKS>"), true);
  ASSERT_TRUE(taken);
  EXPECT_EQ(textIn(taken->body, "LEVEL"), "I");
  EXPECT_EQ(records("ACKS"), "1|a|\n");
}

TEST_F(ReferenceServerTest, AnswersABodylessPostAtOnce) {
  const std::string answer = exchange("POST /S03Action.do HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_THAT(answer, HasSubstr("HTTP/1.1 400 "));
  EXPECT_THAT(answer, HasSubstr("not well-formed XML"));
  EXPECT_THAT(journal(), HasSubstr(" 1 S03Action.do 400 not well-formed XML"));
}

TEST_F(ReferenceServerTest, ClosesAConnectionThatOutlastsItsLimits) {
  ConnectionServer::Limits limits;
  limits.silence = std::chrono::milliseconds(500);
  limits.request = std::chrono::milliseconds(1500);
  start(limits);
  // A byte every 100 ms never pauses long enough to be cut for silence; the request's own
  // limit ends it. 300 bytes would take 30 s.
  RawConnection dripping(port_);
  const std::string request = "POST /S03Action.do HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: " + std::string(300, 'x');
  std::size_t sent = 0;
  while (sent < request.size() && dripping.send(request.substr(sent, 1)) && !dripping.answeredOrClosed()) {
    ++sent;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_LT(sent, request.size());
}

// The request line and headers are kept whole in memory until they end: past their bound the
// server stops reading, whatever else the connection brings, and goes on serving others.
TEST_F(ReferenceServerTest, StopsReadingHeadersBeyondTheirBound) {
  struct Case {
    const char* what;
    std::string piece;  // sent again and again, without the blank line that would end the headers
  };
  const std::vector<Case> cases = {
      {"one endless header line", std::string(64 << 10, 'x')},
      {"endless header lines", "X-Filler: " + std::string(90, 'x') + "\r\n"},
  };
  const std::size_t total = std::size_t{64} << 20;
  for (const Case& c : cases) {
    RawConnection flooding(port_);
    std::string head = "POST /S03Action.do HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (c.piece[0] == 'x') head += "X-Filler: ";
    ASSERT_TRUE(flooding.send(head)) << c.what;
    std::size_t sent = 0;
    while (sent < total && flooding.send(c.piece)) sent += c.piece.size();
    EXPECT_LT(sent, total) << c.what;
  }
  const httplib::Result served = post("S03Action.do", "<VELORA><PDV><PASS><ID_PDV>P1</ID_PDV></PASS></PDV></VELORA>");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
}

// A slow client holds only its own connection: many of them, each within its limits and still
// unanswered, leave the server's turn to the others.
TEST_F(ReferenceServerTest, ServesOthersBesideManySlowClients) {
  ConnectionServer::Limits limits;
  limits.silence = std::chrono::minutes(2);
  limits.request = std::chrono::minutes(2);
  start(limits);
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 100; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(slow.back()->send("POST /S03Action.do HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Fi"));
  }
  const httplib::Result served = post("S03Action.do", "<VELORA><PDV><PASS><ID_PDV>P1</ID_PDV></PASS></PDV></VELORA>");
  ASSERT_TRUE(served) << httplib::to_string(served.error());
  EXPECT_EQ(served->status, 200);
  for (const auto& connection : slow) EXPECT_FALSE(connection->answeredOrClosed());
}

// Each connection has a thread of its own: the bodies that clients send slowly are held between
// them within one budget, past which a body is refused with 503 and the budget's room comes back
// with the connection that held it.
TEST_F(ReferenceServerTest, BodiesHeldAtOnceStayWithinOneBudget) {
  ConnectionServer::Limits limits;
  limits.silence = std::chrono::minutes(2);
  limits.request = std::chrono::minutes(2);
  limits.bodies = ReferenceServer::kMaxBodyBytes / 2;
  start(limits);
  // Each client announces the largest body and sends part of it, then waits.
  const auto sendPart = [this](std::size_t part) {
    auto connection = std::make_unique<RawConnection>(port_);
    EXPECT_TRUE(connection->send("POST /S03Action.do HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                 std::to_string(ReferenceServer::kMaxBodyBytes) + "\r\n\r\n" + std::string(part, ' ')));
    return connection;
  };
  const std::string frame = "<VELORA><PDV><PASS><ID_PDV>P1</ID_PDV></PASS></PDV></VELORA>";
  const std::unique_ptr<RawConnection> within = sendPart(limits.bodies / 10);
  httplib::Result served = post("S03Action.do", frame);
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  // Alone, this body passes the budget.
  const std::unique_ptr<RawConnection> beyond = sendPart(limits.bodies * 3 / 2);
  EXPECT_THAT(beyond->receiveAll(), HasSubstr("HTTP/1.1 503 "));
  // What the refused body held came back: a frame is served beside the body still held.
  served = post("S03Action.do", frame);
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  EXPECT_FALSE(within->answeredOrClosed());
}

// Clients that connect at once wait in the listening socket's queue until the server takes them
// up: a short queue drops their handshakes, and each one dropped is tried again only a second later.
TEST(ConnectionServerQueue, HoldsManyConnectionsThatArriveAtOnce) {
  ConnectionServer server{ConnectionServer::Limits()};
  std::string why;
  const int port = server.bindLoopback(0, why);
  ASSERT_GT(port, 0) << why;
  // Nothing takes the connections up: each one that the queue holds completes its handshake.
  const int count = 50;
  std::vector<pollfd> connecting;
  for (int i = 0; i < count; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    connecting.push_back({fd, POLLOUT, 0});
  }
  int established = 0;
  for (pollfd& waiting : connecting) {
    int error = -1;
    socklen_t length = sizeof error;
    if (::poll(&waiting, 1, 500) == 1 && ::getsockopt(waiting.fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
        error == 0) {
      ++established;
    }
    ::close(waiting.fd);
  }
  EXPECT_EQ(established, count);
}

// Two elements of one name, or two names that make one file, are stored whole: the workstation
// deletes every line that an accepted frame carried.
TEST_F(ReferenceServerTest, StoresEveryRecordElementOfABasket) {
  struct Case {
    std::string first;
    std::string second;
    std::string file;
  };
  const std::vector<Case> cases = {{"ACKS", "ACKS", "ACKS"}, {"KM_7", "KM-7", "KM_7"}};
  for (const Case& c : cases) {
    const httplib::Result answer =
        post("S02Action.do", basket("<" + c.first + " version=\"1\" nb=\"1\"><O>1|first|</O></" + c.first + "><" +
                                    c.second + " version=\"1\" nb=\"1\"><O>2|second|</O></" + c.second + ">"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(textIn(answer->body, "LEVEL"), "I") << c.second;
    EXPECT_EQ(records(c.file), "1|first|\n2|second|\n") << c.second;
  }
}

TEST_F(ReferenceServerTest, RefusesABasketWhoseRecordsCannotBeStored) {
  FaultInjectionEnv env;
  env.failAlways(FaultInjectionEnv::Op::Append, std::errc::no_space_on_device, "records/");
  const httplib::Result answer = post("S02Action.do", basket("<ACKS version=\"1\" nb=\"1\"><O>1|a|</O></ACKS>"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(textIn(answer->body, "LEVEL"), "E");
  EXPECT_EQ(textIn(answer->body, "COMMENT"), "records of ACKS not stored");
  EXPECT_THAT(journal(), HasSubstr("S02Action.do REF005 E records of <ACKS> not stored"));
}

TEST_F(ReferenceServerTest, WritesLineBreaksInsideARecordOrAnIdentifierAsSpaces) {
  ASSERT_TRUE(post("S02Action.do", basket("<ACKS version=\"1\" nb=\"1\"><O>1|a&#10;b&#13;c|</O></ACKS>")));
  ASSERT_TRUE(post("S00Action.do", "<VELORA><VEHICULE><VIN>TST0000&#13;&#10;0000000001</VIN></VEHICULE></VELORA>"));
  EXPECT_EQ(records("ACKS"), "1|a b c|\n");
  const std::string written = journal();
  EXPECT_THAT(written, HasSubstr("unknown vehicle <TST0000  0000000001>\n"));
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 2) << written;
}

// What the server echoes from a frame goes into its answers escaped, so that they stay
// well-formed and the workstation shows the verdict.
TEST_F(ReferenceServerTest, EscapesWhatItEchoesIntoXml) {
  const httplib::Result refused =
      post("S00Action.do", "<VELORA><VEHICULE><VIN>TST00000000000001</VIN></VEHICULE></VELORA>");
  ASSERT_TRUE(refused);
  EXPECT_EQ(textIn(refused->body, "COMMENT"), "unknown vehicle <TST00000000000001>");
  EXPECT_EQ(textIn(refused->body, "LEVEL"), "E");

  const httplib::Result site =
      post("S03Action.do", "<VELORA><PDV><ID_PDV>A&amp;B &lt;\"1\"&gt;</ID_PDV></PDV></VELORA>");
  ASSERT_TRUE(site);
  EXPECT_EQ(textIn(site->body, "ID_PDV"), "A&B <\"1\">");
}

// What the download's answer says of each file is what the archive it sends holds: its size and
// its CRC-32 as the ZIP entry records them.
TEST_F(ReferenceServerTest, DescribesEachDownloadedFileAsTheArchiveHoldsIt) {
  const httplib::Result answer =
      post("S00Action.do",
           "<VELORA><VEHICULE><VIN>TSTRFB00X56123456</VIN><ECUS><ECU primaire=\"1\"><IEA>1A</IEA></ECU></ECUS>"
           "</VEHICULE></VELORA>");
  ASSERT_TRUE(answer);
  tools::XmlParser parser;
  ASSERT_EQ(parser.parse(answer->body), OK) << answer->body;
  std::vector<xercesc::DOMElement*> files;
  tools::XmlTools::getElementListByTagName(parser.getRootElement(), "FILE", files);
  ASSERT_EQ(files.size(), 2u) << answer->body;
  int error = 0;
  zip_t* archive = zip_open(dir_.file("catalogue/SW-ENG-0412.zip").c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr) << error;
  for (xercesc::DOMElement* file : files) {
    auto text = [file](const char* name) {
      xercesc::DOMElement* found = nullptr;
      std::string value;
      if (tools::XmlTools::getElementByTagName(file, name, found) == OK) tools::XmlTools::getElementValue(found, value);
      return value;
    };
    zip_stat_t entry;
    zip_stat_init(&entry);
    ASSERT_EQ(zip_stat(archive, text("NAME").c_str(), 0, &entry), 0) << text("NAME");
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(entry.crc));
    EXPECT_EQ(text("TAILLE"), std::to_string(entry.size)) << text("NAME");
    EXPECT_EQ(text("CHECKSUM"), crc) << text("NAME");
  }
  zip_discard(archive);
}

TEST_F(ReferenceServerTest, ShowsAndJournalsOneLinePerRequestWithItsTime) {
  const std::string snapshots =
      "<FAILED_CONNECTED version=\"1\" nb=\"2\"><ERROR><RETURN_CODE>TIMEOUT</RETURN_CODE></ERROR>"
      "<ERROR><RETURN_CODE>CANNOT_CONNECT</RETURN_CODE></ERROR></FAILED_CONNECTED>";
  ASSERT_TRUE(post("S02Action.do", basket(snapshots + "<ACKS version=\"1\" nb=\"1\"><O>1|a|</O></ACKS>")));
  exchange("POST /S02Action.do HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 9999999\r\n\r\n");
  stop();

  const std::string time = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}";
  const std::string shown = watch_.str();
  EXPECT_EQ(shown, journal());
  std::istringstream in(shown);
  std::vector<std::string> seen;
  for (std::string line; std::getline(in, line);) seen.push_back(line);
  ASSERT_EQ(seen.size(), 2u) << shown;
  EXPECT_THAT(seen[0], MatchesRegex(time + " 1 S02Action\\.do 000000 accepted 1 record\\(s\\) ACKS=1 "
                                           "snapshots: TIMEOUT CANNOT_CONNECT"));
  EXPECT_THAT(seen[1], MatchesRegex(time + " - S02Action\\.do 413 body of 9999999 bytes, beyond 1048576"));
}

}  // namespace
}  // namespace reference
}  // namespace VLR
