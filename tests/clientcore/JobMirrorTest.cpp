// The client's mirror of a job tree: every tree line of the server applied
// to it, the lines that name items it does not hold or carry broken
// documents, and the tree paths users type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clientcore/JobMirror.h"
#include "model/ExecStat.h"
#include "model/Job.h"
#include "model/XmlHandler.h"

namespace palvero {
namespace {

// Wraps items in the XML declaration and a Palvero root of version 3.0. A payload with another
// root element is refused, as in the JobChangeOtherRoot case.
std::string Document(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Palvero Version=\"3.0\">" + inner + "</Palvero>\n";
}

// Builds a self-closing Job element whose status defaults to Normal.
std::string JobXml(const std::string& name, const std::string& status = "Normal") {
  return "<Job Name=\"" + name + "\" Status=\"" + status + "\"/>";
}

class JobMirrorTest : public ::testing::Test {
 protected:
  // The root Location's own name "/srv/jobs" never appears in tree paths, so items are reached as
  // "\Folder\..." and "\Top".
  void SetUp() override {
    // \Folder\Inner, \Folder\Job1, \Top
    const TTreeChange change = mirror.Apply(
        TTreeEvent::FolderChange, "\\",
        Document("<Location Name=\"/srv/jobs\"><Location Name=\"Folder\"><Location Name=\"Inner\"/>" +
                 JobXml("Job1") + "</Location>" + JobXml("Top", "Running") + "</Location>"));
    // A fatal failure in SetUp stops the test before its body runs.
    ASSERT_TRUE(change.Applied);
  }
  TJobMirror mirror;
};

TEST_F(JobMirrorTest, RootFolderChangeBuildsTheTreeAndMarksItReceived) {
  EXPECT_TRUE(mirror.TreeReceived());
  ASSERT_NE(mirror.Find("\\Folder\\Job1"), nullptr);
  // Lookups ignore case: "\folder\JOB1" finds "Job1".
  EXPECT_TRUE(mirror.Find("\\folder\\JOB1")->IsJob());
  EXPECT_EQ(mirror.Find("\\Folder\\Inner")->GetTreePath(), "\\Folder\\Inner");
  ASSERT_NE(mirror.FindJob("\\Top"), nullptr);
  EXPECT_EQ(mirror.FindJob("\\Top")->Status, jsRunning);
  // FindJob returns null for a path that names a folder.
  EXPECT_EQ(mirror.FindJob("\\Folder"), nullptr);

  // Clear empties the tree and also resets TreeReceived, so a later root FolderChange is needed to
  // mark it received again.
  mirror.Clear();
  EXPECT_FALSE(mirror.TreeReceived());
  EXPECT_EQ(mirror.Find("\\Top"), nullptr);
}

TEST_F(JobMirrorTest, AddChangeRenameAndDeleteFollowTheServer) {
  // AddJob's parameter is the full path including the new name, and the returned Item is the
  // inserted job.
  TTreeChange added = mirror.Apply(TTreeEvent::AddJob, "\\Folder\\New", Document(JobXml("New")));
  ASSERT_TRUE(added.Applied);
  EXPECT_EQ(added.Item, mirror.Find("\\Folder\\New"));

  TTreeChange folder = mirror.Apply(TTreeEvent::AddFolder, "\\Sub",
                                    Document("<Location Name=\"Sub\">" + JobXml("Deep") + "</Location>"));
  ASSERT_TRUE(folder.Applied);
  EXPECT_NE(mirror.FindJob("\\Sub\\Deep"), nullptr);

  TTreeChange changed =
      mirror.Apply(TTreeEvent::JobChange, "\\Folder\\New", Document(JobXml("New", "Paused")));
  ASSERT_TRUE(changed.Applied);
  EXPECT_EQ(mirror.FindJob("\\Folder\\New")->Status, jsPaused);

  // Rename's parameter is "old path|new name", and the new name comes back in NewName.
  TTreeChange renamed = mirror.Apply(TTreeEvent::Rename, "\\Folder\\New|Renamed", "");
  ASSERT_TRUE(renamed.Applied);
  EXPECT_EQ(renamed.NewName, "Renamed");
  EXPECT_EQ(mirror.Find("\\Folder\\New"), nullptr);
  EXPECT_EQ(renamed.Item, mirror.Find("\\Folder\\Renamed"));

  TTreeChange deleted = mirror.Apply(TTreeEvent::Delete, "\\Folder", "");
  EXPECT_TRUE(deleted.Applied);
  // A Delete reports no Item. The folder's children go with it while siblings such as \Top stay.
  EXPECT_EQ(deleted.Item, nullptr);
  EXPECT_EQ(mirror.Find("\\Folder"), nullptr);
  EXPECT_EQ(mirror.Find("\\Folder\\Renamed"), nullptr);
  EXPECT_NE(mirror.Find("\\Top"), nullptr);
}

// The lookups go through per-folder indexes; after every kind of change
// they must answer exactly as a walk over the tree does, for names that
// differ in case, also beyond ASCII.
TEST_F(JobMirrorTest, IndexedLookupsFollowEveryChange) {
  // When Clear is true the step calls mirror.Clear, and Kind, Param and Payload are ignored.
  struct Step {
    const char* Label;
    TTreeEvent Kind;
    const char* Param;
    std::string Payload;
    bool Clear = false;
  };
  // Parameters address items in a different case than they were stored, also beyond ASCII. For
  // example, the rename names "\FOLDER\ärger" for the item added as "Ärger".
  const std::vector<Step> steps = {
      {"add job", TTreeEvent::AddJob, "\\Folder\\Ärger", Document(JobXml("Ärger"))},
      {"rename", TTreeEvent::Rename, "\\FOLDER\\ärger|Öl", ""},
      {"add folder", TTreeEvent::AddFolder, "\\Ωmega",
       Document("<Location Name=\"Ωmega\">" + JobXml("Straße") + "</Location>")},
      {"folder change", TTreeEvent::FolderChange, "\\ΩMEGA",
       Document("<Location Name=\"Ωmega\">" + JobXml("Neu") + "<Location Name=\"Tief\"/></Location>")},
      {"job renamed by its document", TTreeEvent::JobChange, "\\top", Document(JobXml("Top2", "Paused"))},
      {"delete folder", TTreeEvent::Delete, "\\folder", ""},
      {"clear", TTreeEvent::Delete, "", "", true},
      {"tree again", TTreeEvent::FolderChange, "\\",
       Document("<Location Name=\"/srv\"><Location Name=\"Folder\">" + JobXml("Öl") +
                "</Location></Location>")},
  };
  // The queries cover names that exist only after some steps, plus "\Top2\x", a path below a job,
  // which must always be null.
  const std::vector<std::string> queries = {
      "\\FOLDER\\ÄRGER", "\\folder\\öl", "\\ωMEGA\\straße", "\\Ωmega\\NEU", "\\ωmega\\tief",
      "\\Folder\\Inner", "\\TOP",        "\\top2",          "\\Folder",     "\\Top2\\x"};
  for (const Step& step : steps) {
    if (step.Clear) {
      mirror.Clear();
    } else {
      ASSERT_TRUE(mirror.Apply(step.Kind, step.Param, step.Payload).Applied) << step.Label;
    }
    for (const std::string& query : queries) {
      // The indexed Find must return the same pointer as a walk from the root over the normalized
      // path, including when both are null.
      EXPECT_EQ(mirror.Find(query), mirror.Root().FindItem(NormalizeTreePath(query)))
          << step.Label << ": " << query;
    }
  }
  // Spot checks of the final tree, so that agreeing on "nothing" is not all.
  ASSERT_NE(mirror.Find("\\FOLDER\\ÖL"), nullptr);
  // The stored name keeps the case given in the document, not the case of the query.
  EXPECT_EQ(mirror.Find("\\FOLDER\\ÖL")->Name, "Öl");
  // The root FolderChange in "tree again" replaced the whole tree, so Ωmega is gone.
  EXPECT_EQ(mirror.Find("\\Ωmega"), nullptr);
}

TEST_F(JobMirrorTest, LookupsAfterRenameJobChangeFolderChangeAndClear) {
  // A step-by-step replay of the same changes with fixed answers.
  mirror.Apply(TTreeEvent::AddJob, "\\Folder\\Ärger", Document(JobXml("Ärger")));
  EXPECT_NE(mirror.Find("\\folder\\ärger"), nullptr);
  mirror.Apply(TTreeEvent::Rename, "\\Folder\\Ärger|Öl", "");
  EXPECT_EQ(mirror.Find("\\folder\\ärger"), nullptr);
  EXPECT_NE(mirror.Find("\\FOLDER\\ÖL"), nullptr);
  // A JobChange whose document carries another name renames the item, so the old path no longer
  // resolves.
  mirror.Apply(TTreeEvent::JobChange, "\\Top", Document(JobXml("Top2")));
  EXPECT_EQ(mirror.Find("\\Top"), nullptr);
  EXPECT_NE(mirror.FindJob("\\TOP2"), nullptr);
  // An empty Location for \Folder drops its children Öl and Inner but keeps the folder itself.
  mirror.Apply(TTreeEvent::FolderChange, "\\Folder", Document("<Location Name=\"Folder\"/>"));
  EXPECT_EQ(mirror.Find("\\Folder\\Öl"), nullptr);
  EXPECT_EQ(mirror.Find("\\Folder\\Inner"), nullptr);
  EXPECT_NE(mirror.Find("\\Folder"), nullptr);
  const TJobLocation* root = &mirror.Root();
  mirror.Clear();
  // Pointers to the root stay valid across Clear because the same object is emptied rather than
  // replaced.
  EXPECT_EQ(&mirror.Root(), root) << "the root object lives as long as the mirror";
  EXPECT_EQ(mirror.Find("\\Folder"), nullptr);
}

TEST_F(JobMirrorTest, FolderChangeReplacesTheFolderContents) {
  ASSERT_TRUE(mirror
                  .Apply(TTreeEvent::FolderChange, "\\Folder",
                         Document("<Location Name=\"Folder\">" + JobXml("Other") + "</Location>"))
                  .Applied);
  // The folder's children are replaced, not merged, so Job1 is gone once the new document lists
  // only Other.
  EXPECT_EQ(mirror.Find("\\Folder\\Job1"), nullptr);
  EXPECT_NE(mirror.FindJob("\\Folder\\Other"), nullptr);
}

TEST_F(JobMirrorTest, JobStatReplacesOnlyTheStatistics) {
  TExecStat statistics;
  statistics.StartType = stOnDemand;
  statistics.Errors = 3;
  statistics.Files[skAdded] = 7;
  // The statistics are sent as their XML text, serialized the way the server's payload would be.
  const std::string text = *TXmlHandler::SaveObjectToText(statistics);
  ASSERT_TRUE(mirror.Apply(TTreeEvent::JobStat, "\\Top", text).Applied);
  const TJob* job = mirror.FindJob("\\Top");
  EXPECT_EQ(job->Statistics->Errors, 3);
  EXPECT_EQ(job->Statistics->Files[skAdded], 7);
  // The status from the tree is left as Running, so JobStat touches only the statistics.
  EXPECT_EQ(job->Status, jsRunning);
}

// Lines the mirror cannot apply leave it as it was.
struct Refused {
  // Becomes the test's name through the lambda passed to INSTANTIATE_TEST_SUITE_P.
  const char* Name;
  TTreeEvent Kind;
  const char* Param;
  std::string Payload;
};

class JobMirrorRefusalTest : public JobMirrorTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(JobMirrorRefusalTest, LeavesTheTreeUnchanged) {
  const Refused& c = GetParam();
  // The whole tree is serialized before and after, so any partial change shows up as a difference.
  const std::string before = *TXmlHandler::SaveObjectToText(mirror.Root());
  const TTreeChange change = mirror.Apply(c.Kind, c.Param, c.Payload);
  EXPECT_FALSE(change.Applied);
  EXPECT_EQ(*TXmlHandler::SaveObjectToText(mirror.Root()), before);
}

// Examples: "RenameOneElement" has no "|", "RenameToInvalidName" puts a "/" in the new name, and
// "DeleteRoot" and "RenameRoot" name the root itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, JobMirrorRefusalTest,
    ::testing::Values(
        Refused{"AddJobToMissingFolder", TTreeEvent::AddJob, "\\Missing\\J", Document(JobXml("J"))},
        Refused{"AddJobIntoAJob", TTreeEvent::AddJob, "\\Top\\J", Document(JobXml("J"))},
        Refused{"AddJobWithFolderDocument", TTreeEvent::AddJob, "\\J", Document("<Location Name=\"J\"/>")},
        Refused{"AddFolderNotXml", TTreeEvent::AddFolder, "\\F", "not xml"},
        Refused{"JobChangeOnFolder", TTreeEvent::JobChange, "\\Folder", Document(JobXml("Folder"))},
        Refused{"JobChangeMissing", TTreeEvent::JobChange, "\\Nope", Document(JobXml("Nope"))},
        Refused{"JobChangeOtherRoot", TTreeEvent::JobChange, "\\Top", "<Other><Job Name=\"Top\"/></Other>"},
        Refused{"FolderChangeOnJob", TTreeEvent::FolderChange, "\\Top", Document("<Location Name=\"Top\"/>")},
        Refused{"JobStatOnFolder", TTreeEvent::JobStat, "\\Folder", Document("<Statistics/>")},
        Refused{"JobStatBroken", TTreeEvent::JobStat, "\\Top", Document("<Job Name=\"Top\"/>")},
        Refused{"RenameOneElement", TTreeEvent::Rename, "\\Top", ""},
        Refused{"RenameMissing", TTreeEvent::Rename, "\\Nope|X", ""},
        Refused{"RenameToInvalidName", TTreeEvent::Rename, "\\Top|a/b", ""},
        Refused{"RenameRoot", TTreeEvent::Rename, "\\|X", ""},
        Refused{"DeleteMissing", TTreeEvent::Delete, "\\Folder\\Nope", ""},
        Refused{"DeleteRoot", TTreeEvent::Delete, "\\", ""}),
    [](const ::testing::TestParamInfo<Refused>& info) { return std::string(info.param.Name); });

// ParentOfTreePath and LastNameOfTreePath take raw user input and normalize it first. For example,
// "Folder/Job/" gives path "\Folder\Job", parent "\Folder" and last "Job". An empty input is the
// root with an empty last name, and "a//b" loses its empty segment.
TEST(TreePathTest, UserPathsBecomeTreePaths) {
  struct Case {
    const char* In;
    const char* Path;
    const char* Parent;
    const char* Last;
  };
  const Case cases[] = {
      {"", "\\", "\\", ""},
      {"/", "\\", "\\", ""},
      {"\\", "\\", "\\", ""},
      {"Job", "\\Job", "\\", "Job"},
      {"/Folder/Job", "\\Folder\\Job", "\\Folder", "Job"},
      {"Folder/Job/", "\\Folder\\Job", "\\Folder", "Job"},
      {"\\Folder\\Sub\\Job", "\\Folder\\Sub\\Job", "\\Folder\\Sub", "Job"},
      {"a//b", "\\a\\b", "\\a", "b"},
      {"/Name with blanks/x", "\\Name with blanks\\x", "\\Name with blanks", "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizeTreePath(c.In), c.Path) << c.In;
    EXPECT_EQ(ParentOfTreePath(c.In), c.Parent) << c.In;
    EXPECT_EQ(LastNameOfTreePath(c.In), c.Last) << c.In;
  }
}

// The match ignores case ("jobchange"). Rename and Delete carry no payload, matching the empty
// payloads they are applied with above.
TEST(TreeWordsTest, PayloadWordsAreTheProtocolsOnes) {
  for (const char* word : {"AddJob", "AddFolder", "JobChange", "FolderChange", "JobStat", "Edit",
                           "GetOptions", "GetLog", "jobchange"}) {
    EXPECT_TRUE(TJobMirror::CarriesPayload(word)) << word;
  }
  for (const char* word :
       {"Rename", "Delete", "Welcome", "Version", "Password", "Authenticated", "Unknown", ""}) {
    EXPECT_FALSE(TJobMirror::CarriesPayload(word)) << word;
  }
}

}  // namespace
}  // namespace palvero
