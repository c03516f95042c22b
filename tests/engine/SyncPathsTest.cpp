// The folder part of a path, as a string and as a part of the path: the
// copies find the folder they hold open by it, so both forms must agree
// on every shape of path.
#include <gtest/gtest.h>

#include <string>

#include "engine/SyncPaths.h"

namespace palvero {
namespace {

TEST(SyncPathsTest, ParentPathTable) {
  struct Case {
    const char* path;
    const char* parent;
  } cases[] = {
      {"/a/b.txt", "/a"}, {"/b", "/"},          {"b", ""},  {"a/b", "a"}, {"/a/b/", "/a"},
      {"/a//b", "/a"},    {"/a/b/c.d", "/a/b"}, {"/", "/"}, {"//x", "/"}, {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParentPath(c.path), c.parent) << c.path;
    EXPECT_EQ(ParentPathView(c.path), c.parent) << c.path;
  }
}

}  // namespace
}  // namespace palvero
