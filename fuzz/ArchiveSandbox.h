#ifndef VELORA_FUZZ_ARCHIVESANDBOX_H
#define VELORA_FUZZ_ARCHIVESANDBOX_H

#include <string>

namespace VLR {
namespace fuzz {

// A fresh directory "sandbox/" in the home holding the archive "in.zip" and neighbours that an
// extraction must never touch; removed by the next one.
std::string freshSandbox(const std::string& archiveBytes);

// Extracts the sandbox's archive (every entry, or with directory false its only entry to a
// file path) to destination inside the sandbox and checks it: a documented code; nothing
// outside the destination changes (no temporary left); a refused archive leaves the
// destination as it was; only regular files and directories are made, and a file path becomes
// a regular file. Answers the extraction's code.
long checkExtraction(const std::string& sandbox, const std::string& destination, bool directory);

}  // namespace fuzz
}  // namespace VLR

#endif
