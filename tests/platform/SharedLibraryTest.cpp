#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "platform/SharedLibrary.h"

namespace palvero {
namespace {

// zlib is linked into every program already, so loading it again by its
// name must give the very functions the program calls directly.
TEST(SharedLibraryTest, LoadsByNameAndBindsTheSameFunction) {
  std::string error;
  void* library = LoadSharedLibrary("libz.so.1", error);
  ASSERT_NE(library, nullptr) << error;
  decltype(&::zlibVersion) version = nullptr;
  ASSERT_TRUE(BindFunction(library, "zlibVersion", version, error)) << error;
  EXPECT_EQ(version, &::zlibVersion);
  EXPECT_STREQ(version(), ZLIB_VERSION);
}

TEST(SharedLibraryTest, MissingLibraryOrFunctionSaysWhich) {
  std::string error;
  EXPECT_EQ(LoadSharedLibrary("libpalvero-none.so.7", error), nullptr);
  EXPECT_NE(error.find("libpalvero-none.so.7"), std::string::npos) << error;

  void* library = LoadSharedLibrary("libz.so.1", error);
  ASSERT_NE(library, nullptr) << error;
  error.clear();
  int (*missing)() = nullptr;
  EXPECT_FALSE(BindFunction(library, "palvero_no_such_function", missing, error));
  EXPECT_EQ(missing, nullptr);
  EXPECT_NE(error.find("palvero_no_such_function"), std::string::npos) << error;
}

}  // namespace
}  // namespace palvero
