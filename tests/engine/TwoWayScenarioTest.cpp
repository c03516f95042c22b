// The advanced bidirectional kind as users meet it: a real palvero-run on
// real trees, run two or three times with changes on either side between
// the runs, judged by the final trees of both sides.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "SyncHarness.h"
#include "model/Job.h"
#include "model/JobOption.h"
#include "model/Policy.h"
#include "model/SyncMode.h"
#include "model/XmlHandler.h"
#include "platform/FileCopy.h"
#include "platform/ProcessStart.h"
#include "support/KillAtPoint.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;

// S names the source root "src" and T the target root "tgt"; Root maps each to its sandbox folder.
enum TSideName { S, T };

// Large contents are compared by a digest that a failure can print.
std::string Shown(const std::string& content) {
  // Contents of up to 64 bytes are shown as they are. Longer ones become their size plus
  // std::hash, so a failed comparison of two TFiles prints a short line, while equal contents
  // still compare equal within the process.
  if (content.size() <= 64) return content;
  return std::to_string(content.size()) + " bytes, hash " + std::to_string(std::hash<std::string>()(content));
}
// Files by path relative to the root, with their contents; a folder is
// "name/" with no contents. Conflict copies appear as "name.conflict-*.ext".
using TFiles = std::map<std::string, std::string>;

// Each test uses one saved job, a clock that only moves forward, and the output of the latest
// runner process. Put and Remove change the real trees, Run starts the runner as a separate
// program, and Files reads both trees back for comparison.
class TwoWayScenarioTest : public test::Sandbox {
 protected:
  fs::path Root(TSideName side) const { return Path(side == S ? "src" : "tgt"); }

  // Every write gets a later time than the one before, as edits would.
  void Put(TSideName side, const std::string& path, const std::string& content) {
    // The clock is advanced before use, so the first write is stamped clock_ + 100, the next
    // clock_ + 200, and so on. Inside a change, the order of the Put calls therefore decides which
    // side's edit is newer, and the "both modified differently" scenario relies on that.
    test::MakeFile(Root(side) / path, content, clock_ += 100);
  }
  // remove_all deletes a file or a whole folder, and a missing path is not an error.
  void Remove(TSideName side, const std::string& path) { fs::remove_all(Root(side) / path); }

  // A throttled job is named "Slow" and an unthrottled one "TwoWay", so the two end up in
  // different files under "jobs/". Both pair src with tgt in the advanced bidirectional mode.
  fs::path SaveJob(int throttle = 0) {
    TJob job(throttle > 0 ? "Slow" : "TwoWay");
    job.FolderPairs->Add(std::make_unique<TFolderPair>(Root(S).string(), Root(T).string()));
    job.Policy->Mode = CreateMode(smAdvBidirectional);
    job.Options->GetGroup<TPerformanceOption>().BandwidthThrottling = throttle;
    const fs::path file = Path("jobs/" + job.Name + ".pvj");
    fs::create_directories(file.parent_path());
    // A failed save is only recorded with EXPECT, and the path is still returned.
    EXPECT_TRUE(TXmlHandler::SaveJobToFile(job, file.string()));
    return file;
  }

