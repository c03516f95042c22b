// Listeners hear of every tree change before the mirror applies it, and of
// the mirror's end before it is emptied, while the items still exist: views
// announce removals there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clientcore/ClientTestUtil.h"
#include "clientcore/ServerConnection.h"
#include "model/JobLocation.h"
#include "support/FakeServer.h"

namespace palvero {
namespace {

// NoticeRecorder turns each listener callback into one text line, in arrival order, so the test
// can compare the whole sequence with one check; for a before-notice it also records whether the
// mirror still holds the path at that moment.
class NoticeRecorder : public TServerListener {
 public:
  void OnBeforeTreeChange(TServerConnection& connection, TTreeEvent kind, const std::string& path) override {
    // The held mark shows when the notice comes: Delete \F reads "(held)" because the folder is
    // still in the mirror, while AddJob \N reads "(not held)" because the job is not there yet.
    lines.push_back("before " + std::to_string(static_cast<int>(kind)) + " " + path +
                    (connection.Mirror().Find(path) ? " (held)" : " (not held)"));
  }
  void OnTreeChange(TServerConnection&, const TTreeChange& change) override {
    lines.push_back("after " + std::to_string(static_cast<int>(change.Kind)) + " " + change.Path);
  }
  void OnBeforeClear(TServerConnection& connection) override {
    // Counts only the root's direct items; after the script, the root holds N and K2, F having
    // been deleted, so this reads 2.
    lines.push_back("clear with " + std::to_string(connection.Mirror().Root().Items.Count()) + " items");
  }
  void OnClosed(TServerConnection& connection, TCloseReason, const std::string&) override {
    // Closing comes after the clear, so the mirror is already empty here and the count is 0.
    lines.push_back("closed with " + std::to_string(connection.Mirror().Root().Items.Count()) + " items");
  }
  std::vector<std::string> lines;
};

TEST(PreChangeNoticeTest, EveryChangeIsAnnouncedWhileTheItemsExist) {
  // The fake server lists a folder F holding job J plus a top-level job K, then sends four tree
  // changes; the last deletes a path the mirror never held.
  test::FakeServer server([](test::FakeServer& fake, TConnection& connection) {
    fake.GreetAndList(connection, "<Location Name=\"F\">" + test::FakeServer::JobElement("J") +
                                      "</Location>" + test::FakeServer::JobElement("K"));
    connection.WriteLine("Delete", "\\F");
    connection.WriteMessage("AddJob", "\\N", test::FakeServer::JobDocument("N"));
    connection.WriteLine("Rename", "\\K|K2");
    connection.WriteLine("Delete", "\\Nothing");
  });
  NoticeRecorder recorder;
  TServerConnection connection;
  connection.AddListener(&recorder);
  ASSERT_TRUE(connection.Connect("127.0.0.1", server.Port()));
  // The fake server closes the connection once its script ends, so waiting for the close also
  // waits for every notice to be recorded.
  ASSERT_TRUE(test::WaitForClose(connection).has_value());

  // Each before-line comes just ahead of its after-line, in script order, even for the unknown
  // \Nothing; the clear comes once, ahead of the close.
  const std::vector<std::string> expected = {
      "before 3 \\ (held)",
      "after 3 \\",
      "before 6 \\F (held)",
      "after 6 \\F",
      "before 0 \\N (not held)",
      "after 0 \\N",
      "before 5 \\K (held)",
      "after 5 \\K",
      "before 6 \\Nothing (not held)",
      "after 6 \\Nothing",
      "clear with 2 items",
      "closed with 0 items",
  };
  EXPECT_EQ(recorder.lines, expected);
}

}  // namespace
}  // namespace palvero
