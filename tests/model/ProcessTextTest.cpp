// Placeholders in process command lines and working directories: the rule
// the run uses, which the job editor checks by as well.
#include <gtest/gtest.h>

#include <string>

#include "model/Job.h"

namespace palvero {
namespace {

TEST(JobProcessText, OnlyWellFormedPlaceholdersExpand) {
  const TJob job("Nightly");
  struct Case {
    const char* Text;
    const char* Result;  // null when the expansion fails
    const char* Failed;
  };
  const Case cases[] = {
      {"sh -c \"sort < in > out\"", "sh -c \"sort < in > out\"", ""},
      {"tar -cf /backup/<JobName>.tar .", "tar -cf /backup/Nightly.tar .", ""},
      {"<jobname>", "Nightly", ""},
      {"a<b c>d", "a<b c>d", ""},
      {"<JobName", "<JobName", ""},
      {"<<JobName>>", "<Nightly>", ""},
      {"echo <>", "echo <>", ""},
      {"", "", ""},
      {"run <NoSuch> now", nullptr, "<NoSuch>"},
      {"<Date_1>", "<Date_1>", ""},
  };
  for (const Case& c : cases) {
    std::string result = "stale", failed;
    const bool ok = job.ExpandProcessText(c.Text, result, failed);
    EXPECT_EQ(ok, c.Result != nullptr) << c.Text;
    if (c.Result) {
      EXPECT_EQ(result, c.Result) << c.Text;
    }
    EXPECT_EQ(failed, c.Failed) << c.Text;
  }
}

}  // namespace
}  // namespace palvero