  // The runner gets the job file first, then any extra arguments. The returned status stays -1
  // unless RunProgram sets it.
  int Run(const fs::path& job, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {test::RunnerPath(), job.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    int status = -1;
    EXPECT_TRUE(RunProgram(argv, output_, status).Ok());
    return status;
  }

  TFiles Files(TSideName side) const {
    // A conflict copy's stamp is eight digits, a dash and six digits. Replacing it with "*" lets
    // the expected tables name a copy without knowing when the run happened, for example
    // "a.conflict-20240305-140709.txt" becomes "a.conflict-*.txt".
    static const std::regex stamp(R"(\.conflict-\d{8}-\d{6})");
    TFiles files;
    // A side whose root does not exist reads as empty, and the directory iterator is never
    // reached.
    if (!fs::exists(Root(side))) return files;
    for (const auto& entry : fs::recursive_directory_iterator(Root(side))) {
      const std::string name =
          std::regex_replace(fs::relative(entry.path(), Root(side)).string(), stamp, ".conflict-*");
      // A folder is keyed with a trailing "/" and empty contents, so a folder that is left empty
      // still counts in the comparison.
      if (entry.is_directory())
        files[name + "/"] = "";
      else
        files[name] = Shown(ReadFile(entry.path()));
    }
    return files;
  }

  // PALVERO_HOME is the sandbox's "home".
  fs::path StateFolder() const { return Path("home/state"); }
  const std::string& Output() const { return output_; }

 private:
  // Every scenario of one test shares this clock, so write times keep rising from one scenario to
  // the next.
  int64_t clock_ = 1700000000;
  std::string output_;
};

// Change runs before the run, Args are extra command-line arguments, and Exit is the expected exit
// status. Exit is 0 unless a step sets it, and only the mass-deletion scenario expects 1.
struct TRunStep {
  std::function<void()> Change;  // before the run
  std::vector<std::string> Args{};
  int Exit = 0;
};

// Source and Target hold what Files must return for each side after the last run, including
// folders and conflict copies with "*" stamps.
struct TScenario {
  const char* Name;
  std::vector<TRunStep> Runs;
  TFiles Source, Target;  // after the last run
};

// All scenarios use one job. Each one starts with empty roots and no state folder, so its first
// run always has no record.
TEST_F(TwoWayScenarioTest, ChangesOnEitherSideTravelAndNoVersionIsLost) {
  const fs::path job = SaveJob();
  // The first run of most scenarios: files made in the source, copied over.
  const auto seed = [this](std::vector<std::string> names) {
    return TRunStep{[this, names] {
      for (const std::string& name : names) Put(S, name, name + " v1");
    }};
  };
  // The comma operator runs two changes in one statement, left to right. In the simulation
  // scenarios, each side keeps its own changes, and a later real run still carries out the
  // deletion. In the mass-deletion scenario, deleting three of four files makes the run exit with
  // 1 and delete nothing, until a rerun with "--allow-mass-delete" makes the same deletions with
  // no further change.
  const TScenario scenarios[] = {
      {"create on either side",
       {seed({"a"}), {[&] { Put(S, "new-s", "s"), Put(T, "sub/new-t", "t"); }}},
       {{"a", "a v1"}, {"new-s", "s"}, {"sub/", ""}, {"sub/new-t", "t"}},
       {{"a", "a v1"}, {"new-s", "s"}, {"sub/", ""}, {"sub/new-t", "t"}}},
      {"modify on either side",
       {seed({"a", "b"}), {[&] { Put(S, "a", "a v2"), Put(T, "b", "b v2 longer"); }}},
       {{"a", "a v2"}, {"b", "b v2 longer"}},
       {{"a", "a v2"}, {"b", "b v2 longer"}}},
      {"delete on either side",
       {seed({"a", "b", "c", "d"}), {[&] { Remove(S, "a"), Remove(T, "b"); }}},
       {{"c", "c v1"}, {"d", "d v1"}},
       {{"c", "c v1"}, {"d", "d v1"}}},
      {"rename on either side",
       {seed({"a", "b", "c"}), {[&] {
          // A rename shows up as the old name gone and a new name holding the same contents, so
          // the expected trees hold only "z" and "y" with the old contents.
          fs::rename(Root(S) / "a", Root(S) / "z");
          fs::rename(Root(T) / "b", Root(T) / "y");
        }}},
       {{"c", "c v1"}, {"y", "b v1"}, {"z", "a v1"}},
       {{"c", "c v1"}, {"y", "b v1"}, {"z", "a v1"}}},
      {"both modified differently: the newer takes the name, the other is kept on both sides",
       {seed({"a.txt"}), {[&] { Put(T, "a.txt", "target edit"), Put(S, "a.txt", "source edit"); }}},
       {{"a.txt", "source edit"}, {"a.conflict-*.txt", "target edit"}},
       {{"a.txt", "source edit"}, {"a.conflict-*.txt", "target edit"}}},
      {"both modified alike: no conflict",
       {seed({"a"}), {[&] { Put(S, "a", "same edit"), Put(T, "a", "same edit"); }}},
       {{"a", "same edit"}},
       {{"a", "same edit"}}},
      {"modified against deleted, both ways: the change wins",
       {seed({"a", "b", "c"}), {[&] {
          // Here a is edited in the source and deleted in the target, and b is the mirror case. In
          // both, the edited copy goes back to the side that deleted it.
          Put(S, "a", "a v2"), Remove(T, "a");
          Put(T, "b", "b v2"), Remove(S, "b");
        }}},
       {{"a", "a v2"}, {"b", "b v2"}, {"c", "c v1"}},
       {{"a", "a v2"}, {"b", "b v2"}, {"c", "c v1"}}},
      {"folder deleted on one side, new file in it on the other: the folder comes back whole",
       {seed({"d/x", "d/y", "e/z", "k", "m", "n"}), {[&] {
          // Folder d gets a new file in the target, so the whole of d returns to the source, x and
          // y included. Folder e has nothing new on either side, so its removal from the source
          // carries through and e is absent from both.
          Remove(S, "d"), Put(T, "d/new", "new");
          Remove(S, "e");
        }}},
       {{"d/", ""},
        {"d/new", "new"},
        {"d/x", "d/x v1"},
        {"d/y", "d/y v1"},
        {"k", "k v1"},
        {"m", "m v1"},
        {"n", "n v1"}},
       {{"d/", ""},
        {"d/new", "new"},
        {"d/x", "d/x v1"},
        {"d/y", "d/y v1"},
        {"k", "k v1"},
        {"m", "m v1"},
        {"n", "n v1"}}},
      {"first run with differing files: both kept, nothing deleted",
       {{[&] { Put(S, "a.txt", "one"), Put(T, "a.txt", "two"), Put(S, "s", "s"), Put(T, "t", "t"); }}},
       {{"a.txt", "two"}, {"a.conflict-*.txt", "one"}, {"s", "s"}, {"t", "t"}},
       {{"a.txt", "two"}, {"a.conflict-*.txt", "one"}, {"s", "s"}, {"t", "t"}}},
      {"state deleted: a first run again, the deleted file comes back",
       {seed({"a", "b", "c"}), {[&] { Remove(S, "a"), fs::remove_all(StateFolder()); }}},
       {{"a", "a v1"}, {"b", "b v1"}, {"c", "c v1"}},
       {{"a", "a v1"}, {"b", "b v1"}, {"c", "c v1"}}},
      {"state damaged: a first run again, the deleted file comes back",
       {seed({"a", "b", "c"}), {[&] {
          // Every state file is overwritten with 4096 '#' bytes; WriteFile takes a path relative
          // to the sandbox root. The expected trees show that the next run acts as a first run, so
          // the file "a", still in the target, is copied back.
          Remove(S, "a");
          for (const auto& file : fs::directory_iterator(StateFolder()))
            WriteFile(fs::relative(file.path(), test::Sandbox::Root()).string(), std::string(4096, '#'));
        }}},
       {{"a", "a v1"}, {"b", "b v1"}, {"c", "c v1"}},
       {{"a", "a v1"}, {"b", "b v1"}, {"c", "c v1"}}},
      {"more than half of a side deleted: nothing deleted, then allowed",
       {seed({"a", "b", "c", "d"}),
        {[&] { Remove(S, "a"), Remove(S, "b"), Remove(S, "c"); }, {}, 1},
        {[] {}, {"--allow-mass-delete"}}},
       {{"d", "d v1"}},
       {{"d", "d v1"}}},
      {"simulation changes neither tree",
       {seed({"a", "b"}), {[&] { Remove(S, "a"), Put(S, "b", "b v2"), Put(T, "t", "t"); }, {"--simulate"}}},
       {{"b", "b v2"}},
       {{"a", "a v1"}, {"b", "b v1"}, {"t", "t"}}},
      {"simulation leaves the state: the next real run still deletes",
       {seed({"a", "b", "c"}), {[&] { Remove(S, "a"); }, {"--simulate"}}, {[] {}}},
       {{"b", "b v1"}, {"c", "c v1"}},
       {{"b", "b v1"}, {"c", "c v1"}}},
  };
  for (const TScenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.Name);
    // The state folder is removed with the roots, so no record from an earlier scenario leaks in.
    // Both roots are then made again, empty.
    for (const fs::path& folder : {Root(S), Root(T), StateFolder()}) fs::remove_all(folder);
    fs::create_directories(Root(S));
    fs::create_directories(Root(T));
    for (size_t i = 0; i < scenario.Runs.size(); ++i) {
      const TRunStep& step = scenario.Runs[i];
      // Steps with an empty change just run the job again on unchanged trees.
      step.Change();
      // On a wrong exit status, the failure names the run, counting from 1, and prints the
      // runner's output.
      EXPECT_EQ(Run(job, step.Args), step.Exit) << "run " << i + 1 << "\n" << Output();
    }
    // The trees are compared only after the last run of a scenario.
    EXPECT_EQ(Files(S), scenario.Source);
    EXPECT_EQ(Files(T), scenario.Target);
  }
}

