// velora-reference-server: a reference of the CORVEX server for the library's workshop session
// and its tests, on 127.0.0.1. See --help.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "Catalogue.h"
#include "ReceivedStore.h"
#include "ReferenceServer.h"
#include "platform/Env.h"

namespace {

const char* const kUsage =
    "NAME\n"
    "  velora-reference-server - a reference of the CORVEX server on 127.0.0.1\n"
    "\n"
    "SYNOPSIS\n"
    "  velora-reference-server --dir DIR [--port PORT] [--port-file FILE]\n"
    "  velora-reference-server --help\n"
    "\n"
    "DESCRIPTION\n"
    "  Answers every service the Velora library posts to, for trying the library out and for its\n"
    "  tests, and keeps what it receives under DIR. Point the library at it with the configuration\n"
    "  entries\n"
    "    com::server::name = any plain name (e.g. \"corvex.local\")\n"
    "    com::server::url  = \"http://127.0.0.1:PORT/\"\n"
    "  It prints one line per request: time, frame number, service and verdict (the journal's\n"
    "  line). Up to 1024 clients are served at once, a slow one holding up no other; a\n"
    "  connection serves one request, which must arrive and be answered within 15 s, with no\n"
    "  pause over 5 s. A body beyond 1048576 bytes (once decoded; gzip and deflate bodies are\n"
    "  decoded) is refused with HTTP 413, other body encodings with 415; a POST without a body\n"
    "  is answered at once. A request line and\n"
    "  headers beyond 65536 bytes are not read further (HTTP 400). A body read while those\n"
    "  of the other clients hold 64 MiB in all is refused with HTTP 503. SIGINT or SIGTERM\n"
    "  stops the server at once, whatever its clients are doing.\n"
    "\n"
    "OPTIONS\n"
    "  --dir DIR         where the server keeps what it receives (created when missing); a\n"
    "                    restart on the same DIR goes on with its numbering and its files; one\n"
    "                    server at a time uses a DIR\n"
    "  --port PORT       the port to listen on; 0 (the default) chooses a free one; a port that\n"
    "                    another server listens on is refused\n"
    "  --port-file FILE  writes the port there once the server listens (written whole, under\n"
    "                    FILE.tmp-<pid> first, before anything is made under DIR)\n"
    "  --help            this text\n"
    "\n"
    "SERVICES\n"
    "  S03Action.do      dealer-site validation: the site is validated under the identifier it sends\n"
    "  S05Action.do      library version validation: approves version 5.0.0\n"
    "  S00Action.do      connected repair: knows the vehicle TSTRFB00X56123456, whose engine ECU\n"
    "                    \"1A\" gets a download (S04Action.do) and whose body ECU \"2B\" gets telecoding\n"
    "                    data; each answer names the next service (S04Action.do or S01Action.do)\n"
    "                    and, with a download, announces management orders until they were\n"
    "                    fetched once\n"
    "  S01Action.do      low-level acknowledgements of the operations it opened\n"
    "  S04Action.do, S04BDDAction.do\n"
    "                    the download's ZIP archive; nothing when every file is cached on the workstation\n"
    "  S06Action.do      management orders: activates the cache\n"
    "  S02Action.do      the basket: checks the MD5 signature of each signed record file and keeps\n"
    "                    the records it accepts\n"
    "  Malformed XML is refused with HTTP 400, other services with 404. Refusals of the services\n"
    "  themselves come as the server's verdicts (codes REF001 to REF005, level \"E\").\n"
    "\n"
    "FILES\n"
    "  DIR/frames/NNNN-<service>.xml  every request body, in order of arrival\n"
    "  DIR/records/<element>.log      the basket records it accepted, one per line\n"
    "  DIR/journal.log                one line per request: time, number, service, verdict (with\n"
    "                                 the snapshots a basket carried); \"-\" numbers a request\n"
    "                                 refused before its body was read\n"
    "  DIR/catalogue/                 the sample archives it serves\n"
    "  DIR/server.lock                locked while a server uses DIR\n"
    "\n"
    "EXIT STATUS\n"
    "  0  stopped by SIGINT or SIGTERM, or --help\n"
    "  1  the port, DIR, the catalogue or the port file could not be set up, or another\n"
    "     server uses DIR (the reason is printed); nothing is made under DIR when the port\n"
    "     is refused\n"
    "  2  a bad argument (named on standard error)\n"
    "\n"
    "EXAMPLE\n"
    "  velora-reference-server --dir /tmp/corvex --port 8080\n";

struct Options {
  std::string dir;
  int port = 0;
  std::string portFile;
};

enum class Parsed { kServe, kHelp, kBad };

// kBad with the one argument at fault named in why.
Parsed parse(int argc, char** argv, Options& options, std::string& why) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return Parsed::kHelp;
    if (arg != "--dir" && arg != "--port" && arg != "--port-file") {
      why = "unknown argument <" + arg + ">";
      return Parsed::kBad;
    }
    if (i + 1 == argc) {
      why = arg + " needs a value";
      return Parsed::kBad;
    }
    const std::string value = argv[++i];
    if (arg == "--dir") {
      options.dir = value;
    } else if (arg == "--port-file") {
      options.portFile = value;
    } else {
      char* end = nullptr;
      errno = 0;
      const long port = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || errno != 0 || port < 0 || port > 65535) {
        why = "--port <" + value + "> is not a port number (0 to 65535)";
        return Parsed::kBad;
      }
      options.port = static_cast<int>(port);
    }
  }
  if (options.dir.empty()) {
    why = "--dir DIR is missing";
    return Parsed::kBad;
  }
  return Parsed::kServe;
}

