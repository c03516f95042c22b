// palvero-ctl's tree commands against a real server: what each does to the
// jobs folder and to a second connection's mirror, and the paths and
// states it refuses before anything is sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "cli/CtlFixture.h"
#include "model/JobLocation.h"
#include "model/Schedule2.h"
#include "model/XmlHandler.h"
#include "support/ReadOnlyMount.h"

namespace palvero::test {
namespace {

namespace fs = std::filesystem;

// The first line of `text` that starts with `prefix`; empty when none does.
std::string LineStartingWith(const std::string& text, const std::string& prefix) {
  // Walks the text one line at a time, the last line counting even without a newline; for
  // "a\nNameX" and prefix "Name" the line "a" fails, start moves to 2 and "NameX" is returned,
  // while an empty text gives the empty string.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.starts_with(prefix)) return line;
    // When the last line had no newline, end is text.size() and start goes one past it, which ends
    // the loop.
    start = end + 1;
  }
  return {};
}

TEST_F(CtlTest, ListShowsTheTreeWithItsColumnsAndAsJson) {
  WriteCopyJob("Folder/Inner", "s1", "t1");
  // A job that ran once and is scheduled once more, far ahead.
  auto top = MakeJob("Top", Path("s2").string(), Path("t2").string());
  // Top gets a finished on-demand run with fixed start and stop times and an enabled schedule far
  // ahead, which the JSON listing below shows as ISO 8601 times.
  top->Statistics->StartType = stOnDemand;
  top->Statistics->Start = EncodeDateTime(2020, 1, 2, 3, 4, 5);
  top->Statistics->Stop = EncodeDateTime(2020, 1, 2, 3, 4, 9);
  top->Statistics->StopReason = srFinish;
  top->Schedule->Enabled = true;
  top->Schedule->StartTime = EncodeDateTime(2099, 5, 6, 7, 8, 0);
  WriteJobFile("Top", *top);
  // The server starts only once both job files are on disk in the jobs folder.
  StartProtocolServer();

  const ChildResult table = Ctl({"list"});
  ASSERT_EQ(table.ExitCode, 0) << table.Err;
  // The columns in the job tree's order, then one line per item, the
  // contents of a folder indented below it.
  const std::string header = LineStartingWith(table.Out, "Name");
  // at holds the position of the previous title, so each title must lie to the right of the one
  // before, and the first one after Name at position zero.
  std::size_t at = 0;
  for (const char* title : {"Last Run", "Result", "Frequency", "Next Launch", "Status"}) {
    const std::size_t found = header.find(title);
    ASSERT_NE(found, std::string::npos) << title;
    EXPECT_GT(found, at) << title;
    at = found;
  }
  // A folder line is its name with a trailing backslash and nothing else.
  EXPECT_EQ(LineStartingWith(table.Out, "Folder"), "Folder\\");
  // Inner sits one level down, indented by two spaces, and has never run.
  const std::string inner = LineStartingWith(table.Out, "  Inner ");
  EXPECT_NE(inner.find("Not yet run"), std::string::npos) << table.Out;
  EXPECT_TRUE(inner.ends_with("Idle")) << inner;
  EXPECT_TRUE(LineStartingWith(table.Out, "Top ").ends_with("Idle")) << table.Out;

  // A path with forward slashes is accepted; in JSON each backslash of the path is escaped, so
  // \Folder shows with two backslashes.
  const ChildResult json = Ctl({"list", "/Folder", "--json"});
  ASSERT_EQ(json.ExitCode, 0) << json.Err;
  EXPECT_NE(json.Out.find("\"path\": \"\\\\Folder\""), std::string::npos) << json.Out;
  EXPECT_NE(json.Out.find(
                "{\"path\": \"\\\\Folder\\\\Inner\", \"name\": \"Inner\", \"type\": \"job\", \"depth\": 1"),
            std::string::npos)
      << json.Out;
  // Beside the display texts, ISO 8601 times, null where there is none.
  EXPECT_NE(json.Out.find("\"state\": \"Normal\", \"lastRunStart\": null, \"lastRunStop\": null, "
                          "\"nextLaunchTime\": null"),
            std::string::npos)
      << json.Out;
  // Top lies outside the folder asked for and must not appear.
  EXPECT_EQ(json.Out.find("Top"), std::string::npos) << "only the folder asked for";

  const ChildResult ran = Ctl({"list", "Top", "--json"});
  ASSERT_EQ(ran.ExitCode, 0) << ran.Err;
  // The fixed times from the job file come out as ISO 8601 text, the next launch taken from the
  // schedule.
  EXPECT_NE(
      ran.Out.find("\"lastRunStart\": \"2020-01-02T03:04:05\", \"lastRunStop\": \"2020-01-02T03:04:09\", "
                   "\"nextLaunchTime\": \"2099-05-06T07:08:00\""),
      std::string::npos)
      << ran.Out;
}

TEST_F(CtlTest, ShowDescribesTheJobAndItsLastRun) {
  WriteCopyJob("Copy", "src", "dst");
  WriteFile("src/a.txt", "alpha");
  StartProtocolServer();
  ASSERT_EQ(Ctl({"run", "Copy", "--wait"}).ExitCode, 0);

  // A lowercase name behind a backslash still finds the job, and the output names it with its
  // stored spelling \Copy.
  const ChildResult shown = Ctl({"show", "\\copy"});
  ASSERT_EQ(shown.ExitCode, 0) << shown.Err;
  EXPECT_NE(shown.Out.find("Job: \\Copy\n"), std::string::npos) << shown.Out;
  EXPECT_NE(shown.Out.find("Job File: " + (Path("Jobs") / "Copy.pvj").string()), std::string::npos)
      << shown.Out;
  EXPECT_NE(shown.Out.find("  Folder Pair: " + Path("src").string()), std::string::npos) << shown.Out;
  EXPECT_NE(shown.Out.find("Last run:\n  Started: "), std::string::npos) << shown.Out;
  EXPECT_NE(shown.Out.find("  Result: OK\n"), std::string::npos) << shown.Out;
  // After one run over src holding a.txt, the files count shows 1.
  EXPECT_NE(shown.Out.find("    Files    1"), std::string::npos) << shown.Out;
  EXPECT_NE(shown.Out.find("Messages:\n"), std::string::npos) << shown.Out;
  EXPECT_EQ(shown.Out.find(" \n"), std::string::npos) << "no trailing blanks";
}

TEST_F(CtlTest, TreeCommandsChangeTheJobsFolderAndEveryMirror) {
  StartProtocolServer();
  // A second connection whose mirror must follow each change the ctl makes.
  Observer();

  ChildResult made = Ctl({"mkdir", "/Backups"});
  ASSERT_EQ(made.ExitCode, 0) << made.Err;
  EXPECT_TRUE(fs::is_directory(Path("Jobs/Backups")));
  // The mirror's entry must exist and be a folder, not a job.
  EXPECT_TRUE(ObserverSees([](TJobMirror& m) {
    auto* i = m.Find("\\Backups");
    return i && !i->IsJob();
  }));

  // A job file as another installation would hand it over.
  auto job = MakeJob("Photos", Path("p-src").string(), Path("p-dst").string());
  job->Schedule->Enabled = true;
  // The file lies outside the jobs folder, like a job handed over from elsewhere, and has its
  // schedule enabled.
  ASSERT_TRUE(TXmlHandler::SaveJobToFile(*job, Path("photos.pvj").string()));
  ChildResult added = Ctl({"add", "Backups", Path("photos.pvj").string()});
  ASSERT_EQ(added.ExitCode, 0) << added.Err;
  EXPECT_EQ(added.Out, "Added \\Backups\\Photos\n");
  EXPECT_TRUE(fs::exists(Path("Jobs/Backups/Photos.pvj")));
  // The same file again gets a numbered name, or the name asked for.
  EXPECT_EQ(Ctl({"add", "Backups", Path("photos.pvj").string()}).Out, "Added \\Backups\\Photos (2)\n");
  EXPECT_EQ(Ctl({"add", "Backups", Path("photos.pvj").string(), "--name", "Music"}).Out,
            "Added \\Backups\\Music\n");
  EXPECT_TRUE(ObserverSees(
      [](TJobMirror& m) { return m.FindJob("\\Backups\\Photos (2)") && m.FindJob("\\Backups\\Music"); }));

  // The new name loses its outer spaces and each colon and question mark becomes an underscore:
  // "Old: photos?" turns into "Old_ photos_", which names both the tree item and the job file.
  ChildResult renamed = Ctl({"rename", "Backups/Photos (2)", " Old: photos? "});
  ASSERT_EQ(renamed.ExitCode, 0) << renamed.Err;
  EXPECT_EQ(renamed.Out, "Renamed to \\Backups\\Old_ photos_\n");
  EXPECT_TRUE(fs::exists(Path("Jobs/Backups/Old_ photos_.pvj")));
  EXPECT_FALSE(fs::exists(Path("Jobs/Backups/Photos (2).pvj")));
  EXPECT_TRUE(ObserverSees([](TJobMirror& m) { return m.FindJob("\\Backups\\Old_ photos_") != nullptr; }));

  ChildResult exported = Ctl({"export", "Backups/Photos", Path("out/photos.pvj").string()});
  // The out folder was never created, so the export fails with 17.
  EXPECT_NE(exported.ExitCode, 0) << "the folder of the file does not exist";
  EXPECT_EQ(exported.ExitCode, 17);
  exported = Ctl({"export", "Backups/Photos", Path("photos-copy.pvj").string()});
  ASSERT_EQ(exported.ExitCode, 0) << exported.Err;
  TJob copy;
  ASSERT_TRUE(TXmlHandler::LoadJobFromFile(copy, Path("photos-copy.pvj").string()));
  EXPECT_EQ(copy.Name, "Photos");
  EXPECT_EQ(copy.FolderPairs->Pairs.Count(), 1);
  // The job was saved with its schedule enabled; the exported copy has it off.
  EXPECT_FALSE(copy.Schedule->Enabled) << "an exported job never launches by itself";
  // Exporting onto an existing file ends with 17 unless --force is given.
  EXPECT_EQ(Ctl({"export", "Backups/Photos", Path("photos-copy.pvj").string()}).ExitCode, 17);
  EXPECT_EQ(Ctl({"export", "Backups/Photos", Path("photos-copy.pvj").string(), "--force"}).ExitCode, 0);

  // Deleting a folder with --yes removes its directory and the jobs inside, and the mirror drops
  // it.
  ChildResult deleted = Ctl({"delete", "Backups", "--yes"});
  ASSERT_EQ(deleted.ExitCode, 0) << deleted.Err;
  EXPECT_FALSE(fs::exists(Path("Jobs/Backups")));
  EXPECT_TRUE(ObserverSees([](TJobMirror& m) { return m.Find("\\Backups") == nullptr; }));
}

TEST_F(CtlTest, AddAndMkdirStepAroundUnloadableFilesAndFailWhenTheServerCannotSave) {
  // A job file that is not complete XML, which the server cannot load when it starts.
  const std::string broken = "<Palvero><Job Name=\"Broken\">";
  WriteFile("Jobs/Broken.pvj", broken);
  fs::create_directories(Path("Jobs/Team"));
  StartProtocolServer();
  ASSERT_TRUE(TXmlHandler::SaveJobToFile(TJob("Photos"), Path("photos.pvj").string()));

  // The server keeps the name of a job file it could not load, so the new
  // job gets a numbered one and the file stays as it was.
  ChildResult added = Ctl({"add", "\\", Path("photos.pvj").string(), "--name", "Broken"});
  ASSERT_EQ(added.ExitCode, 0) << added.Err;
  // The name Broken is held by the unloadable file, so the added job becomes Broken (2).
  EXPECT_EQ(added.Out, "Added \\Broken (2)\n");
  EXPECT_EQ(ReadFile(Path("Jobs/Broken.pvj")), broken);

  // A folder whose directory has become a plain file takes nothing in.
  fs::remove(Path("Jobs/Team"));
  // The folder's directory is swapped for a plain file while the server still lists Team as a
  // folder.
  WriteFile("Jobs/Team", "not a folder");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"add", "Team", Path("photos.pvj").string()},
        std::vector<std::string>{"mkdir", "Team/Sub"}}) {
    SCOPED_TRACE(args[0]);
    ChildResult refused = Ctl(args);
    // Both commands reach the server and fail there: 16, a message pointing to the server's
    // diagnostic output, and nothing on standard output.
    EXPECT_EQ(refused.ExitCode, 16) << refused.Out;
    EXPECT_NE(refused.Err.find("the server did not"), std::string::npos) << refused.Err;
    EXPECT_NE(refused.Err.find("diagnostic output"), std::string::npos) << refused.Err;
    EXPECT_EQ(refused.Out, "");
  }
}

