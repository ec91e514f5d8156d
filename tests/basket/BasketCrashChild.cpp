// The writer and sender that the basket's crash test kills at a random point. It runs as a
// program of its own, so that it starts single-threaded: a fork of the test process, whose
// stand-in server runs threads, could inherit a lock held by one of them and never run.
//
//   basket_crash_child <home> <round> <fd> [<records>]
//
// Starts the basket in home (configured by the test), then appends records and sends the basket
// until it is killed, telling on fd the identifier of each record it was answered OK for. Given a
// number of records, it writes that many small ones, sends after every tenth and ends (the test of
// two senders on one home).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "api/Conversions.h"
#include "api/VLR_Types.h"
#include "basket/Basket.h"
#include "basket/RecordWriter.h"
#include "framework/StartUp.h"
#include "platform/Config.h"
#include "platform/UserSign.h"

namespace {

// As the crash test reads them back: "R<id>|" and padding, in one of three record files.
const char* const kFiles[] = {"Low_Level_Ack.log", "Photo.log", "Local_KMx.log"};

long appendRecord(const std::string& id, std::size_t padding) {
  return VLR::RecordWriter::append("Test::writeToFile", "", kFiles[std::hash<std::string>()(id) % 3],
                                   "R" + id + "|" + std::string(padding, 'x'));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  const std::string round = argv[2];
  const int fd = std::atoi(argv[3]);
  const bool counted = argc == 5;
  const int records = counted ? std::atoi(argv[4]) : 5000;
  const int sendEvery = counted ? 10 : 7;
  const std::size_t padding = counted ? 100 : 2000;
  VLR::config::Config::setVeloraHome(argv[1]);
  VLR::config::Config::init();
  if (VLR::config::Config::loadConfigFile() != VLR::OK || VLR::Basket::init() != VLR::OK) return 3;
  VLR::StartUp::complete();
  VLR::tools::UserSign::setUserSignature("user1", "secret");
  for (int i = 0; i < records; ++i) {
    const std::string id = round + "-" + VLR::toString(i);
    const long appended = appendRecord(id, padding);
    if (appended == VLR::OK) {
      const std::string told = id + "\n";
      if (::write(fd, told.data(), told.size()) < 0) return 4;
    } else if (counted) {
      std::fprintf(stderr, "record %s: %s\n", id.c_str(), VLR::idefName(appended).c_str());
      return 5;
    }
    if (i % sendEvery == sendEvery - 1) {
      VLR::Basket basket;
      const long rc = basket.execute();
      if (counted && rc != VLR::OK && rc != VLR::EMPTY) return 6;
    }
  }
  return 0;
}
