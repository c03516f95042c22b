// The job tree: tree paths and lookup without letter case, unique and valid
// names, the jobs folder on disk (load, save, delete, rename, the listing's
// edge cases), the XML of locations, and what a location answers for its
// subtree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/CommonFunc.h"
#include "model/Info.h"
#include "model/Job.h"
#include "model/JobLocation.h"
#include "model/Option.h"
#include "model/XmlHandler.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;

// Hands the new job to the location, which owns it from then on, and returns the stored child. Its
// Name may already be numbered (a second "Backup" comes back as "Backup (2)"), and a refused name
// comes back as nullptr, which the cast passes through.
TJob* AddJob(TJobLocation& location, const std::string& name) {
  return static_cast<TJob*>(location.AddChild(std::make_unique<TJob>(name)));
}

// Same as AddJob but for a folder. The location's children take jobs and folders under one set of
// names.
TJobLocation* AddFolder(TJobLocation& location, const std::string& name) {
  return static_cast<TJobLocation*>(location.AddChild(std::make_unique<TJobLocation>(name)));
}

// Gives the children in the order of Items, with a trailing "/" on each location, so one vector
// checks both order and kind.
std::vector<std::string> ChildNames(const TJobLocation& location) {
  std::vector<std::string> names;
  for (const auto& child : location.Items) names.push_back(child->Name + (child->IsJob() ? "" : "/"));
  return names;
}

// Wraps a body in the declaration and the versioned root element, with the same line breaks that
// SaveObjectToText writes, so saved text can be compared whole.
std::string Document(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Palvero Version=\"3.0\">\n" + body + "</Palvero>\n";
}

// ---- Tree paths and lookup ------------------------------------------------------

class TreeFixture : public ::testing::Test {
 protected:
  // Members initialize in declaration order, so each folder exists before the next line adds to
  // it. The root's Name is a file system path, while its tree path is only "\".
  TJobLocation root{"/srv/jobs"};
  TJobLocation* jobs = AddFolder(root, "Jobs");
  TJob* daily = AddJob(*jobs, "Daily");
  TJobLocation* nested = AddFolder(*jobs, "Nested");
  // The colon and the space show that such characters pass unchanged into tree paths, file system
  // paths and file names.
  TJob* deep = AddJob(*nested, "Deep: One");
  TJob* top = AddJob(root, "Top");
};

// Tree paths join names with backslashes under a bare "\" root. File system paths join the root's
// Name and the names with "/", and a job's file name adds ".pvj".
TEST_F(TreeFixture, TreePathsAndFileSystemPaths) {
  EXPECT_EQ(root.GetTreePath(), "\\");
  EXPECT_EQ(jobs->GetTreePath(), "\\Jobs");
  EXPECT_EQ(deep->GetTreePath(), "\\Jobs\\Nested\\Deep: One");
  EXPECT_EQ(root.GetPath(), "/srv/jobs");
  EXPECT_EQ(deep->GetPath(), "/srv/jobs/Jobs/Nested/Deep: One");
  EXPECT_EQ(deep->GetFileName(), "/srv/jobs/Jobs/Nested/Deep: One.pvj");
  EXPECT_EQ(top->GetFileName(), "/srv/jobs/Top.pvj");
}

TEST_F(TreeFixture, FindItemByTreePathWithoutLetterCase) {
  struct Case {
    const char* path;
    TJobItem* expected;
  };
  // Leading and doubled separators resolve to the root, and a path without a leading separator
  // still resolves. A trailing separator ("\Jobs\") finds nothing.
  const Case cases[] = {
      {"", &root},
      {"\\", &root},
      {"\\\\", &root},
      {"\\Jobs", jobs},
      {"\\jobs\\daily", daily},
      {"\\JOBS\\NESTED\\deep: one", deep},
      {"\\Top", top},
      {"Top", top},
      {"\\Jobs\\", nullptr},
      {"\\Missing", nullptr},
      {"\\Missing\\Daily", nullptr},
      // A job has no children.
      {"\\Top\\Daily", nullptr},
      {"\\Jobs\\Daily\\X", nullptr},
  };
  // Each case runs from the root and from the deepest job, and both must give the same answer.
  for (const Case& c : cases) {
    EXPECT_EQ(root.FindItem(c.path), c.expected) << c.path;
    // The lookup always starts at the root, whichever node is asked.
    EXPECT_EQ(deep->FindItem(c.path), c.expected) << c.path;
  }
}

