// The stored system and archive bits are read by folder scans only when an
// attribute filter or the log's file information needs them; with either in
// use they must still reach the filters and the log, and without them the
// scan leaves them out.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SyncHarness.h"
#include "engine/LogWriter.h"
#include "engine/PairRunner.h"
#include "engine/SyncImpl.h"
#include "model/Filter.h"
#include "model/Policy.h"
#include "model/SyncMode.h"
#include "platform/FileAttributes.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;
using test::TSyncHarness;

class ScanDosAttributes : public test::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    test::MakeFile(Path("src/system.dat"), "s", 1700000000);
    test::MakeFile(Path("src/plain.dat"), "p", 1700000000);
    fs::create_directories(Path("dst"));
    const std::string value = FormatDosAttrib(faSystem);
    if (::setxattr(Path("src/system.dat").c_str(), kDosAttribName, value.data(), value.size(), 0) != 0)
      GTEST_SKIP() << "this file system keeps no user extended attributes";
  }

  static std::unique_ptr<TFilter> ExcludeAttribute(int attribute) {
    auto filter = std::make_unique<TAttrFilter>();
    filter->Type = ftExclude;
    filter->Attributes.Set(attribute, true);
    return filter;
  }

  static bool HasLineWith(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
  }
};

TEST_F(ScanDosAttributes, SystemFilterStillSeesTheStoredBit) {
  TSyncHarness harness(Path("log/run.log"));
  harness.Filters.Add(ExcludeAttribute(acSystem));
  harness.Run(Path("src"), Path("dst"));
  EXPECT_FALSE(fs::exists(Path("dst/system.dat")));
  EXPECT_TRUE(fs::exists(Path("dst/plain.dat")));
}

TEST_F(ScanDosAttributes, FileInformationShowsTheStoredBit) {
  TSyncHarness harness(Path("log/run.log"), test::kAllButFileInfo | (1u << lcFileInfo));
  harness.Run(Path("src"), Path("dst"));
  const std::vector<std::string> lines = harness.LogLines();
  // "S" for the stored system bit; the plain file is a normal one ("N").
  EXPECT_TRUE(HasLineWith(lines, "system.dat (Source|")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(HasLineWith(lines, "|1|S)")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(HasLineWith(lines, "|1|N)")) << ::testing::PrintToString(lines);
}

TEST_F(ScanDosAttributes, ReadOnlyWhereSomethingLooksAtThem) {
  TExecStat stat;
  TFilters none;
  TFilters hidden;
  hidden.Add(ExcludeAttribute(acHidden));
  TLogWriter plainLog(stat, kDefaultLogCategories);
  const TLogWriter infoLog(stat, kDefaultLogCategories | (1u << lcFileInfo));
  EXPECT_FALSE(NeedsDosAttributes(plainLog, none));
  EXPECT_TRUE(NeedsDosAttributes(infoLog, none));
  // Any attribute filter reads them, whichever bits it names.
  EXPECT_TRUE(NeedsDosAttributes(plainLog, hidden));

  // The runner applies the answer to its engine.
  TJobOptions options;
  TPolicy policy;
  TRunContext run(stat, plainLog, RunSettingsOf(options));
  TPairRunner plain(run, options, policy, none);
  EXPECT_FALSE(plain.Engine().ReadsDosAttributes());
  TPairRunner filtered(run, options, policy, hidden);
  EXPECT_TRUE(filtered.Engine().ReadsDosAttributes());
}

TEST_F(ScanDosAttributes, ScanReadsThemOnlyWhenAsked) {
  TExecStat stat;
  TLogWriter log(stat, kDefaultLogCategories);
  TJobOptions options;
  TRunContext run(stat, log, RunSettingsOf(options));
  TSyncImpl engine(run, options);
  for (const bool read : {true, false}) {
    SCOPED_TRACE(read);
    engine.SetReadDosAttributes(read);
    TFileInfoList list;
    ASSERT_TRUE(engine.ScanDirectory(list, Path("src").string(), true, smFolder, "scan"));
    ASSERT_EQ(list.Count(), 2);
    for (const auto& entry : list) {
      const bool system = entry->Name == "system.dat";
      EXPECT_EQ((entry->Flags & faSystem) != 0, system && read) << entry->Name;
      EXPECT_EQ((entry->Flags & faNormal) != 0, !(system && read)) << entry->Name;
    }
  }
}

}  // namespace
}  // namespace palvero
