// velora-reference-server: a reference of the CORVEX server for the library's workshop session
// and its tests, on 127.0.0.1. See --help.
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "Catalogue.h"
#include "ReceivedStore.h"
#include "ReferenceServer.h"

namespace {

const char* const kUsage =
    "usage: velora-reference-server --dir DIR [--port PORT] [--port-file FILE]\n"
    "\n"
    "A reference of the CORVEX server on 127.0.0.1, for trying the Velora library out and for its\n"
    "tests. Point the library at it with the configuration entries\n"
    "  com::server::name = any plain name (e.g. \"corvex.local\")\n"
    "  com::server::url  = \"http://127.0.0.1:PORT/\"\n"
    "\n"
    "  --dir DIR         where the server keeps what it receives (created when missing):\n"
    "                      frames/NNNN-<service>.xml  every request body, in order of arrival\n"
    "                      records/<element>.log      the basket records it accepted\n"
    "                      journal.log                one line per request with its verdict\n"
    "                      catalogue/                 the sample archives it serves\n"
    "  --port PORT       the port to listen on; 0 (the default) chooses a free one\n"
    "  --port-file FILE  writes the port there once the server listens\n"
    "  --help            this text\n"
    "\n"
    "Services:\n"
    "  S03Action.do      dealer-site validation: the site is validated under the identifier it sends\n"
    "  S05Action.do      library version validation: approves version 5.0.0\n"
    "  S00Action.do      connected repair: knows the vehicle TSTRFB00X56123456, whose engine ECU\n"
    "                    \"1A\" gets a download (S04Action.do) and whose body ECU \"2B\" gets telecoding\n"
    "                    data; announces management orders until they were fetched once\n"
    "  S01Action.do      low-level acknowledgements of the operations it opened\n"
    "  S04Action.do, S04BDDAction.do\n"
    "                    the download's ZIP archive; nothing when every file is cached on the workstation\n"
    "  S06Action.do      management orders: activates the cache\n"
    "  S02Action.do      the basket: checks the MD5 signature of each signed record file and keeps\n"
    "                    the records it accepts\n"
    "Malformed XML is refused with HTTP 400, other services with 404. SIGINT or SIGTERM stops the\n"
    "server cleanly (exit status 0).\n";

struct Options {
  std::string dir;
  int port = 0;
  std::string portFile;
};

// 0: go on; 1: --help given; 2: bad arguments.
int parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") return 1;
    if (arg == "--dir" && hasValue) {
      options.dir = argv[++i];
    } else if (arg == "--port" && hasValue) {
      char* end = nullptr;
      const long port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) return 2;
      options.port = static_cast<int>(port);
    } else if (arg == "--port-file" && hasValue) {
      options.portFile = argv[++i];
    } else {
      return 2;
    }
  }
  return options.dir.empty() ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const int parsed = parse(argc, argv, options);
  if (parsed == 1) {
    std::cout << kUsage;
    return 0;
  }
  if (parsed == 2) {
    std::cerr << kUsage;
    return 2;
  }

  // The signals are taken by one thread of ours, so that no handler runs inside the server.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  VLR::reference::ReceivedStore store;
  std::string why;
  if (!store.open(options.dir, why)) {
    std::cerr << "velora-reference-server: " << why << "\n";
    return 1;
  }
  VLR::reference::Catalogue catalogue;
  if (!catalogue.build(options.dir, why)) {
    std::cerr << "velora-reference-server: cannot build the catalogue: " << why << "\n";
    return 1;
  }
  VLR::reference::ReferenceServer server(catalogue, store);
  const int port = server.bind(options.port);
  if (port <= 0) {
    std::cerr << "velora-reference-server: cannot listen on 127.0.0.1:" << options.port << "\n";
    return 1;
  }

  std::thread stopper([&server, &stopSignals] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    std::cout << "velora-reference-server: " << (signal == SIGINT ? "SIGINT" : "SIGTERM") << ", stopping" << std::endl;
    server.stop();
  });

  if (!options.portFile.empty()) {
    // Written whole under another name, so that a reader never sees half a number.
    const std::string temporary = options.portFile + ".tmp";
    std::ofstream(temporary) << port << "\n";
    std::rename(temporary.c_str(), options.portFile.c_str());
  }
  std::cout << "velora-reference-server listening on http://127.0.0.1:" << port << "/ (frames kept under "
            << options.dir << ")" << std::endl;
  const bool served = server.listen();
  if (!served) {
    // The stopper waits for a signal: give it one so that it can be joined.
    pthread_kill(stopper.native_handle(), SIGTERM);
  }
  stopper.join();
  std::cout << "velora-reference-server stopped" << std::endl;
  return served ? 0 : 1;
}
