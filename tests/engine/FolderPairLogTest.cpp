// Folder pairs write their log heading through the model's log sink; the
// run's log writer must count the "no folder pairs" warning of the run.
#include <gtest/gtest.h>

#include "engine/LogWriter.h"
#include "model/ExecStat.h"
#include "model/FolderPair.h"

namespace palvero {
namespace {

TEST(FolderPairLogWriter, MissingPairsCountAsAWarningOfTheRun) {
  TExecStat stat;
  TLogWriter writer(stat, kDefaultLogCategories);
  TLogSink& sink = writer;
  TFolderPairs pairs;
  pairs.Add(std::make_unique<TFolderPair>("/data", ""));
  pairs.WriteLogLines(sink, "=>");
  EXPECT_EQ(stat.Warnings, 1);
  ASSERT_EQ(stat.Messages.Count(), 1);
  EXPECT_EQ(stat.Messages.At(0)->Kind, emWarning);
  EXPECT_EQ(stat.Messages.At(0)->Text, "Folder pairs not specified");
}

TEST(FolderPairLogWriter, ValidPairsAreNoWarning) {
  TExecStat stat;
  TLogWriter writer(stat, kDefaultLogCategories);
  TFolderPairs pairs;
  pairs.Add(std::make_unique<TFolderPair>("/data", "/backup"));
  pairs.WriteLogLines(writer, "=>");
  EXPECT_EQ(stat.Warnings, 0);
  EXPECT_EQ(stat.Messages.Count(), 0);
}

}  // namespace
}  // namespace palvero