// FindLocation answers nullptr when the path ends at a job. The FindChild calls look only at
// direct children of the wanted kind, ignoring letter case.
TEST_F(TreeFixture, FindLocationOnlyReturnsLocations) {
  EXPECT_EQ(root.FindLocation("\\"), &root);
  EXPECT_EQ(root.FindLocation("\\jobs\\nested"), nested);
  EXPECT_EQ(root.FindLocation("\\Jobs\\Daily"), nullptr);
  EXPECT_EQ(jobs->FindChildLocation("daily"), nullptr);
  EXPECT_EQ(jobs->FindChildJob("DAILY"), daily);
  EXPECT_EQ(jobs->FindChildJob("nested"), nullptr);
}

// GetRoot follows Parent links upward. A job that was never added has no root, so even "\" finds
// nothing from it.
TEST_F(TreeFixture, RootAndWithin) {
  EXPECT_EQ(deep->GetRoot(), &root);
  EXPECT_EQ(root.GetRoot(), &root);
  TJob loose("Loose");
  EXPECT_EQ(loose.GetRoot(), nullptr);
  EXPECT_EQ(loose.FindItem("\\"), nullptr);

  // A node counts as within itself, which is what keeps a location from being dropped onto itself.
  EXPECT_TRUE(deep->IsWithin(jobs));
  EXPECT_TRUE(deep->IsWithin(deep));
  EXPECT_FALSE(jobs->IsWithin(deep));
  EXPECT_FALSE(top->IsWithin(jobs));
}

// The second argument of CanDropInto marks a move; false stands for a copy.
TEST_F(TreeFixture, DropTargets) {
  // Never into itself or below itself.
  EXPECT_FALSE(jobs->CanDropInto(nested, false));
  EXPECT_FALSE(jobs->CanDropInto(jobs, false));
  EXPECT_TRUE(jobs->CanDropInto(&root, false));
  // A move must actually move, and only what may be cut.
  EXPECT_FALSE(daily->CanDropInto(jobs, true));
  EXPECT_TRUE(daily->CanDropInto(nested, true));
  // A running job may no longer be cut, so a move is refused while a copy is still allowed.
  daily->Status = jsRunning;
  EXPECT_FALSE(daily->CanDropInto(nested, true));
  EXPECT_TRUE(daily->CanDropInto(nested, false));
}

// ---- Names ------------------------------------------------------------------------

TEST(JobTreeNames, DuplicatesGetNumberedNamesWithoutRegardToCase) {
  // Numbering compares names without letter case and takes the next free number. "BACKUP" gets (3)
  // because "Backup" and "Backup (2)" are taken, and "backup (2)" clashes with the job "Backup
  // (2)", so it becomes "backup (2) (2)".
  TJobLocation root("/r");
  EXPECT_EQ(AddJob(root, "Backup")->Name, "Backup");
  EXPECT_EQ(AddJob(root, "Backup")->Name, "Backup (2)");
  EXPECT_EQ(AddJob(root, "BACKUP")->Name, "BACKUP (3)");
  EXPECT_EQ(AddFolder(root, "backup (2)")->Name, "backup (2) (2)");
  // Proposed names follow the same rule: once "new job" exists, "New Job" is taken.
  EXPECT_EQ(root.NewJobName(), "New Job");
  AddJob(root, "new job");
  EXPECT_EQ(root.NewJobName(), "New Job (2)");
  EXPECT_EQ(root.NewFolderName(), "New Folder");
}

TEST(JobTreeNames, InvalidNamesAreRefused) {
  struct Case {
    std::string name;
    bool valid;
  };
  // Names may start with dots, but "." and ".." may not stand alone. Separators, control
  // characters and bytes that are not UTF-8 are refused. The length limit lies between 251 bytes
  // (accepted) and 252 (refused).
  const Case cases[] = {
      {"Daily", true},
      {"Daily backup: home (2)", true},
      {"..a", true},
      {"Ärger", true},
      {"", false},
      {".", false},
      {"..", false},
      {"../etc", false},
      {"a/b", false},
      {"/", false},
      {"a\\b", false},
      {"tab\there", false},
      {"line\nbreak", false},
      {std::string("nul\0x", 5), false},
      {"del\x7f", false},
      // Not UTF-8: no XML file could carry it.
      {"caf\xE9", false},
      {"\xC0\xAF", false},
      {std::string(251, 'x'), true},
      {std::string(252, 'x'), false},
  };
  // IsValidItemName and AddChild must agree: a refused name makes AddChild answer nullptr and
  // leave Items empty.
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidItemName(c.name), c.valid) << c.name;
    // A fresh root for each case keeps names from earlier cases from numbering later ones.
    TJobLocation root("/r");
    TJobItem* added = root.AddChild(std::make_unique<TJob>(c.name));
    EXPECT_EQ(added != nullptr, c.valid) << c.name;
    EXPECT_EQ(root.Items.Count(), c.valid ? 1 : 0) << c.name;
  }
}