// The jobs folder turned read-only under the running server (a read-only
// bind mount, which holds for root as well): nothing can be added, the tree
// stays as it was, and the server says why.
TEST_F(CtlTest, AddToAJobsFolderMountedReadOnlyFailsAndLeavesTheTreeAsItWas) {
  // Diagnostic lines from the server are gathered under a mutex, since the server's callback adds
  // to them while the test later reads them.
  std::mutex linesMutex;
  std::vector<std::string> lines;
  StartServer(MakeProtocolHandler(), [&](TServerSetup& setup) {
    setup.Diagnostic = [&](const std::string& line) {
      std::lock_guard guard(linesMutex);
      lines.push_back(line);
    };
  });
  ASSERT_TRUE(TXmlHandler::SaveJobToFile(TJob("Photos"), Path("photos.pvj").string()));
  const std::string jobs = JobsFolder();
  // The jobs folder stays mounted read-only for the rest of the test.
  const ReadOnlyMount readOnly(jobs);
  // Where the bind mount cannot be made the test is skipped; a mount that was made but could not
  // be turned read-only fails it.
  if (!readOnly.CannotMount().empty()) GTEST_SKIP() << "cannot bind-mount here: " << readOnly.CannotMount();
  ASSERT_EQ(readOnly.RemountError(), "");

  const ChildResult added = Ctl({"add", "\\", Path("photos.pvj").string()});
  EXPECT_EQ(added.ExitCode, 16) << added.Out;
  EXPECT_NE(added.Err.find("the server did not add the job \\Photos"), std::string::npos) << added.Err;
  EXPECT_EQ(added.Out, "");
  {
    std::lock_guard lock(Server().Lock());
    // The failed add left no item in the server's tree.
    EXPECT_EQ(Server().FindItem("\\Photos"), nullptr);
  }
  EXPECT_FALSE(fs::exists(Path("Jobs/Photos.pvj")));
  std::lock_guard guard(linesMutex);
  // The expected diagnostic quotes the full path of the job file the server tried to write,
  // followed by the system's error text.
  const std::string expected = "\"" + (Path("Jobs") / "Photos.pvj").string() + "\": Read-only file system";
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find(expected) != std::string::npos;
  })) << testing::PrintToString(lines);
}

