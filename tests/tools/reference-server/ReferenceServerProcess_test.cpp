// velora-reference-server as a developer starts it: a program of its own, stopped by a signal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProgram.h"
#include "support/RawConnection.h"
#include "support/TempDir.h"

namespace VLR {
namespace {

using testing::ChildProgram;
using ::testing::HasSubstr;
using testing::RawConnection;
using testing::TempDir;
using testing::waitForLine;

// A server started on a directory of its own; its port once it listens.
class ServerProgram {
 public:
  explicit ServerProgram(const TempDir& work, const std::string& name = "server", const std::string& port = "0")
      : output_(work.file(name + ".out")),
        program_({VELORA_REFERENCE_SERVER, "--dir", work.file(name), "--port", port, "--port-file",
                  work.file(name + ".port")},
                 output_),
        port_(waitForLine(work.file(name + ".port"), std::chrono::seconds(30))) {}

  ChildProgram& program() { return program_; }
  int port() const { return port_.empty() ? -1 : std::stoi(port_); }
  std::string output() const { return TempDir::read(output_); }

 private:
  std::string output_;
  ChildProgram program_;
  std::string port_;
};

// A client that sends a request's headers one byte every 200 ms (a minute for all of them)
// until told to stop or cut off by the server.
class DrippingClient {
 public:
  explicit DrippingClient(int port) : connection_(port) {
    thread_ = std::thread([this] {
      const std::string request =
          "POST /S03Action.do HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: " + std::string(300, 'x');
      for (char byte : request) {
        if (stop_ || !connection_.send(std::string(1, byte)) || connection_.answeredOrClosed()) break;
        ++sent_;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    });
    while (sent_ == 0 && connection_.connected()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The server has taken the connection up by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ~DrippingClient() {
    stop_ = true;
    thread_.join();
  }

 private:
  RawConnection connection_;
  std::atomic<bool> stop_{false};
  std::atomic<int> sent_{0};
  std::thread thread_;
};

const char* const kDealerSite = "<VELORA><PDV><ID_PDV>PDV-0001</ID_PDV></PDV></VELORA>";

TEST(ReferenceServerProgram, ServesAWellFormedRequestBesideADrippingClient) {
  TempDir work;
  ServerProgram server(work);
  ASSERT_GT(server.port(), 0) << server.output();
  DrippingClient dripping(server.port());

  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(10, 0);
  const httplib::Result answer = client.Post("/S03Action.do", kDealerSite, "text/xml");
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  EXPECT_EQ(answer->status, 200);
  EXPECT_THAT(answer->body, HasSubstr("<ID_PDV>PDV-0001</ID_PDV>"));
}

TEST(ReferenceServerProgram, StopsOnSigtermBesideADrippingClient) {
  TempDir work;
  ServerProgram server(work);
  ASSERT_GT(server.port(), 0) << server.output();
  DrippingClient dripping(server.port());

  server.program().signal(SIGTERM);
  EXPECT_EQ(server.program().wait(std::chrono::seconds(10)), 0) << server.output();
  EXPECT_THAT(server.output(), HasSubstr("velora-reference-server stopped"));
}

TEST(ReferenceServerProgram, RefusesAPortAnotherServerListensOn) {
  TempDir work;
  ServerProgram first(work);
  ASSERT_GT(first.port(), 0) << first.output();
  const std::string port = std::to_string(first.port());

  ChildProgram second({VELORA_REFERENCE_SERVER, "--dir", work.file("second"), "--port", port}, work.file("second.out"));
  EXPECT_EQ(second.wait(std::chrono::seconds(20)), 1);
  EXPECT_EQ(TempDir::read(work.file("second.out")),
            "velora-reference-server: cannot listen on 127.0.0.1:" + port + ": Address already in use\n");
  // Refused before it made its directory.
  EXPECT_FALSE(std::filesystem::exists(work.file("second")));
}

// A second server on the directory that another uses would number its frames over the first's.
TEST(ReferenceServerProgram, RefusesADirectoryAnotherServerUses) {
  TempDir work;
  ServerProgram first(work);
  ASSERT_GT(first.port(), 0) << first.output();
  const std::vector<std::string> before = TempDir::snapshot(work.file("server"));

  ChildProgram second({VELORA_REFERENCE_SERVER, "--dir", work.file("server"), "--port-file", work.file("second.port")},
                      work.file("second.out"));
  EXPECT_EQ(second.wait(std::chrono::seconds(20)), 1);
  EXPECT_EQ(TempDir::read(work.file("second.out")), "velora-reference-server: another server uses " +
                                                        work.file("server") + " (it holds " +
                                                        work.file("server/server.lock") + ")\n");
  EXPECT_FALSE(std::filesystem::exists(work.file("second.port")));
  EXPECT_EQ(TempDir::snapshot(work.file("server")), before);

  // The first goes on serving; once it stopped, the directory is free again.
  httplib::Client client("127.0.0.1", first.port());
  const httplib::Result answer = client.Post("/S03Action.do", kDealerSite, "text/xml");
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  EXPECT_EQ(answer->status, 200);
  first.program().signal(SIGTERM);
  ASSERT_EQ(first.program().wait(std::chrono::seconds(10)), 0) << first.output();
  std::filesystem::remove(work.file("server.port"));
  ServerProgram again(work, "server");
  ASSERT_GT(again.port(), 0) << again.output();
  EXPECT_TRUE(httplib::Client("127.0.0.1", again.port()).Post("/S03Action.do", kDealerSite, "text/xml"));
}

// The scripts wait for the port file: a server that cannot write it stops and says why.
TEST(ReferenceServerProgram, StopsWhenItCannotWriteThePortFile) {
  TempDir work;
  TempDir::write(work.file("taken/file"), "");
  struct Case {
    std::string portFile;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {work.file("missing/port"), "No such file or directory"},  // its temporary cannot be written
      {work.file("taken"), "Is a directory"},                    // its rename is refused
  };
  for (const Case& c : cases) {
    ChildProgram server({VELORA_REFERENCE_SERVER, "--dir", work.file("server"), "--port-file", c.portFile},
                        work.file("server.out"));
    EXPECT_EQ(server.wait(std::chrono::seconds(20)), 1) << c.portFile;
    EXPECT_EQ(TempDir::read(work.file("server.out")),
              "velora-reference-server: cannot write the port to " + c.portFile + ": " + c.reason + "\n");
    const std::filesystem::path staged(c.portFile);
    std::error_code listing;
    for (const auto& entry : std::filesystem::directory_iterator(staged.parent_path(), listing)) {
      EXPECT_NE(entry.path().filename().string().rfind(staged.filename().string() + ".tmp", 0), 0u) << entry.path();
    }
    EXPECT_FALSE(std::filesystem::exists(work.file("server"))) << "a start refused left its tree behind";
  }
}

TEST(ReferenceServerProgram, NamesABadArgumentInOneLine) {
  TempDir work;
  const std::string dir = work.file("server");
  struct Case {
    std::vector<std::string> arguments;
    std::string named;
  };
  const std::vector<Case> cases = {
      {{"--dir", dir, "--port", "80a"}, "--port <80a> is not a port number (0 to 65535)"},
      {{"--dir", dir, "--port", "70000"}, "--port <70000> is not a port number (0 to 65535)"},
      {{"--dir", dir, "--verbose"}, "unknown argument <--verbose>"},
      {{"--dir"}, "--dir needs a value"},
      {{"--port", "0"}, "--dir DIR is missing"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {VELORA_REFERENCE_SERVER};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    ChildProgram program(argv, work.file("out"));
    EXPECT_EQ(program.wait(std::chrono::seconds(20)), 2) << c.named;
    EXPECT_EQ(TempDir::read(work.file("out")), "velora-reference-server: " + c.named + " (see --help)\n");
  }
}

}  // namespace
}  // namespace VLR