// ExtractChild gives back ownership only of a direct child. For any other item it answers nullptr,
// and a taken child has its Parent cleared.
TEST(JobTreeNames, ExtractChildLeavesTheTree) {
  TJobLocation root("/r");
  TJob* job = AddJob(root, "A");
  TJob other("B");
  EXPECT_EQ(root.ExtractChild(&other), nullptr);
  std::unique_ptr<TJobItem> taken = root.ExtractChild(job);
  ASSERT_EQ(taken.get(), job);
  EXPECT_EQ(taken->Parent, nullptr);
  EXPECT_EQ(root.Items.Count(), 0);
}

// ---- XML of locations ------------------------------------------------------------

TEST(JobTreeXml, EmptyLocationsExactly) {
  // Exact form: each location is one Location element whose Name attribute holds the name, escaped
  // ("&" as "&amp;"). A location without children closes itself with " />", and each level indents
  // by one tab.
  TJobLocation root("/srv/jobs");
  AddFolder(*AddFolder(root, "A & B"), "C");
  EXPECT_EQ(TXmlHandler::SaveObjectToText(root).value_or(""), Document("\t<Location Name=\"/srv/jobs\">\n"
                                                                       "\t\t<Location Name=\"A &amp; B\">\n"
                                                                       "\t\t\t<Location Name=\"C\" />\n"
                                                                       "\t\t</Location>\n"
                                                                       "\t</Location>\n"));
}

// Loading replaces what the location held: "Stale" and the old name are gone. Unknown elements and
// invalid names are left out, and the remaining duplicates are numbered in document order.
TEST(JobTreeXml, LoadingNumbersDuplicatesAndLeavesOutInvalidNames) {
  TJobLocation root("old");
  AddJob(root, "Stale");
  ASSERT_TRUE(TXmlHandler::LoadObjectFromText(root, Document(R"xml(<Location Name="/srv/jobs">
      <Job Name="Daily" Status="Running"/>
      <Location Name="daily"><Job Name="Inner"/></Location>
      <Job Name="../../etc/passwd"/>
      <Location Name="a/b"/>
      <Job Name=""/>
      <Other Name="Ignored"/>
      <Job Name="Weekly"/>
      <Job Name="Daily (3)"/>
      <Job Name="DAILY"/>
      <Job Name="Öl"/>
      <Job Name="öL"/>
    </Location>)xml")));
  // "Daily (3)" keeps its name because it is still free when it is read. "DAILY" then finds (2)
  // and (3) taken and gets (4).
  EXPECT_EQ(root.Name, "/srv/jobs");
  // A numbered name counts as taken like any other, letter case aside
  // beyond ASCII too.
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"Daily", "daily (2)/", "Weekly", "Daily (3)",
                                                        "DAILY (4)", "Öl", "öL (2)"}));
  // Worked through the taken names Daily, daily (2), Daily (3) and DAILY (4), the next free number
  // is 5.
  EXPECT_EQ(AddJob(root, "daily")->Name, "daily (5)");
  // A transfer keeps the status it carries.
  EXPECT_EQ(root.FindChildJob("Daily")->Status, jsRunning);
  // Paths follow the numbered name, not the one in the document.
  TJobItem* inner = root.FindItem("\\daily (2)\\Inner");
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->GetPath(), "/srv/jobs/daily (2)/Inner");
}

