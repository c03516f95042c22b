// Job files the server cannot write or read: a change that could not be
// written is no change (the tree and the clients keep what the file holds)
// and is reported; a job file or folder the server cannot load stays on
// disk untouched, is reported, and keeps its name; a tree nested without
// bound is refused without taking the server down.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ProtocolFixture.h"

namespace palvero::test {
namespace {

namespace fs = std::filesystem;

class JobFileSafetyTest : public ProtocolFixture {
 protected:
  // The server with its diagnostic lines collected.
  void StartCollecting() {
    StartProtocolServer({}, [this](TServerSetup& setup) { CollectDiagnostics(setup); });
  }
  static std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool InTree(const std::string& treePath) {
    std::lock_guard guard(Server().Lock());
    return Server().FindItem(treePath) != nullptr;
  }
};

// A folder of the tree whose directory has become a plain file: nothing
// below it can be written. Every command that writes refuses, the tree and
// the broadcasts keep the old state, and each failure is reported with the
// path and the system's reason.
TEST_F(JobFileSafetyTest, ChangesThatCannotBeWrittenAreNotMadeAndAreReported) {
  TJob daily("Daily");
  daily.Schedule->Enabled = false;
  WriteJobFile("Team/Daily", daily);
  StartCollecting();
  auto client = LoggedIn();
  auto watcher = LoggedIn();
  fs::rename(JobsPath("Team"), Path("Team-aside"));
  std::ofstream(JobsPath("Team")) << "not a folder";

  TJob edited("Daily");
  edited.Schedule->Enabled = true;
  struct Case {
    const char* Name;
    std::function<void()> Send;
    std::function<bool()> Unchanged;
  };
  const Case cases[] = {
      {"AddJob", [&] { client->SendWithPayload("AddJob", "\\Team\\New", JobXml("New")); },
       [&] { return !InTree("\\Team\\New"); }},
      {"AddFolder", [&] { client->SendWithPayload("AddFolder", "\\Team\\Sub", Xml(TJobLocation("Sub"))); },
       [&] { return !InTree("\\Team\\Sub"); }},
      {"Enable", [&] { client->Send("Enable", "\\Team\\Daily"); },
       [&] {
         std::lock_guard guard(Server().Lock());
         return !Server().FindJob("\\Team\\Daily")->Schedule->Enabled;
       }},
      {"FinishEdit",
       [&] {
         client->Send("Edit", "\\Team\\Daily");
         client->SendWithPayload("FinishEdit", "\\Team\\Daily", Xml(edited));
       },
       [&] {
         std::lock_guard guard(Server().Lock());
         const TJob* job = Server().FindJob("\\Team\\Daily");
         return !job->Schedule->Enabled && !job->IsEditing();
       }},
      {"Rename", [&] { client->Send("Rename", "\\Team\\Daily|Weekly"); },
       [&] { return InTree("\\Team\\Daily") && !InTree("\\Team\\Weekly"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Send();
    ASSERT_TRUE(client->Barrier().has_value());
    EXPECT_TRUE(c.Unchanged());
  }
  // What the other client was told matches the tree: nothing was added,
  // every job change shows the old schedule, the name is the old one.
  const std::optional<std::vector<ProtocolMessage>> seen = watcher->Barrier();
  ASSERT_TRUE(seen.has_value());
  for (const ProtocolMessage& message : *seen) {
    EXPECT_NE(message.Word, "AddJob");
    EXPECT_NE(message.Word, "AddFolder");
    if (message.Word == "JobChange") {
      EXPECT_FALSE(ReadJob(message)->Schedule->Enabled);
    }
    if (message.Word == "Rename") {
      EXPECT_EQ(message.Param, "\\Team\\Daily|Daily");
    }
  }
  const std::string team = JobsPath("Team").string();
  EXPECT_EQ(LinesWith("Could not save \"" + team + "/New.pvj\": Not a directory").size(), 1u) << AllLines();
  EXPECT_EQ(LinesWith("Could not save \"" + team + "/Sub\": Not a directory").size(), 1u) << AllLines();
  EXPECT_EQ(LinesWith("Could not save \"" + team + "/Daily.pvj\": Not a directory").size(), 2u) << AllLines();
  EXPECT_EQ(LinesWith("Could not rename \"" + team + "/Daily\" to \"Weekly\"").size(), 1u) << AllLines();
  // The job file itself was never touched.
  std::unique_ptr<TJob> onDisk = std::make_unique<TJob>();
  ASSERT_TRUE(TXmlHandler::LoadJobFromFile(*onDisk, Path("Team-aside/Daily.pvj").string()));
  EXPECT_FALSE(onDisk->Schedule->Enabled);
}

// Files in the jobs folder that are no job: each is left out of the tree,
// reported with its reason, left byte for byte as it was, and its name
// stays taken, so that adding a job of that name gives a numbered one.
TEST_F(JobFileSafetyTest, JobFilesThatCannotBeLoadedAreKeptReportedAndTheirNamesStayTaken) {
  fs::create_directories(JobsFolder());
  struct Case {
    const char* Name;
    std::string Bytes;
    const char* Reason;
  };
  const std::string deep = "<?xml version=\"1.0\"?><Palvero Version=\"3.0\"><Job Name=\"Deep\"><Options>" +
                           std::string(200, ' ') +
                           [] {
                             std::string nested;
                             for (int i = 0; i < 100000; ++i) nested += "<Location>";
                             for (int i = 0; i < 100000; ++i) nested += "</Location>";
                             return nested;
                           }() +
                           "</Options></Job></Palvero>";
  const Case cases[] = {
      {"Broken", "<Palvero><Job Name=\"Broken\">", "not well-formed XML"},
      {"Page", "<html><body>Hello</body></html>", "not a document of ours"},
      {"Folder", Xml(TJobLocation("Folder")), "not a \"Job\" document"},
      {"Deep", deep, "nested deeper than 64 folders"},
  };
  for (const Case& c : cases) std::ofstream(JobsPath(std::string(c.Name) + ".pvj")) << c.Bytes;
  {
    // Too large to be a job: not read at all.
    std::ofstream(JobsPath("Huge.pvj")) << "<";
    fs::resize_file(JobsPath("Huge.pvj"), kMaxJobFileSize + 1);
  }
  WriteJobFile("Good", TJob("Good"));
  StartCollecting();

  auto client = LoggedIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = JobsPath(std::string(c.Name) + ".pvj").string();
    EXPECT_FALSE(InTree(std::string("\\") + c.Name));
    EXPECT_EQ(LinesWith("\"" + file + "\": " + c.Reason).size(), 1u) << AllLines();
    client->SendWithPayload("AddJob", std::string("\\") + c.Name, JobXml(c.Name));
    std::optional<ProtocolMessage> added = client->ReadUntil("AddJob");
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->Param, std::string("\\") + c.Name + " (2)");
    EXPECT_EQ(ReadBytes(file), c.Bytes);
  }
  EXPECT_EQ(LinesWith("\"" + JobsPath("Huge.pvj").string() + "\": larger than 16 MiB").size(), 1u)
      << AllLines();
  EXPECT_EQ(fs::file_size(JobsPath("Huge.pvj")), kMaxJobFileSize + 1);
  EXPECT_TRUE(InTree("\\Good"));
  // A rename onto a kept name is refused as onto any taken name.
  client->Send("Rename", "\\Good|broken");
  ASSERT_TRUE(client->Barrier().has_value());
  EXPECT_TRUE(InTree("\\Good"));
  EXPECT_EQ(ReadBytes(JobsPath("Broken.pvj")), cases[0].Bytes);
}

// Folders nested without bound, from a client or on disk: the tree stops
// at the bound, the rest is refused or left out and reported, and the
// server goes on serving.
TEST_F(JobFileSafetyTest, FoldersNestedBeyondTheBoundAreRefusedWithoutHarm) {
  fs::path deepest = JobsFolder();
  for (int level = 1; level <= kMaxFolderDepth + 3; ++level) deepest /= "L" + std::to_string(level);
  fs::create_directories(deepest);
  StartCollecting();
  std::string limitPath;
  for (int level = 1; level <= kMaxFolderDepth; ++level) limitPath += "\\L" + std::to_string(level);
  EXPECT_TRUE(InTree(limitPath));
  EXPECT_FALSE(InTree(limitPath + "\\L" + std::to_string(kMaxFolderDepth + 1)));
  EXPECT_EQ(LinesWith("folders nested deeper than 64 levels are not loaded").size(), 1u) << AllLines();

  auto client = LoggedIn();
  std::string nested = "<?xml version=\"1.0\"?><Palvero Version=\"3.0\"><Location Name=\"N\">";
  for (int i = 1; i < 100000; ++i) nested += "<Location>";
  for (int i = 0; i < 100000; ++i) nested += "</Location>";
  nested += "</Palvero>";
  client->SendWithPayload("AddFolder", "\\N", nested);
  // A folder within the bound by itself, but too deep where it would go.
  client->SendWithPayload("AddFolder", limitPath + "\\Sub", Xml(TJobLocation("Sub")));
  ASSERT_TRUE(client->Barrier().has_value());
  EXPECT_FALSE(InTree("\\N"));
  EXPECT_FALSE(InTree(limitPath + "\\Sub"));
  EXPECT_EQ(LinesWith("Refused the folder \"Sub\"").size(), 1u) << AllLines();

  // And one just within the bound goes in.
  client->SendWithPayload("AddFolder", "\\Shallow", Xml(TJobLocation("Shallow")));
  ASSERT_TRUE(client->ReadUntil("AddFolder").has_value());
  EXPECT_TRUE(InTree("\\Shallow"));
}

// Job files say what is copied where: the jobs folder the server makes,
// the folders in it and the job files are its owner's alone, whatever the
// umask lets through.
TEST_F(JobFileSafetyTest, TheJobsFolderItsFoldersAndJobFilesArePrivate) {
  const mode_t mask = ::umask(022);
  StartCollecting();
  auto client = LoggedIn();
  client->SendWithPayload("AddFolder", "\\Team", Xml(TJobLocation("Team")));
  client->SendWithPayload("AddJob", "\\Team\\Daily", JobXml("Daily"));
  ASSERT_TRUE(client->ReadUntil("AddJob").has_value());
  ::umask(mask);
  struct Case {
    fs::path Path;
    mode_t Mode;
  };
  for (const Case& c :
       {Case{JobsPath(""), 0700}, Case{JobsPath("Team"), 0700}, Case{JobsPath("Team/Daily.pvj"), 0600}}) {
    struct stat info {};
    ASSERT_EQ(::stat(c.Path.c_str(), &info), 0) << c.Path;
    EXPECT_EQ(info.st_mode & 07777, c.Mode) << c.Path;
  }
}

}  // namespace
}  // namespace palvero::test