TEST_F(CtlTest, NamesTakenOrInvalidAreRefusedBeforeSending) {
  WriteCopyJob("Folder/Job", "s", "t");
  WriteCopyJob("Other", "s2", "t2");
  StartProtocolServer();
  struct Case {
    std::vector<std::string> Args;
    int Code;
    const char* Message;
  };
  // Names compare without case while messages use the stored spelling, so "/folder/JOB" reports
  // "Job" in \Folder; a missing parent or a job used as a parent ends with 13, a blank name with
  // 64, the root with 14, and an unreadable job file with 17.
  const Case cases[] = {
      {{"mkdir", "/Folder"}, 16, "a folder named \"Folder\" already exists in \\"},
      {{"mkdir", "/folder/JOB"}, 16, "a job named \"Job\" already exists in \\Folder"},
      {{"mkdir", "/Missing/New"}, 13, "no job or folder at \\Missing"},
      {{"mkdir", "/Other/New"}, 13, "no folder at \\Other"},
      {{"rename", "Other", "folder"}, 16, "a folder named \"Folder\" already exists"},
      {{"rename", "Other", "  "}, 64, "cannot be a name"},
      {{"rename", "\\", "Root"}, 14, "the root folder cannot be renamed"},
      {{"delete", "\\", "--yes"}, 14, "the root folder cannot be deleted"},
      {{"add", "Other", Path("none.pvj").string()}, 17, "cannot read the job file"},
  };
  for (const Case& c : cases) {
    const ChildResult result = Ctl(c.Args);
    EXPECT_EQ(result.ExitCode, c.Code) << c.Args[0] << " " << c.Args[1] << ": " << result.Err;
    EXPECT_NE(result.Err.find(c.Message), std::string::npos) << result.Err;
    // Every refusal is exactly one line on standard error.
    EXPECT_EQ(std::count(result.Err.begin(), result.Err.end(), '\n'), 1) << "one line: " << result.Err;
  }
  // Nothing changed on the server.
  EXPECT_TRUE(fs::exists(Path("Jobs/Other.pvj")));
  EXPECT_FALSE(fs::exists(Path("Jobs/Missing")));
  // A file that is not a job file.
  WriteFile("not-a-job.pvj", "<Palvero Version=\"3.0\"><Location Name=\"x\"/></Palvero>");
  EXPECT_EQ(Ctl({"add", "Folder", Path("not-a-job.pvj").string()}).ExitCode, 17);
}