// Killed in the middle of copying an edit, the run leaves a state that is
// true for what it holds: the rerun finishes the work without a conflict
// and without bringing back what was deleted.
TEST_F(TwoWayScenarioTest, RunKilledHalfWayIsFinishedByTheNextRun) {
  // One job throughout: its record is the job's own.
  const fs::path job = SaveJob(1024);
  // One MiB of 'b'. With the job throttled, copying it takes long enough to be caught half way.
  const std::string big(1024 * 1024, 'b');
  for (const char* name : {"a", "big", "c", "e"}) Put(S, name, std::string(name) + " v1");
  ASSERT_EQ(Run(job), 0) << Output();

  Put(S, "a", "a v2");
  Put(S, "big", big);
  // Changes on both sides wait for the interrupted run: the source edits "a" and "big", and the
  // target deletes "c" and edits "e".
  Remove(T, "c");
  Put(T, "e", "e v2");
  test::KillAtPoint run({test::RunnerPath(), job.string()});
  ASSERT_TRUE(run.Started());
  // The run is killed once an intermediate file in the target reaches half of big's size, 524288
  // bytes. The test needs the kill to happen, not the run to finish first.
  ASSERT_EQ(run.KillWhen(test::FileInFolderReaches(Root(T), IsIntermediateFileName, big.size() / 2)),
            test::KillAtPoint::Outcome::Killed);
  const std::string left = ReadFile(Root(T) / "big");
  // The target's "big" is either the old version or the whole new one, never a partial copy.
  EXPECT_TRUE(left == "big v1" || left == big) << Shown(left);

  // The rerun uses the same job and the state the killed run left behind.
  ASSERT_EQ(Run(job), 0) << Output();
  // "c" is missing from both sides: its deletion in the target was carried out, not undone.
  const TFiles expected = {{"a", "a v2"}, {"big", Shown(big)}, {"e", "e v2"}};
  EXPECT_EQ(Files(S), expected);
  EXPECT_EQ(Files(T), expected);
  EXPECT_EQ(Output().find("Conflict"), std::string::npos) << Output();
}

}  // namespace
}  // namespace palvero