// Saving, loading into an empty location and saving again must give the same text. Folder pairs,
// statistics and status survive the trip.
TEST(JobTreeXml, TransferRoundTripKeepsTheWholeSubtree) {
  TJobLocation root("/srv/jobs");
  TJob* a = AddJob(*AddFolder(root, "Folder"), "A");
  a->FolderPairs->Add(std::make_unique<TFolderPair>("/data", "/backup"));
  a->Statistics->Errors = 3;
  a->Status = jsWaiting;
  AddJob(root, "B");
  const std::string text = TXmlHandler::SaveObjectToText(root).value();

  TJobLocation copy;
  ASSERT_TRUE(TXmlHandler::LoadObjectFromText(copy, text));
  EXPECT_EQ(TXmlHandler::SaveObjectToText(copy).value(), text);
  const auto* loaded = dynamic_cast<TJob*>(copy.FindItem("\\Folder\\A"));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Statistics->Errors, 3);
  EXPECT_EQ(loaded->Status, jsWaiting);
  EXPECT_EQ(loaded->FolderPairs->Pairs.At(0)->Target, "/backup");
}

// Assign makes new children whose Parent is the copy, and it also gives the copy the source's
// Parent.
TEST(JobTreeXml, AssignClonesTheSubtreeUnderTheCopy) {
  TJobLocation source("/srv/jobs");
  TJobLocation* folder = AddFolder(source, "Folder");
  AddJob(*folder, "A");
  TJobLocation copy;
  copy.Assign(*folder);
  copy.Name = "Copy";
  ASSERT_EQ(copy.Items.Count(), 1);
  EXPECT_EQ(copy.Items.At(0)->Parent, &copy);
  EXPECT_NE(copy.Items.At(0), folder->Items.At(0));
  // The copy itself stays where the source was.
  EXPECT_EQ(copy.Parent, &source);
  // Paths are built through Parent links, so the child's path shows the copy's new name.
  EXPECT_EQ(copy.Items.At(0)->GetTreePath(), "\\Copy\\A");
}

// ---- The jobs folder on disk -------------------------------------------------------

class JobsFolder : public test::Sandbox {
 protected:
  // The sandbox folder that stands as the root's Name, and so as the jobs folder on disk.
  std::string Folder() const { return Path("jobs").string(); }
  // A job file in the jobs folder holding `body` inside the root element.
  fs::path WriteJob(const std::string& relative, const std::string& body) const {
    // WriteFile works relative to the sandbox and returns the written path.
    return WriteFile("jobs/" + relative, Document(body));
  }
};

// On disk each location is a directory (even when empty) and each job is a "<Name>.pvj" file in
// its location's directory. LoadJobTree rebuilds the tree from that listing.
TEST_F(JobsFolder, SaveThenLoadGivesTheSameTree) {
  TJobLocation root(Folder());
  TJob* daily = AddJob(*AddFolder(root, "Jobs"), "Daily");
  daily->FolderPairs->Add(std::make_unique<TFolderPair>("/home/u", "/mnt/backup"));
  AddFolder(*root.FindLocation("\\Jobs"), "Empty");
  AddJob(root, "Top");
  ASSERT_TRUE(root.SaveToDisk());

  EXPECT_TRUE(fs::is_regular_file(Path("jobs/Jobs/Daily.pvj")));
  EXPECT_TRUE(fs::is_directory(Path("jobs/Jobs/Empty")));
  EXPECT_TRUE(fs::is_regular_file(Path("jobs/Top.pvj")));

  std::unique_ptr<TJobLocation> loaded = LoadJobTree(Folder());
  EXPECT_EQ(loaded->Name, Folder());
  EXPECT_EQ(ChildNames(*loaded), (std::vector<std::string>{"Jobs/", "Top"}));
  EXPECT_EQ(ChildNames(*loaded->FindLocation("\\Jobs")), (std::vector<std::string>{"Daily", "Empty/"}));
  // The lookup ignores letter case, just as it does on a tree built in memory.
  auto* job = dynamic_cast<TJob*>(loaded->FindItem("\\jobs\\daily"));
  ASSERT_NE(job, nullptr);
  ASSERT_EQ(job->FolderPairs->Pairs.Count(), 1);
  EXPECT_EQ(job->FolderPairs->Pairs.At(0)->Source, "/home/u");
}

TEST_F(JobsFolder, MissingFolderIsCreatedOnLoadAndSave) {
  // Loading a folder that does not exist creates it, along with any missing parents, and gives an
  // empty tree.
  std::unique_ptr<TJobLocation> root = LoadJobTree(Path("a/b/jobs").string());
  EXPECT_TRUE(fs::is_directory(Path("a/b/jobs")));
  EXPECT_EQ(root->Items.Count(), 0);

  TJobLocation other(Path("c/jobs").string());
  AddJob(*AddFolder(other, "F"), "J");
  // Saving creates the missing folder chain before it writes the job files.
  EXPECT_TRUE(other.SaveToDisk());
  EXPECT_TRUE(fs::is_regular_file(Path("c/jobs/F/J.pvj")));
}

