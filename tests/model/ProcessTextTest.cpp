// Placeholders in process command lines and working directories: the rule
// the run uses, which the job editor checks by as well, and a process's
// arguments, expanded one by one for a run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/Job.h"
#include "model/JobOption.h"
#include "model/PathVar.h"

namespace palvero {
namespace {

TEST(JobProcessText, OnlyWellFormedPlaceholdersExpand) {
  const TJob job("Nightly");
  struct Case {
    const char* Text;
    const char* Result;  // null when the expansion fails
    const char* Failed;
  };
  // The cases show that text between "<" and ">" counts as a placeholder only when it looks like a
  // name: spaces, an empty pair or "Date_1" stay literal, stray brackets never fail, and only an
  // unknown name-shaped placeholder fails and is reported.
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
    // When the expansion succeeds, failed must stay empty.
    std::string result = "stale", failed;
    const bool ok = job.ExpandProcessText(c.Text, result, failed);
    EXPECT_EQ(ok, c.Result != nullptr) << c.Text;
    // After a failure only the reported placeholder is checked, not the result.
    if (c.Result) {
      EXPECT_EQ(result, c.Result) << c.Text;
    }
    EXPECT_EQ(failed, c.Failed) << c.Text;
  }
}

TEST(ProcessArgumentsTest, PlaceholdersExpandInsideTheirOwnArgumentOnly) {
  // Values with spaces show that an expanded placeholder is never split into further arguments.
  const TPathParser parser("Night ly", "/srv/jobs dir");
  struct Case {
    const char* CommandLine;
    const char* WorkingDirectory;
    std::vector<std::string> Arguments;  // empty: nothing may run
    const char* Failed;
  };
  const Case cases[] = {
      {"tool <JobName> <JobPath>/x.txt", "", {"tool", "Night ly", "/srv/jobs dir/x.txt"}, ""},
      {"tool \"<JobPath>\"<JobName>", "", {"tool", "/srv/jobs dirNight ly"}, ""},
      {"sh -c \"sort < in > out; echo a>b\"", "", {"sh", "-c", "sort < in > out; echo a>b"}, ""},
      {"tool x<y <a-b> <>", "", {"tool", "x<y", "<a-b>", "<>"}, ""},
      {"tool <jobname>", "", {"tool", "Night ly"}, ""},
      {"tool <NoSuchVariable> <JobName>", "", {}, "<NoSuchVariable>"},
      {"tool", "<JobPath>/<Nope>", {}, "<Nope>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.CommandLine);
    TPreProcess process;
    process.SetCommandLine(c.CommandLine);
    process.WorkingDirectory = c.WorkingDirectory;
    process.ExpandPaths(parser);
    EXPECT_EQ(process.Arguments(), c.Arguments);
    EXPECT_EQ(process.ExpansionFailure(), c.Failed);
  }
}

}  // namespace
}  // namespace palvero