TEST_F(CtlTest, PathsThatDoNotExistEndWith13) {
  WriteCopyJob("Job", "s", "t");
  StartProtocolServer();
  // Each command meets a missing path and ends with 13 with nothing printed; /Job/Sub asks below a
  // job, and log on the root ends with 13 where a job that has not run gave 16.
  const std::vector<std::vector<std::string>> commands = {
      {"list", "/Nope"},       {"show", "Nope"},
      {"run", "Nope"},         {"simulate", "/Job/Sub"},
      {"pause", "Nope"},       {"stop", "Nope"},
      {"enable", "Nope"},      {"bring-forward", "Nope"},
      {"rename", "Nope", "X"}, {"delete", "Nope", "--yes"},
      {"log", "Nope"},         {"export", "Nope", "f.pvj"},
      {"log", "\\"},
  };
  for (const auto& args : commands) {
    const ChildResult result = Ctl(args);
    EXPECT_EQ(result.ExitCode, 13) << args[0] << ": " << result.Err;
    EXPECT_EQ(result.Out, "") << args[0];
  }
}

TEST_F(CtlTest, DeleteAsksOnATerminalAndRefusesWithoutOne) {
  WriteCopyJob("Keep", "s1", "t1");
  WriteCopyJob("Drop", "s2", "t2");
  StartProtocolServer();

  // Without a terminal and without --yes, delete is refused with 64 and the message names --yes.
  const ChildResult noTerminal = Ctl({"delete", "Keep"});
  EXPECT_EQ(noTerminal.ExitCode, 64);
  EXPECT_NE(noTerminal.Err.find("--yes"), std::string::npos);

  ChildProcess::Options onTerminal;
  onTerminal.Terminal = true;
  auto declined = StartCtl({"delete", "Keep"}, onTerminal);
  ASSERT_TRUE(declined->WaitForOutput("Delete the job \\Keep? [y/N] "));
  declined->Write("n\n");
  // Answering n ends with 18 and the job file stays.
  EXPECT_EQ(declined->Finish().ExitCode, 18);
  EXPECT_TRUE(fs::exists(Path("Jobs/Keep.pvj")));

  // The lowercase name is resolved before the prompt, which shows the stored \Drop.
  auto confirmed = StartCtl({"delete", "drop"}, onTerminal);
  ASSERT_TRUE(confirmed->WaitForOutput("Delete the job \\Drop? [y/N] "));
  confirmed->Write("y\n");
  const ChildResult result = confirmed->Finish();
  EXPECT_EQ(result.ExitCode, 0) << result.Out;
  EXPECT_FALSE(fs::exists(Path("Jobs/Drop.pvj")));
}

}  // namespace
}  // namespace palvero::test