TEST_F(JobsFolder, DefaultFolderComesFromTheServerSettings) {
  // Without an argument the folder comes from GetJobFolder, normalized, and is created if missing.
  std::unique_ptr<TJobLocation> root = LoadJobTree();
  EXPECT_EQ(root->Name, NormalizeFolderPath(GetJobFolder()));
  EXPECT_TRUE(fs::is_directory(root->Name));
  // PALVERO_HOME points into the sandbox, so the default lies inside it.
  EXPECT_EQ(root->Name.rfind(Root().string(), 0), 0u) << root->Name;
}

// Only files ending in lowercase ".pvj" with a non-empty stem are job files. Unparsable and empty
// files are skipped, and symlinked directories are neither listed nor followed.
TEST_F(JobsFolder, ListingEdgeCases) {
  WriteJob("Data.pvj", R"(<Job Name="Data"><FolderPairs><FolderPair><Source><Folder>/keep</Folder></Source>
      <Target><Folder>/me</Folder></Target></FolderPair></FolderPairs></Job>)");
  fs::create_directories(Path("jobs/Data"));
  WriteJob("Renamed.pvj", R"(<Job Name="Something Else" Status="Running"/>)");
  WriteJob("backup.pvj", R"(<Job Name="backup"/>)");
  WriteJob("Backup.pvj", R"(<Job Name="Backup"/>)");
  WriteJob("Broken.pvj", "<Job Name=\"Broken\"><FolderPairs>");
  WriteFile("jobs/Empty.pvj", "");
  WriteFile("jobs/Upper.PVJ", Document("<Job/>"));
  WriteFile("jobs/notes.txt", "x");
  WriteFile("jobs/Daily.log", "log");
  WriteFile("jobs/.pvj", Document("<Job/>"));
  WriteFile("jobs/Daily.pvj.Ab12Cd", "left by a crash");
  fs::create_directories(Path("elsewhere/Inside"));
  fs::create_directory_symlink(Path("elsewhere"), Path("jobs/Linked"));
  fs::create_directory_symlink(Path("jobs"), Path("jobs/Loop"));
  // Kept so the unparsed file can be compared byte for byte after saving.
  const std::string broken = ReadFile(Path("jobs/Broken.pvj"));

  std::unique_ptr<TJobLocation> root = LoadJobTree(Folder());
  // Name order; "Backup" before "backup"; the folder Data takes the name,
  // so Data.pvj is left alone rather than loaded as an empty "Data (2)".
  EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"Backup", "Data/", "Renamed"}));
  // The file name wins over the stored name, and every job loads as Normal.
  auto* renamed = root->FindChildJob("Renamed");
  // The file says Running, but a job loaded from disk starts as Normal.
  EXPECT_EQ(renamed->Status, jsNormal);

  // Saving the tree touches none of the files it did not load.
  ASSERT_TRUE(root->SaveToDisk());
  // Files that were not loaded come through SaveToDisk unchanged, and no file appears for a name
  // that was never loaded.
  EXPECT_EQ(ReadFile(Path("jobs/Broken.pvj")), broken);
  EXPECT_NE(ReadFile(Path("jobs/Data.pvj")).find("/keep"), std::string::npos);
  EXPECT_EQ(ReadFile(Path("jobs/backup.pvj")), Document("<Job Name=\"backup\"/>"));
  EXPECT_FALSE(fs::exists(Path("jobs/Data (2).pvj")));
  EXPECT_FALSE(fs::exists(Path("elsewhere/Inside.pvj")));
  // The loaded job is written back under its file name and with its reset status.
  EXPECT_NE(ReadFile(Path("jobs/Renamed.pvj")).find("<Job Name=\"Renamed\" Status=\"Normal\">"),
            std::string::npos);
}

TEST_F(JobsFolder, UnreadableJobFileIsSkipped) {
  // The superuser could read the file despite mode 0, so the test would prove nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  WriteJob("Secret.pvj", "<Job Name=\"Secret\"/>");
  WriteJob("Open.pvj", "<Job Name=\"Open\"/>");
  ::chmod(Path("jobs/Secret.pvj").c_str(), 0);
  // The unreadable file is skipped silently and the rest still loads.
  std::unique_ptr<TJobLocation> root = LoadJobTree(Folder());
  EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"Open"}));
}

