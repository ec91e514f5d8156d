/*
 * Opens real system libraries and files that are no library, to check loading, lookup and closing,
 * and that asking whether a library is loaded does not load it.
 */
#include "platform/DynamicLibrary.h"

#include <gtest/gtest.h>

#include "api/VLR_Types.h"
#include "support/TempDir.h"

namespace VLR {
namespace tools {
namespace {

using testing::TempDir;

TEST(DynamicLibrary, LoadsAndFindsEntryPoints) {
  DynamicLibrary library;
  ASSERT_EQ(library.open("libm.so.6"), OK);
  EXPECT_TRUE(library.isOpen());
  // The cast must name the true signature of cos, as the address carries no type.
  auto cosine = reinterpret_cast<double (*)(double)>(library.symbol("cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(library.symbol("no_such_entry_point"), nullptr);
  library.close();
  EXPECT_FALSE(library.isOpen());
  // A name found before gives null once the library is closed.
  EXPECT_EQ(library.symbol("cos"), nullptr);
}

TEST(DynamicLibrary, FilesThatAreNoLibraryFail) {
  TempDir dir;
  TempDir::write(dir.file("fake.so"), "not an ELF file");
  DynamicLibrary library;
  EXPECT_EQ(library.open(dir.file("fake.so")), ERROR_FILE_OPENING);
  EXPECT_EQ(library.open(dir.file("missing.so")), ERROR_FILE_OPENING);
  EXPECT_EQ(library.open(""), ERROR_FILE_OPENING);
  EXPECT_FALSE(library.isOpen());
}

TEST(DynamicLibrary, IsLoadedAsksWithoutLoading) {
  TempDir dir;
  TempDir::write(dir.file("fake.so"), "not an ELF file");
  EXPECT_TRUE(DynamicLibrary::isLoaded("libc.so.6"));
  EXPECT_FALSE(DynamicLibrary::isLoaded("libvelora-no-such-library.so"));
  // The file exists, but existing on disk does not count as loaded.
  EXPECT_FALSE(DynamicLibrary::isLoaded(dir.file("fake.so")));
}

}  // namespace
}  // namespace tools
}  // namespace VLR