// Written whole under another name, so that a reader never sees half a number: staged before
// anything is made under DIR (a file that cannot be written refuses the start there), put in
// place once the server is ready.
// Each server stages under a name of its own: two started at once on one FILE never take or
// remove each other's.
std::string stagedPortFile(const std::string& path) { return path + ".tmp-" + std::to_string(::getpid()); }

bool stagePortFile(const std::string& path, int port, std::string& why) {
  VLR::Env* env = VLR::Env::get();
  std::error_code ec = env->isDirectory(path) ? std::make_error_code(std::errc::is_a_directory) : std::error_code();
  if (!ec) ec = env->writeFile(stagedPortFile(path), std::to_string(port) + "\n", false);
  if (!ec) return true;
  why = ec.message();
  env->deleteFile(stagedPortFile(path));
  return false;
}

bool publishPortFile(const std::string& path, std::string& why) {
  VLR::Env* env = VLR::Env::get();
  const std::error_code ec = env->rename(stagedPortFile(path), path, true);
  if (!ec) return true;
  why = ec.message();
  env->deleteFile(stagedPortFile(path));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string why;
  const Parsed parsed = parse(argc, argv, options, why);
  if (parsed == Parsed::kHelp) {
    std::cout << kUsage;
    return 0;
  }
  if (parsed == Parsed::kBad) {
    std::cerr << "velora-reference-server: " << why << " (see --help)\n";
    return 2;
  }

  // The signals are taken by one thread of ours, so that no handler runs inside the server.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // The port first: a start refused for its port or its port file leaves nothing behind under DIR.
  VLR::reference::ReceivedStore store;
  VLR::reference::Catalogue catalogue;
  VLR::reference::ReferenceServer server(catalogue, store);
  const int port = server.bind(options.port, why);
  if (port <= 0) {
    std::cerr << "velora-reference-server: cannot listen on 127.0.0.1:" << options.port << ": " << why << "\n";
    return 1;
  }
  // The scripts wait for this file: a server that cannot write it must not seem to have started.
  const auto cannotWritePort = [&options](const std::string& reason) {
    std::cerr << "velora-reference-server: cannot write the port to " << options.portFile << ": " << reason << "\n";
    return 1;
  };
  if (!options.portFile.empty() && !stagePortFile(options.portFile, port, why)) return cannotWritePort(why);
  const auto refuse = [&options](const std::string& reason) {
    std::cerr << "velora-reference-server: " << reason << "\n";
    if (!options.portFile.empty()) VLR::Env::get()->deleteFile(stagedPortFile(options.portFile));
    return 1;
  };
  if (!store.open(options.dir, why)) return refuse(why);
  if (!catalogue.build(options.dir, why)) return refuse("cannot build the catalogue: " + why);
  if (!options.portFile.empty() && !publishPortFile(options.portFile, why)) return cannotWritePort(why);

  std::thread stopper([&server, &stopSignals] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    std::cout << "velora-reference-server: " << (signal == SIGINT ? "SIGINT" : "SIGTERM") << ", stopping" << std::endl;
    server.stop();
  });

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