// lmJobTree lists directories (whatever their name) and lowercase ".pvj" files. lmLogFiles lists
// files ending in ".log" in any case, and ".log.zip" only with a lowercase "log" (the "zip" in any
// case). lmAll lists everything: eight files and one directory.
TEST_F(JobsFolder, ListDirectoryModes) {
  for (const char* name :
       {"a.log", "B.LOG", "c.log.zip", "d.LOG.zip", "e.log.ZIP", "f.zip", "g.pvj", "h.PVJ"})
    WriteFile(std::string("jobs/") + name, "x");
  fs::create_directories(Path("jobs/dir.log"));
  auto names = [&](int mode) {
    TEnhObjectList<TFileInfo> list;
    EXPECT_TRUE(TJobLocation::ListDirectory(list, Folder(), mode));
    std::vector<std::string> out;
    for (const auto& info : list) out.push_back(info->Name);
    return out;
  };
  // The lists come in name order without regard to letter case, so "a.log" comes before "B.LOG".
  EXPECT_EQ(names(lmJobTree), (std::vector<std::string>{"dir.log", "g.pvj"}));
  EXPECT_EQ(names(lmLogFiles), (std::vector<std::string>{"a.log", "B.LOG", "c.log.zip", "e.log.ZIP"}));
  EXPECT_EQ(names(lmAll).size(), 9u);

  TEnhObjectList<TFileInfo> none;
  // A missing folder makes ListDirectory answer false.
  EXPECT_FALSE(TJobLocation::ListDirectory(none, Path("missing").string(), lmAll));
}

// DeleteFromDisk removes the job files and their log files at every depth, then each emptied
// folder, but not the jobs folder above.
TEST_F(JobsFolder, DeleteRemovesJobsLogsAndTheFolder) {
  TJobLocation root(Folder());
  TJobLocation* folder = AddFolder(root, "Old");
  AddJob(*folder, "A");
  AddJob(*AddFolder(*folder, "Sub"), "B");
  ASSERT_TRUE(root.SaveToDisk());
  WriteFile("jobs/Old/A.log", "log");
  WriteFile("jobs/Old/A.log.zip", "zip");
  WriteFile("jobs/Old/Sub/B.LOG", "log");

  EXPECT_TRUE(folder->DeleteFromDisk());
  EXPECT_FALSE(fs::exists(Path("jobs/Old")));
  EXPECT_TRUE(fs::is_directory(Path("jobs")));
}

// A file that is neither a job nor a log keeps its folder, and the call answers false. The job
// file is still removed, and "A.LOG.zip" stays because an upper-case "LOG" before ".zip" is not a
// log archive.
TEST_F(JobsFolder, DeleteKeepsAFolderWithOtherFiles) {
  TJobLocation root(Folder());
  TJobLocation* folder = AddFolder(root, "Old");
  AddJob(*folder, "A");
  ASSERT_TRUE(root.SaveToDisk());
  WriteFile("jobs/Old/readme.txt", "mine");
  WriteFile("jobs/Old/A.LOG.zip", "not a log archive by its name");

  EXPECT_FALSE(folder->DeleteFromDisk());
  EXPECT_FALSE(fs::exists(Path("jobs/Old/A.pvj")));
  EXPECT_EQ(ReadFile(Path("jobs/Old/readme.txt")), "mine");
  EXPECT_TRUE(fs::exists(Path("jobs/Old/A.LOG.zip")));
}

// Rename refuses a name a sibling has, an invalid name, and any rename of the root. A refusal
// leaves both the name and the disk as they were.
TEST_F(JobsFolder, RenameLocationMovesTheFolderButNeverOntoAnother) {
  TJobLocation root(Folder());
  TJobLocation* folder = AddFolder(root, "Old");
  AddJob(*folder, "A");
  AddFolder(root, "Taken");
  ASSERT_TRUE(root.SaveToDisk());

  EXPECT_FALSE(folder->Rename("Taken"));
  EXPECT_EQ(folder->Name, "Old");
  EXPECT_FALSE(folder->Rename("../Outside"));
  EXPECT_FALSE(folder->Rename(""));
  EXPECT_FALSE(root.Rename("Root"));
  EXPECT_TRUE(fs::is_regular_file(Path("jobs/Old/A.pvj")));

  EXPECT_TRUE(folder->Rename("New"));
  EXPECT_EQ(folder->Name, "New");
  EXPECT_TRUE(fs::is_regular_file(Path("jobs/New/A.pvj")));
  EXPECT_FALSE(fs::exists(Path("jobs/Old")));
  // File names are derived from the current names, so the children follow the renamed folder
  // without being touched.
  EXPECT_EQ(static_cast<TJob*>(folder->Items.At(0))->GetFileName(), Path("jobs/New/A.pvj").string());
}

// ---- What a location answers for its subtree ----------------------------------------

TEST(JobTreeSubtree, EmptyLocation) {
  // An empty location may be deleted, renamed, cut and copied, but answers no to every job
  // command.
  TJobLocation root("/r");
  EXPECT_TRUE(root.CanDelete());
  EXPECT_TRUE(root.CanRename());
  EXPECT_TRUE(root.CanCut());
  EXPECT_TRUE(root.CanCopy());
  for (bool can : {root.CanEnable(), root.CanDisable(), root.CanBringForward(), root.CanPostpone(),
                   root.CanPause(), root.CanStop(), root.CanRun(), root.CanSimulate(), root.CanAutoRun(),
                   root.CanEditProperties(), root.IsEditing(), root.IsJob()})
    EXPECT_FALSE(can);
  EXPECT_EQ(root.JobCount(), 0);
  // LocationCount includes the location itself, so an empty one counts 1.
  EXPECT_EQ(root.LocationCount(), 1);
  EXPECT_EQ(root.ChildCount(), 0);
  EXPECT_EQ(root.GetStatusText(), "");
  EXPECT_EQ(root.GetResultText(), "");
  // Only the name column shows an image; the result and status columns give -1.
  EXPECT_EQ(root.GetImageIndex(jcName), kLocationImage);
  EXPECT_EQ(root.GetImageIndex(jcResult), -1);
  EXPECT_EQ(root.GetImageIndex(jcStatus), -1);
}

class SubtreeFixture : public ::testing::Test {
 protected:
  // The tree holds four jobs (one running, two waiting, one normal) in three locations, with Idle
  // two levels down so summaries must reach the whole subtree.
  void SetUp() override {
    TJobLocation* sub = AddFolder(root, "Sub");
    AddJob(root, "Run")->Status = jsRunning;
    AddJob(*sub, "Wait1")->Status = jsWaiting;
    AddJob(*sub, "Wait2")->Status = jsWaiting;
    idle = AddJob(*AddFolder(*sub, "Deeper"), "Idle");
  }
  TJobLocation root{"/r"};
  TJob* idle = nullptr;
};

// The status text counts jobs per status in the order Running, Paused, Waiting and leaves Normal
// jobs out.
TEST_F(SubtreeFixture, StatusAndResultSummaries) {
  EXPECT_EQ(root.GetStatusText(), "1 Running, 2 Waiting");
  idle->Status = jsPaused;
  EXPECT_EQ(root.GetStatusText(), "1 Running, 1 Paused, 2 Waiting");
  EXPECT_EQ(root.GetResultText(), "");

  struct Case {
    int errors, warnings;
    const char* text;
    int image;
  };
  // Errors and warnings are summed over the subtree and worded singular or plural. Errors choose
  // the error image even when warnings exist, and nothing gives -1.
  const Case cases[] = {{2, 1, "2 Errors, 1 Warning", kErrorImage},
                        {1, 0, "1 Error", kErrorImage},
                        {0, 3, "3 Warnings", kWarningImage},
                        {0, 0, "", -1}};
  for (const Case& c : cases) {
    idle->Statistics->Errors = c.errors;
    idle->Statistics->Warnings = c.warnings;
    EXPECT_EQ(root.GetResultText(), c.text);
    EXPECT_EQ(root.GetImageIndex(jcResult), c.image);
    // Sub reports Idle's result too, because Deeper lies below it.
    EXPECT_EQ(root.FindLocation("\\Sub")->GetImageIndex(jcResult), c.image);
  }
}

TEST_F(SubtreeFixture, CountsAndPredicates) {
  // The root has two direct children, Sub and Run.
  EXPECT_EQ(root.JobCount(), 4);
  EXPECT_EQ(root.LocationCount(), 3);
  EXPECT_EQ(root.ChildCount(), 2);
  EXPECT_EQ(root.CountByStatus(jsWaiting), 2);
  EXPECT_EQ(root.CountByStatus(jsNormal), 1);
  // "All" for deleting: running and waiting jobs block it.
  EXPECT_FALSE(root.CanDelete());
  // Deeper holds only Idle, which is neither running nor waiting.
  EXPECT_TRUE(root.FindLocation("\\Sub\\Deeper")->CanDelete());
  // "Any" for the rest.
  EXPECT_TRUE(root.CanPause());
  EXPECT_TRUE(root.CanStop());
  // Enabling is offered while some job is not enabled. Disabling needs at least one enabled
  // schedule.
  EXPECT_TRUE(root.CanEnable());
  EXPECT_FALSE(root.CanDisable());
  idle->Schedule->Enabled = true;
  EXPECT_TRUE(root.CanDisable());
  EXPECT_EQ(root.ScheduledCount(), 1);
}

// Describe gives "Folders" and then "Jobs". Folders counts the locations below the root, here Sub
// and Deeper, so 2 against LocationCount's 3.
TEST_F(SubtreeFixture, DescribeCountsJobsByScheduleAndStatus) {
  idle->Schedule->Enabled = true;
  AddJob(root, "Edited")->Status = jsEditing;
  TInfo info;
  root.Describe(info);
  ASSERT_EQ(info.Children.Count(), 2);
  const TInfo& folders = *info.Children.At(0);
  EXPECT_EQ(folders.Name, "Folders");
  EXPECT_EQ(folders.Value, "2");
  EXPECT_EQ(folders.ImageIndex, kLocationImage);
  const TInfo& jobs = *info.Children.At(1);
  EXPECT_EQ(jobs.Name, "Jobs");
  EXPECT_EQ(jobs.Value, "5");
  EXPECT_EQ(jobs.ImageIndex, kJobImage);
  std::vector<std::string> entries;
  for (const auto& e : jobs.Children)
    entries.push_back(e->Name + "=" + e->Value + "@" + std::to_string(e->ImageIndex) + "/" +
                      std::to_string(e->OverlayIndex));
  // Jobs counts five with Edited. Its entries come in the order Scheduled, Editing, Waiting,
  // Running, and Normal jobs get no entry.
  EXPECT_EQ(entries, (std::vector<std::string>{"Scheduled=1@7/-1", "Editing=1@8/-1", "Waiting=2@9/-1",
                                               "Running=1@10/-1"}));
}

TEST_F(SubtreeFixture, ScheduleCommandsReachEveryJobButTheEditedOne) {
  const TDateTime now = EncodeDateTime(2030, 1, 1, 12, 0, 0);
  TJob* edited = AddJob(root, "Edited");
  edited->Status = jsEditing;
  // Every job gets a start time one day after now before Enable runs.
  for (const char* path : {"\\Run", "\\Sub\\Wait1", "\\Sub\\Wait2", "\\Sub\\Deeper\\Idle", "\\Edited"})
    static_cast<TJob*>(root.FindItem(path))->Schedule->SetStartTime(EncodeDateTime(2030, 1, 2, 8, 0, 0));
  // Enable reaches the four jobs that are not being edited; Disable then clears all of them.
  root.Enable(now);
  EXPECT_EQ(root.ScheduledCount(), 4);
  EXPECT_FALSE(edited->Schedule->Enabled);
  root.Disable();
  EXPECT_EQ(root.ScheduledCount(), 0);
}

TEST_F(SubtreeFixture, FindNextLaunchTakesTheEarliestScheduledJob) {
  const TDateTime now = EncodeDateTime(2030, 1, 1, 12, 0, 0);
  // Enables a job at the given hour on the next day and recomputes its next launch from now.
  auto schedule = [&](TJob* job, int hour) {
    job->Schedule->SetStartTime(EncodeDateTime(2030, 1, 2, hour, 0, 0));
    job->Schedule->Enabled = true;
    job->Schedule->Recompute(now);
  };
  TJob* early = AddJob(root, "Early");
  TJob* edited = AddJob(root, "Edited");
  schedule(idle, 10);
  schedule(early, 8);
  schedule(edited, 6);
  // Edited has the earliest time, at six, but a job being edited is passed over, so Early, at
  // eight, comes first.
  edited->Status = jsEditing;

  TJob* next = nullptr;
  root.FindNextLaunch(next);
  EXPECT_EQ(next, early);
  early->Disable();
  // Cleared so that only the second call decides what the check sees.
  next = nullptr;
  root.FindNextLaunch(next);
  // Once Early is disabled, Idle at ten is the earliest left.
  EXPECT_EQ(next, idle);
}

}  // namespace
}  // namespace palvero
