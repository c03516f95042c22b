// The command protocol against a real server on 127.0.0.1: greeting,
// authentication, every command's effect on the jobs folder and what it
// sends to the sender and to a second client, edits released by a
// disconnection, logs, options and stopping the server.

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ProtocolFixture.h"
#include "model/Freq.h"
#include "model/JobOption.h"
#include "model/JobOptions.h"
#include "model/Option.h"
#include "platform/PasswordHash.h"

namespace palvero::test {
namespace {

namespace fs = std::filesystem;

// Adds nothing to ProtocolFixture; it gives these tests a suite of their own, each with the
// fixture's server, its logged-in clients and the GateRuns the server creates.
class ProtocolTest : public ProtocolFixture {};

// Reads the next message with `word`; fails the test when the connection
// ends first.
ProtocolMessage Expect(ProtocolClient& client, std::string_view word) {
  // Messages with other words that come first are passed over, so a test can wait for the one it
  // cares about while broadcasts from earlier commands are still queued.
  std::optional<ProtocolMessage> message = client.ReadUntil(word);
  EXPECT_TRUE(message.has_value()) << "no " << word;
  // An empty message stands in when the connection ended, so callers may read Param and Payload
  // without a check; the EXPECT above has already failed the test.
  return message.value_or(ProtocolMessage{});
}

// The words of the messages a barrier collected.
std::vector<std::string> Words(const std::optional<std::vector<ProtocolMessage>>& messages) {
  // Each message becomes "Word Param", or just "Word" when Param is empty (for example "AddJob
  // \\DAILY (2)"); payloads are left out, so comparing with Strings{} checks that nothing at all
  // came before the barrier.
  std::vector<std::string> words;
  EXPECT_TRUE(messages.has_value()) << "connection ended";
  if (messages)
    for (const ProtocolMessage& m : *messages)
      words.push_back(m.Word + (m.Param.empty() ? "" : " " + m.Param));
  return words;
}

using Strings = std::vector<std::string>;

// A job launched every day, its schedule on or off.
TJob DailyJob(const std::string& name, bool enabled) {
  // The schedule tests rely on both kinds: with the schedule off only Enable applies, and AutoRun
  // only starts a job whose schedule is on.
  TJob job(name);
  job.Schedule->ReplaceFrequency(std::make_unique<TDailyFreq>());
  job.Schedule->Enabled = enabled;
  return job;
}

// ---- Greeting and authentication ----------------------------------------------------

TEST_F(ProtocolTest, LocalClientOfTheServersOwnUserIsGreetedAndAuthenticatedWithoutPassword) {
  // Written before the server starts, so the job is in the tree the server loads at start.
  WriteJobFile("Daily", TJob("Daily"));
  StartProtocolServer();
  ProtocolClient client(Port());
  ASSERT_TRUE(client.Connected());
  // Three lines: welcome, version and, last, whether this peer still has to give a password.
  std::vector<ProtocolMessage> greeting = client.ReadGreeting();
  ASSERT_EQ(greeting.size(), 3u);
  EXPECT_EQ(greeting[0].Word, "Welcome");
  EXPECT_EQ(greeting[0].Param, "to Palvero Server");
  EXPECT_EQ(greeting[1].Word, "Version");
  EXPECT_EQ(greeting[1].Param, "3.0.5");
  EXPECT_EQ(greeting[2].Word, "Authenticated");
  EXPECT_EQ(greeting[2].Param, "");

  // The client's first command: the whole tree.
  ASSERT_EQ(client.Send("List", "\\"), TNetStatus::Ok);
  ProtocolMessage tree = Expect(client, "FolderChange");
  EXPECT_EQ(tree.Param, "\\");
  TJobLocation root;
  ASSERT_TRUE(tree.Payload && TXmlHandler::LoadObjectFromText(root, *tree.Payload));
  // The root location is named after the jobs folder itself; comparing as paths keeps spelling
  // differences such as a trailing separator from failing the test.
  EXPECT_EQ(fs::path(root.Name), fs::path(JobsFolder()));
  ASSERT_EQ(root.Items.Count(), 1);
  EXPECT_EQ(root.Items.At(0)->Name, "Daily");

  // A job asked for by its path comes as "JobChange", the path as the tree has it.
  ASSERT_EQ(client.Send("List", " \\DAILY "), TNetStatus::Ok);
  ProtocolMessage job = Expect(client, "JobChange");
  EXPECT_EQ(job.Param, "\\Daily");
  EXPECT_EQ(ReadJob(job)->Name, "Daily");
}

TEST_F(ProtocolTest, LocalPeerOfAnotherUserIsAskedForThePasswordAndRootIsNot) {
  struct Case {
    uid_t Peer;
    const char* Expected;
  };
  // The other uid only has to differ from the server's: 4242, or 4243 when the test itself runs as
  // 4242.
  const uid_t self = ::geteuid();
  const uid_t other = self == 4242 ? 4243 : 4242;
  // Another local user must give the password, while uid 0 and the server's own user are let in at
  // once.
  for (const Case& c : {Case{other, "Password"}, Case{0, "Authenticated"}, Case{self, "Authenticated"}}) {
    SCOPED_TRACE(c.Peer);
    TProtocolSettings settings;
    // The peer lookup is replaced so each case can pose as any uid without a second real account;
    // ServerUid pins the uid it is compared with.
    settings.FindLocalPeerUid = [peer = c.Peer](const TConnection&) { return std::optional<uid_t>(peer); };
    settings.ServerUid = self;
    StartProtocolServer(std::move(settings));
    ProtocolClient client(Port());
    std::vector<ProtocolMessage> greeting = client.ReadGreeting();
    ASSERT_EQ(greeting.size(), 3u);
    EXPECT_EQ(greeting[2].Word, c.Expected);
    // Each case needs a server with its own settings, so the one started for this case is stopped
    // before the next.
    StopServer();
  }
}

TEST_F(ProtocolTest, RemotePasswordIsComparedExactlyAfterTrimmingAndUtf8IsKept) {
  // StartRemoteServer treats every peer as remote, so each greeting below ends with "Password".
  StartRemoteServer("Grüne Brücke");
  struct Case {
    const char* Line;
    const char* Answer;
  };
  // The word matches in any case and the parameter is trimmed of spaces and tabs, but the rest is
  // compared byte for byte: other letter case, a bar in place of the space or one extra character
  // is refused, and the UTF-8 letters must match exactly.
  for (const Case& c :
       {Case{"Password Grüne Brücke", "Authenticated"}, Case{"PASSWORD Grüne Brücke", "Authenticated"},
        Case{"Password \t Grüne Brücke  ", "Authenticated"}, Case{"Password grüne brücke", "Unauthenticated"},
        Case{"Password Grüne|Brücke", "Unauthenticated"},
        Case{"Password Grüne Brücke!", "Unauthenticated"}}) {
    SCOPED_TRACE(c.Line);
    ProtocolClient client(Port());
    std::vector<ProtocolMessage> greeting = client.ReadGreeting();
    ASSERT_EQ(greeting.size(), 3u);
    EXPECT_EQ(greeting[2].Word, "Password");
    ASSERT_EQ(client.Send(c.Line), TNetStatus::Ok);
    ProtocolMessage answer;
    ASSERT_EQ(client.Read(answer), TNetStatus::Ok);
    EXPECT_EQ(answer.Word, c.Answer);
    // Once in, the barrier answers and nothing else has been sent.
    if (std::string_view(c.Answer) == "Authenticated") {
      EXPECT_EQ(Words(client.Barrier()), Strings{});
    } else {
      // Still open, still not let in: the next other line closes it unanswered.
      ASSERT_EQ(client.Send("List", "\\"), TNetStatus::Ok);
      std::vector<ProtocolMessage> before;
      EXPECT_TRUE(client.WaitForClose(&before));
      EXPECT_TRUE(before.empty());
    }
  }
}

TEST_F(ProtocolTest, UnauthenticatedLinesOtherThanAPasswordCloseTheConnectionWithoutReply) {
  StartRemoteServer("secret");
  // "Password" with no parameter, or with only spaces, is no attempt at all and closes the
  // connection like any other word.
  for (const char* line : {"List \\", "Password", "Password      ", "Pass secret", "Quit", "NoSuchWord"}) {
    SCOPED_TRACE(line);
    ProtocolClient client(Port());
    ASSERT_EQ(client.ReadGreeting().size(), 3u);
    ASSERT_EQ(client.Send(line), TNetStatus::Ok);
    std::vector<ProtocolMessage> before;
    EXPECT_TRUE(client.WaitForClose(&before));
    EXPECT_TRUE(before.empty());
  }
  // Empty lines are skipped before the rule applies.
  ProtocolClient client(Port());
  ASSERT_EQ(client.ReadGreeting().size(), 3u);
  // The empty line draws no answer, so the next message read is the answer to the password.
  ASSERT_EQ(client.Send(""), TNetStatus::Ok);
  ASSERT_EQ(client.Send("Password secret"), TNetStatus::Ok);
  EXPECT_EQ(Expect(client, "Authenticated").Word, "Authenticated");
}

TEST_F(ProtocolTest, PeersThatHaveNotGivenThePasswordReceiveNoNotifications) {
  StartRemoteServer("secret");
  // The outsider reads the greeting but gives no password, so it is connected yet not in.
  ProtocolClient outsider(Port());
  ASSERT_EQ(outsider.ReadGreeting().size(), 3u);
  auto admin = LoggedIn("secret");

  ASSERT_EQ(admin->SendWithPayload("AddJob", "\\Daily", JobXml("Daily")), TNetStatus::Ok);
  Expect(*admin, "AddJob");
  // Every broadcast of the command is done once the admin's next command
  // is answered (both run under the server's lock).
  ASSERT_TRUE(admin->Barrier());

  // Read takes the very next message: if the admin's AddJob had been broadcast to the outsider, it
  // would arrive here and the word check below would fail.
  ASSERT_EQ(outsider.Send("Password wrong"), TNetStatus::Ok);
  ProtocolMessage answer;
  ASSERT_EQ(outsider.Read(answer), TNetStatus::Ok);
  EXPECT_EQ(answer.Word, "Unauthenticated");

  // Once in, it is told of the next change.
  ASSERT_EQ(outsider.Send("Password secret"), TNetStatus::Ok);
  ASSERT_EQ(outsider.Read(answer), TNetStatus::Ok);
  EXPECT_EQ(answer.Word, "Authenticated");
  ASSERT_EQ(admin->SendWithPayload("AddJob", "\\Weekly", JobXml("Weekly")), TNetStatus::Ok);
  EXPECT_EQ(Expect(outsider, "AddJob").Param, "\\Weekly");
}

// ---- Adding ---------------------------------------------------------------------------

TEST_F(ProtocolTest, AddJobWritesTheJobFileUnderAUniqueNameAndTellsEveryClient) {
  StartProtocolServer();
  // A sends the commands and B, a second client, shows what is broadcast to everyone else.
  auto a = LoggedIn();
  auto b = LoggedIn();

  // The name comes from the document, not from the path.
  ASSERT_EQ(a->SendWithPayload("AddJob", "\\New Job", JobXml("Daily")), TNetStatus::Ok);
  // The sender is told as well as B, with the path built from the document's name.
  for (ProtocolClient* client : {a.get(), b.get()}) {
    ProtocolMessage added = Expect(*client, "AddJob");
    EXPECT_EQ(added.Param, "\\Daily");
    EXPECT_EQ(ReadJob(added)->Name, "Daily");
  }
  EXPECT_TRUE(fs::is_regular_file(JobsPath("Daily.pvj")));

  // "DAILY" collides with "Daily" without regard to case, so the job is stored as "DAILY (2)", in
  // the tree and on disk.
  ASSERT_EQ(a->SendWithPayload("AddJob", "\\daily", JobXml("DAILY")), TNetStatus::Ok);
  EXPECT_EQ(Expect(*b, "AddJob").Param, "\\DAILY (2)");
  EXPECT_TRUE(fs::is_regular_file(JobsPath("DAILY (2).pvj")));

  // Into a folder that does not exist: nothing, and the payload was still
  // taken off the stream (the next command is understood).
  ASSERT_EQ(a->SendWithPayload("AddJob", "\\Missing\\Job", JobXml("Lost")), TNetStatus::Ok);
  // A never read its own "AddJob \\DAILY (2)", so the barrier collects it; an AddJob for "Lost"
  // would follow it in the list.
  EXPECT_EQ(Words(a->Barrier()), Strings{"AddJob \\DAILY (2)"});
  EXPECT_FALSE(fs::exists(JobsPath("Missing")));
  EXPECT_FALSE(fs::exists(JobsPath("Lost.pvj")));
}

TEST_F(ProtocolTest, AddFolderCreatesTheWholeSubtreeOnDisk) {
  StartProtocolServer();
  auto a = LoggedIn();
  auto b = LoggedIn();

  // Team holds Nightly and a folder Inner holding Deep; the "\\New Folder" parameter only names
  // where the folder goes, and the document's name wins, as the "\\Team" below shows.
  TJobLocation team("Team");
  team.AddChild(std::make_unique<TJob>("Nightly"));
  auto* inner = static_cast<TJobLocation*>(team.AddChild(std::make_unique<TJobLocation>("Inner")));
  inner->AddChild(std::make_unique<TJob>("Deep"));
  ASSERT_EQ(a->SendWithPayload("AddFolder", "\\New Folder", Xml(team)), TNetStatus::Ok);

  ProtocolMessage added = Expect(*b, "AddFolder");
  EXPECT_EQ(added.Param, "\\Team");
  TJobLocation received;
  ASSERT_TRUE(added.Payload && TXmlHandler::LoadObjectFromText(received, *added.Payload));
  // JobCount counts the jobs of the whole subtree: Nightly and Deep.
  EXPECT_EQ(received.JobCount(), 2);
  EXPECT_TRUE(fs::is_regular_file(JobsPath("Team/Nightly.pvj")));
  EXPECT_TRUE(fs::is_regular_file(JobsPath("Team/Inner/Deep.pvj")));

  // A job added into the new folder by its path.
  ASSERT_EQ(a->SendWithPayload("AddJob", "\\Team\\Inner\\X", JobXml("Second")), TNetStatus::Ok);
  EXPECT_EQ(Expect(*b, "AddJob").Param, "\\Team\\Inner\\Second");
  EXPECT_TRUE(fs::is_regular_file(JobsPath("Team/Inner/Second.pvj")));
}

// ---- Editing ----------------------------------------------------------------------------

TEST_F(ProtocolTest, EditMarksTheJobAndFinishEditStoresAndRenamesIt) {
  WriteJobFile("Daily", TJob("Daily"));
  StartProtocolServer();
  auto a = LoggedIn();
  auto b = LoggedIn();

  // Lower case on purpose: the job is found anyway, and B is told with the path as A sent it.
  ASSERT_EQ(a->Send("Edit", "\\daily"), TNetStatus::Ok);
  ProtocolMessage toOther = Expect(*b, "JobChange");
  EXPECT_EQ(toOther.Param, "\\daily");  // the path as sent
  EXPECT_EQ(ReadJob(toOther)->Status, jsEditing);
  // The editor gets "Edit" and no "JobChange" of its own.
  std::vector<ProtocolMessage> before;
  ProtocolMessage edit = a->ReadUntil("Edit", &before).value_or(ProtocolMessage{});
  EXPECT_TRUE(before.empty());
  EXPECT_EQ(edit.Param, "\\daily");
  EXPECT_EQ(ReadJob(edit)->Status, jsEditing);

  // A job being edited cannot be edited again.
  ASSERT_EQ(b->Send("Edit", "\\Daily"), TNetStatus::Ok);
  EXPECT_EQ(Words(b->Barrier()), Strings{});

  // The finished document renames the job to "Weekly" and turns its schedule on; the parameter
  // still names the job by its old path.
  TJob edited("Weekly");
  edited.Schedule->Enabled = true;
  ASSERT_EQ(a->SendWithPayload("FinishEdit", "\\Daily", Xml(edited)), TNetStatus::Ok);
  for (ProtocolClient* client : {a.get(), b.get()}) {
    ProtocolMessage changed = Expect(*client, "JobChange");
    EXPECT_EQ(changed.Param, "\\Daily");
    std::unique_ptr<TJob> job = ReadJob(changed);
    EXPECT_EQ(job->Name, "Weekly");
    EXPECT_EQ(job->Status, jsNormal);
    EXPECT_TRUE(job->Schedule->Enabled);
  }
  // The rename reaches the disk: the old file is gone and the new one holds the new schedule, with
  // the status back to normal rather than editing.
  EXPECT_FALSE(fs::exists(JobsPath("Daily.pvj")));
  TJob onDisk;
  ASSERT_TRUE(TXmlHandler::LoadJobFromFile(onDisk, JobsPath("Weekly.pvj").string()));
  EXPECT_TRUE(onDisk.Schedule->Enabled);
  EXPECT_EQ(onDisk.Status, jsNormal);
}

TEST_F(ProtocolTest, AnyClientMayFinishOrCancelAnEditAndAnUnreadableEditStillEnds) {
  WriteJobFile("Daily", TJob("Daily"));
  StartProtocolServer();
  auto a = LoggedIn();
  auto b = LoggedIn();

  ASSERT_EQ(a->Send("Edit", "\\Daily"), TNetStatus::Ok);
  Expect(*a, "Edit");
  TJob edited("Daily");
  edited.Schedule->Enabled = true;
  // B never called Edit, yet its finish is taken: an edit is not tied to the client that began it.
  ASSERT_EQ(b->SendWithPayload("FinishEdit", "\\Daily", Xml(edited)), TNetStatus::Ok);
  EXPECT_TRUE(ReadJob(Expect(*a, "JobChange"))->Schedule->Enabled);

  // Not being edited any more: a second finish and a cancel do nothing.
  ASSERT_EQ(b->SendWithPayload("FinishEdit", "\\Daily", Xml(TJob("Other"))), TNetStatus::Ok);
  ASSERT_EQ(b->Send("CancelEdit", "\\Daily"), TNetStatus::Ok);
  // B holds the change of A's "Edit" and of its own finish, nothing more.
  EXPECT_EQ(Words(b->Barrier()), (Strings{"JobChange \\Daily", "JobChange \\Daily"}));

  ASSERT_EQ(a->Send("Edit", "\\Daily"), TNetStatus::Ok);
  Expect(*a, "Edit");
  // A cancel from any client also ends the edit and brings the status back to normal.
  ASSERT_EQ(b->Send("CancelEdit", "\\Daily"), TNetStatus::Ok);
  EXPECT_EQ(ReadJob(Expect(*a, "JobChange"))->Status, jsNormal);

  ASSERT_EQ(a->Send("Edit", "\\Daily"), TNetStatus::Ok);
  Expect(*a, "Edit");
  // An unreadable document still ends the edit; the job keeps what it had, including the schedule
  // B's earlier finish turned on.
  ASSERT_EQ(a->SendWithPayload("FinishEdit", "\\Daily", "this is not a document"), TNetStatus::Ok);
  std::unique_ptr<TJob> kept = ReadJob(Expect(*a, "JobChange"));
  EXPECT_EQ(kept->Status, jsNormal);
  EXPECT_EQ(kept->Name, "Daily");
  EXPECT_TRUE(kept->Schedule->Enabled);
}

TEST_F(ProtocolTest, ClientThatDisconnectsWhileEditingReleasesTheJob) {
  WriteJobFile("Daily", TJob("Daily"));
  StartProtocolServer();
  auto b = LoggedIn();
  {
    auto a = LoggedIn();
    ASSERT_EQ(a->Send("Edit", "\\Daily"), TNetStatus::Ok);
    Expect(*a, "Edit");
    EXPECT_EQ(ReadJob(Expect(*b, "JobChange"))->Status, jsEditing);
  }  // the editor's connection ends without "Quit"
  ProtocolMessage released = Expect(*b, "JobChange");
  EXPECT_EQ(released.Param, "\\Daily");
  EXPECT_EQ(ReadJob(released)->Status, jsNormal);

  // The same after "Quit"; then the job can be edited again.
  {
    auto a = LoggedIn();
    ASSERT_EQ(a->Send("Edit", "\\Daily"), TNetStatus::Ok);
    Expect(*a, "Edit");
    ASSERT_EQ(a->Send("Quit"), TNetStatus::Ok);
    EXPECT_TRUE(a->WaitForClose());
  }
  // The first JobChange is the editing mark of A's "Edit"; the second is the release when A quits.
  Expect(*b, "JobChange");
  EXPECT_EQ(ReadJob(Expect(*b, "JobChange"))->Status, jsNormal);
  // The job is free again, so B's own edit is granted.
  ASSERT_EQ(b->Send("Edit", "\\Daily"), TNetStatus::Ok);
  EXPECT_EQ(ReadJob(Expect(*b, "Edit"))->Status, jsEditing);
}

TEST_F(ProtocolTest, EditMarkOfAFinishedEditDoesNotOutliveTheJob) {
  // A edits, B finishes and deletes the job, then A goes: the server must
  // not touch the freed job (nor send anything about it).
  WriteJobFile("Daily", TJob("Daily"));
  StartProtocolServer();
  auto b = LoggedIn();
  {
    auto a = LoggedIn();
    ASSERT_EQ(a->Send("Edit", "\\Daily"), TNetStatus::Ok);
    Expect(*a, "Edit");
    // B finishes A's edit and deletes the job while A's connection still exists.
    ASSERT_EQ(b->SendWithPayload("FinishEdit", "\\Daily", Xml(TJob("Daily"))), TNetStatus::Ok);
    ASSERT_EQ(b->Send("Delete", "\\Daily"), TNetStatus::Ok);
    Expect(*a, "Delete");
    // What B was sent so far: the edit, its finish and the deletion.
    EXPECT_EQ(Words(b->Barrier()), (Strings{"JobChange \\Daily", "JobChange \\Daily", "Delete \\Daily"}));
  }
  // Waits until the server has dealt with A's disconnection (only B is left) before checking that
  // nothing about the deleted job was sent.
  ASSERT_TRUE(WaitUntil([&] { return Server().ClientCount() == 1; }));
  EXPECT_EQ(Words(b->Barrier()), Strings{});
}

// ---- Renaming and deleting ----------------------------------------------------------------

TEST_F(ProtocolTest, RenameNeedsExactlyTwoElementsAndAFreeValidName) {
  WriteJobFile("Daily", TJob("Daily"));
  WriteJobFile("Other", TJob("Other"));
  StartProtocolServer();
  // The cases run in order against one server, so the later ones see what the earlier ones did:
  // Daily becomes Nightly, then NIGHTLY.
  auto a = LoggedIn();
  auto b = LoggedIn();

  struct Case {
    const char* Param;
    const char* Broadcast;  // null: ignored
    const char* FileAfter;
  };
  // The empty element between the two bars is not counted and the name is trimmed, so "\\Daily||
  // Nightly " is broadcast as "\\Daily|Nightly".
  const Case cases[] = {
      {"\\Daily|A|B", nullptr, "Daily.pvj"},
      {"\\Daily", nullptr, "Daily.pvj"},
      {"\\Daily|other", nullptr, "Daily.pvj"},  // taken, whatever the case
      {"\\Daily|../Escaped", nullptr, "Daily.pvj"},
      {"\\Daily|..", nullptr, "Daily.pvj"},
      {"\\Daily|a\\b", nullptr, "Daily.pvj"},
      {"\\Nowhere|Name", nullptr, "Daily.pvj"},
      {"\\Daily||  Nightly ", "\\Daily|Nightly", "Nightly.pvj"},
      {"\\nightly|NIGHTLY", "\\nightly|NIGHTLY", "NIGHTLY.pvj"},  // only the case changes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Param);
    ASSERT_EQ(a->Send("Rename", c.Param), TNetStatus::Ok);
    // A's barrier ensures the rename has been handled, and with it any broadcast, before B's
    // barrier looks at what B got.
    ASSERT_TRUE(a->Barrier());
    Strings expected;
    if (c.Broadcast) expected.push_back(std::string("Rename ") + c.Broadcast);
    EXPECT_EQ(Words(b->Barrier()), expected);
    EXPECT_TRUE(fs::is_regular_file(JobsPath(c.FileAfter)));
  }
  // "../Escaped" did not land beside the jobs folder either.
  EXPECT_FALSE(fs::exists(Path("Escaped.pvj")));
  EXPECT_TRUE(fs::is_regular_file(JobsPath("Other.pvj")));
}

TEST_F(ProtocolTest, RenameOfAFolderMovesItsDirectory) {
  WriteJobFile("Team/Daily", TJob("Daily"));
  StartProtocolServer();
  auto a = LoggedIn();
  ASSERT_EQ(a->Send("Rename", "\\Team|Crew"), TNetStatus::Ok);
  EXPECT_EQ(Expect(*a, "Rename").Param, "\\Team|Crew");
  // The folder's directory moves with its job file in it; nothing is left under the old name.
  EXPECT_TRUE(fs::is_regular_file(JobsPath("Crew/Daily.pvj")));
  EXPECT_FALSE(fs::exists(JobsPath("Team")));
  // The root is the jobs folder: it keeps its name.
  ASSERT_EQ(a->Send("Rename", "\\|Elsewhere"), TNetStatus::Ok);
  EXPECT_EQ(Words(a->Barrier()), Strings{});
  EXPECT_TRUE(fs::is_directory(JobsFolder()));
}

TEST_F(ProtocolTest, DeleteRemovesJobsAndFoldersThatAreIdle) {
  WriteJobFile("Daily", TJob("Daily"));
  WriteJobFile("Team/Nightly", TJob("Nightly"));
  StartProtocolServer();
  auto a = LoggedIn();
  auto b = LoggedIn();

  // Found without regard to case; B is told with the path as sent.
  ASSERT_EQ(a->Send("Delete", "\\daily"), TNetStatus::Ok);
  EXPECT_EQ(Expect(*b, "Delete").Param, "\\daily");
  EXPECT_FALSE(fs::exists(JobsPath("Daily.pvj")));

  // A folder with a job being edited cannot go; nor can the root.
  ASSERT_EQ(a->Send("Edit", "\\Team\\Nightly"), TNetStatus::Ok);
  Expect(*a, "Edit");
  ASSERT_EQ(a->Send("Delete", "\\Team"), TNetStatus::Ok);
  ASSERT_EQ(a->Send("Delete", "\\"), TNetStatus::Ok);
  EXPECT_EQ(Words(a->Barrier()), Strings{});
  EXPECT_TRUE(fs::is_regular_file(JobsPath("Team/Nightly.pvj")));

  // Once the edit is cancelled nothing below Team is busy, so the folder and its directory go.
  ASSERT_EQ(a->Send("CancelEdit", "\\Team\\Nightly"), TNetStatus::Ok);
  ASSERT_EQ(a->Send("Delete", "\\Team"), TNetStatus::Ok);
  EXPECT_EQ(Expect(*b, "Delete").Param, "\\Team");
  EXPECT_FALSE(fs::exists(JobsPath("Team")));
  EXPECT_TRUE(fs::is_directory(JobsFolder()));
  // The root stays, now empty, and the jobs folder is still on disk.
  ASSERT_EQ(a->Send("List", "\\"), TNetStatus::Ok);
  TJobLocation root;
  ProtocolMessage tree = Expect(*a, "FolderChange");
  ASSERT_TRUE(tree.Payload && TXmlHandler::LoadObjectFromText(root, *tree.Payload));
  EXPECT_EQ(root.Items.Count(), 0);
}

// ---- Schedule commands ----------------------------------------------------------------------

TEST_F(ProtocolTest, ScheduleCommandsChangeAndSaveTheItemAndFollowTheirPredicates) {
  WriteJobFile("Team/Daily", DailyJob("Daily", false));
  StartProtocolServer();
  auto a = LoggedIn();
  auto b = LoggedIn();

  // Disabled: only Enable applies.
  for (const char* word : {"Disable", "Postpone", "BringForward"})
    ASSERT_EQ(a->Send(word, "\\Team\\Daily"), TNetStatus::Ok);
  ASSERT_TRUE(a->Barrier());
  EXPECT_EQ(Words(b->Barrier()), Strings{});

  ASSERT_EQ(a->Send("Enable", "\\team\\daily"), TNetStatus::Ok);
  ProtocolMessage enabled = Expect(*b, "JobChange");
  EXPECT_EQ(enabled.Param, "\\team\\daily");
  std::unique_ptr<TJob> job = ReadJob(enabled);
  EXPECT_TRUE(job->Schedule->Enabled);
  // Enabling also computes a next launch; zero would mean none was set.
  EXPECT_GT(job->Schedule->NextLaunch, 0);
  TJob onDisk;
  ASSERT_TRUE(TXmlHandler::LoadJobFromFile(onDisk, JobsPath("Team/Daily.pvj").string()));
  EXPECT_TRUE(onDisk.Schedule->Enabled);

  // On a folder the commands act on the jobs below it and answer "FolderChange".
  for (const char* word : {"Postpone", "BringForward", "Disable"}) {
    SCOPED_TRACE(word);
    ASSERT_EQ(a->Send(word, "\\Team"), TNetStatus::Ok);
    ProtocolMessage changed = Expect(*b, "FolderChange");
    EXPECT_EQ(changed.Param, "\\Team");
  }
  ASSERT_TRUE(TXmlHandler::LoadJobFromFile(onDisk, JobsPath("Team/Daily.pvj").string()));
  EXPECT_FALSE(onDisk.Schedule->Enabled);
  // No job below Team is enabled any more, so a second Disable finds nothing to change and sends
  // nothing.
  ASSERT_EQ(a->Send("Disable", "\\Team"), TNetStatus::Ok);
  ASSERT_TRUE(a->Barrier());
  EXPECT_EQ(Words(b->Barrier()), Strings{});
}

// ---- Runs ------------------------------------------------------------------------------------

TEST_F(ProtocolTest, RunPauseResumeAndStopAreBroadcastAsJobChanges) {
  WriteJobFile("Daily", TJob("Daily"));
  StartProtocolServer();
  auto a = LoggedIn();
  auto b = LoggedIn();

  // Lower-case path, upper-case word: both are matched without regard to case.
  ASSERT_EQ(a->Send("RUN", "\\daily"), TNetStatus::Ok);  // the word in any case
  ProtocolMessage started = Expect(*b, "JobChange");
  EXPECT_EQ(started.Param, "\\Daily");  // the job's own tree path
  EXPECT_EQ(ReadJob(started)->Status, jsRunning);
  EXPECT_EQ(ReadJob(started)->Statistics->StartType, stOnDemand);
  // The GateRun that ProtocolFixture made for this run; it starts held, so Held() being false
  // shows the server resumed it.
  std::shared_ptr<GateRun> run = LastRun();
  ASSERT_NE(run, nullptr);
  EXPECT_FALSE(run->Held());

  // Running: neither another run, a simulation, an edit nor a delete.
  for (const char* word : {"Run", "RunAlone", "Simulate", "Edit", "Delete", "AutoRun"})
    ASSERT_EQ(a->Send(word, "\\Daily"), TNetStatus::Ok);
  ASSERT_TRUE(a->Barrier());
  EXPECT_EQ(Words(b->Barrier()), Strings{});

  // A pause on the root reaches the running job below it and holds its run.
  ASSERT_EQ(a->Send("Pause", "\\"), TNetStatus::Ok);
  EXPECT_EQ(ReadJob(Expect(*b, "JobChange"))->Status, jsPaused);
  EXPECT_TRUE(run->Held());
  // Run on a paused job resumes it rather than starting a second run.
  ASSERT_EQ(a->Send("Run", "\\Daily"), TNetStatus::Ok);
  EXPECT_EQ(ReadJob(Expect(*b, "JobChange"))->Status, jsRunning);
  EXPECT_FALSE(run->Held());

  // Stop sends nothing now; the end of the run brings the job back.
  ASSERT_EQ(a->Send("Stop", "\\Daily"), TNetStatus::Ok);
  ProtocolMessage ended = Expect(*b, "JobChange");
  // GateRun::RequestStop ends the run on the spot through Finish, which marks it canceled; the
  // JobChange above comes from the end of the run.
  EXPECT_TRUE(run->StopRequested());
  EXPECT_EQ(ReadJob(ended)->Status, jsNormal);
  EXPECT_EQ(ReadJob(ended)->Statistics->StopReason, srCanceled);
}

TEST_F(ProtocolTest, SimulateAndAutoRunStartRunsOfTheirKind) {
  WriteJobFile("Scheduled", DailyJob("Scheduled", true));
  WriteJobFile("Plain", TJob("Plain"));
  StartProtocolServer();
  auto a = LoggedIn();

  // A simulation is still a run: it gets a GateRun, flagged to run alone.
  ASSERT_EQ(a->Send("SimulateAlone", "\\Plain"), TNetStatus::Ok);
  std::unique_ptr<TJob> simulated = ReadJob(Expect(*a, "JobChange"));
  EXPECT_EQ(simulated->Statistics->OperationMode, TExecStat::ModeSimulation);
  ASSERT_NE(LastRun(), nullptr);
  EXPECT_TRUE(LastRun()->RunAlone);
  // Ends the run from its own thread, as a real run would, and the job goes back to normal.
  LastRun()->Finish();
  EXPECT_EQ(ReadJob(Expect(*a, "JobChange"))->Status, jsNormal);

  // AutoRun only for a job with its schedule on.
  ASSERT_EQ(a->Send("AutoRun", "\\Plain"), TNetStatus::Ok);
  EXPECT_EQ(Words(a->Barrier()), Strings{});
  TDateTime before = 0;
  {
    std::lock_guard guard(Server().Lock());
    before = Server().FindJob("\\Scheduled")->Schedule->NextLaunch;
  }
  ASSERT_EQ(a->Send("AutoRun", "\\Scheduled"), TNetStatus::Ok);
  std::unique_ptr<TJob> auto_run = ReadJob(Expect(*a, "JobChange"));
  EXPECT_EQ(auto_run->Status, jsRunning);
  EXPECT_GT(auto_run->Schedule->NextLaunch, before);  // postponed
  ASSERT_NE(LastRun(), nullptr);
  // The run is ended and its last JobChange read before the test ends.
  LastRun()->Finish();
  Expect(*a, "JobChange");
}

TEST_F(ProtocolTest, GetLogIsRefusedWhileARunHoldsTheLogAndReturnsTheWholeFileAfter) {
  WriteJobFile("Daily", TJob("Daily"));
  // The job's log file is "<JobPath>/<JobName>.log": in the jobs folder.
  const std::string log = std::string("\xFF\xFE", 2) + std::string("L\0o\0g\0\r\0\n\0", 10);
  {
    std::ofstream out(JobsPath("Daily.log"), std::ios::binary);
    out << log;
  }
  StartProtocolServer();
  auto a = LoggedIn();

  ASSERT_EQ(a->Send("GetLog", "\\daily"), TNetStatus::Ok);
  ProtocolMessage reply = Expect(*a, "GetLog");
  // The reply's parameter is the path as sent, a bar, then the log file's own path.
  EXPECT_EQ(reply.Param, "\\daily|" + JobsPath("Daily.log").string());
  EXPECT_EQ(reply.Payload, log);

  ASSERT_EQ(a->Send("Run", "\\Daily"), TNetStatus::Ok);
  Expect(*a, "JobChange");
  // Neither a running nor a paused run lets the log be read: both requests go unanswered.
  ASSERT_EQ(a->Send("GetLog", "\\Daily"), TNetStatus::Ok);
  EXPECT_EQ(Words(a->Barrier()), Strings{});
  ASSERT_EQ(a->Send("Pause", "\\Daily"), TNetStatus::Ok);
  Expect(*a, "JobChange");
  ASSERT_EQ(a->Send("GetLog", "\\Daily"), TNetStatus::Ok);
  EXPECT_EQ(Words(a->Barrier()), Strings{});

  ASSERT_NE(LastRun(), nullptr);
  // Once the run has ended the whole file is returned again, unchanged.
  LastRun()->Finish();
  EXPECT_EQ(ReadJob(Expect(*a, "JobChange"))->Status, jsNormal);
  ASSERT_EQ(a->Send("GetLog", "\\Daily"), TNetStatus::Ok);
  EXPECT_EQ(Expect(*a, "GetLog").Payload, log);

  // No file, or a folder: no answer.
  fs::remove(JobsPath("Daily.log"));
  ASSERT_EQ(a->Send("GetLog", "\\Daily"), TNetStatus::Ok);
  ASSERT_EQ(a->Send("GetLog", "\\"), TNetStatus::Ok);
  EXPECT_EQ(Words(a->Barrier()), Strings{});
}

// ---- Options and the server ------------------------------------------------------------------------

TEST_F(ProtocolTest, OptionsTravelWithoutTheMailPasswordAndABlankPasswordKeepsTheStoredOne) {
  StartProtocolServer();
  auto a = LoggedIn();

  // Options with an authenticated mail login, so the password has something to guard.
  TServerOptions options;
  options.Performance().SimultaneousLimit = 3;
  options.MailReporting().Server = "smtp.example.org";
  options.MailReporting().Authenticate = true;
  options.MailReporting().UserName = "robot";
  options.MailReporting().Password = "mail secret";
  ASSERT_EQ(a->SendWithPayload("SetOptions", "", Xml(options)), TNetStatus::Ok);
  EXPECT_EQ(Words(a->Barrier()), Strings{});  // no answer
  // SetOptions draws no answer, yet the server now holds the mail password.
  EXPECT_EQ(Server().GetServerOptions()->MailReporting().Password, "mail secret");

  ASSERT_EQ(a->Send("GetOptions"), TNetStatus::Ok);
  ProtocolMessage got = Expect(*a, "GetOptions");
  EXPECT_EQ(got.Param, "");
  ASSERT_TRUE(got.Payload);
  // The stored mail password never appears in what GetOptions sends.
  EXPECT_EQ(got.Payload->find("mail secret"), std::string::npos);
  TServerOptions received;
  ASSERT_TRUE(TXmlHandler::LoadObjectFromText(received, *got.Payload));
  EXPECT_EQ(received.Performance().SimultaneousLimit, 3);
  EXPECT_EQ(received.MailReporting().Server, "smtp.example.org");
  EXPECT_EQ(received.MailReporting().UserName, "robot");
  EXPECT_EQ(received.MailReporting().Password, "");

  // What the client sends back (password blank) keeps the stored password.
  received.Performance().SimultaneousLimit = 1;
  ASSERT_EQ(a->SendWithPayload("SetOptions", "", Xml(received)), TNetStatus::Ok);
  ASSERT_TRUE(a->Barrier());
  std::unique_ptr<TServerOptions> stored = Server().GetServerOptions();
  EXPECT_EQ(stored->Performance().SimultaneousLimit, 1);
  EXPECT_EQ(stored->MailReporting().Password, "mail secret");
}

// "SetOptions" may bring a new remote access password as a hash; only a
// complete hash is taken, and "GetOptions" tells its salt, never the hash.
TEST_F(ProtocolTest, APasswordHashInSetOptionsChangesThePasswordForTheNextLogin) {
  std::mutex linesMutex;
  std::vector<std::string> lines;
  // The server's own setup here: the remote password "before" is set at start and its diagnostic
  // lines are gathered into the local list.
  StartServer(MakeProtocolHandler(), [&](TServerSetup& setup) {
    setup.Start.SetRemoteAccessPassword("before");
    setup.Diagnostic = [&](const std::string& line) {
      std::lock_guard guard(linesMutex);
      lines.push_back(line);
    };
  });
  auto a = LoggedIn();
  // A complete hash of "after"; the refused cases below are made from it or mimic its form.
  const std::string hash = HashPassword("after");
  struct Case {
    const char* Name;
    std::string Hash;
  };
  // A salt with its hash part cut off, a hash of another method and a plain password: none is a
  // complete hash.
  const Case refused[] = {
      {"SaltWithoutHash", hash.substr(0, hash.rfind('$'))},
      {"OtherMethod", "$6$saltsalt$" + std::string(86, 'a')},
      {"NotAHash", "after"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.Name);
    TServerOptions options;
    options.RemoteAccessPasswordHash = c.Hash;
    ASSERT_EQ(a->SendWithPayload("SetOptions", "", Xml(options)), TNetStatus::Ok);
    ASSERT_TRUE(a->Barrier());
    // After each refusal the old password still works and nothing was written to the stored start
    // options.
    EXPECT_TRUE(Server().VerifyRemoteAccessPassword("before"));
    TStartOption stored;
    stored.LoadFromRegistry();
    EXPECT_FALSE(stored.HasRemoteAccessPassword());
  }

  {
    std::lock_guard guard(linesMutex);
    // Exactly one diagnostic line per refused case, with this text, and no other line.
    EXPECT_EQ(lines, std::vector<std::string>(std::size(refused),
                                              "A new remote access password was refused: "
                                              "what came is not a complete password hash"));
  }

  TServerOptions options;
  options.RemoteAccessPasswordHash = hash;
  ASSERT_EQ(a->SendWithPayload("SetOptions", "", Xml(options)), TNetStatus::Ok);
  ASSERT_TRUE(a->Barrier());
  // The accepted hash applies at once, replaces the old password and is what the stored start
  // options now hold.
  EXPECT_TRUE(Server().VerifyRemoteAccessPassword("after"));
  EXPECT_FALSE(Server().VerifyRemoteAccessPassword("before"));
  TStartOption stored;
  stored.LoadFromRegistry();
  EXPECT_EQ(stored.RemoteAccessPasswordHash(), hash);

  ASSERT_EQ(a->Send("GetOptions"), TNetStatus::Ok);
  ProtocolMessage got = Expect(*a, "GetOptions");
  ASSERT_TRUE(got.Payload);
  // GetOptions tells the stored salt but leaves the hash blank.
  EXPECT_EQ(got.Payload->find(hash), std::string::npos) << *got.Payload;
  TServerOptions received;
  ASSERT_TRUE(TXmlHandler::LoadObjectFromText(received, *got.Payload));
  EXPECT_EQ(received.RemoteAccessPasswordSalt, stored.RemoteAccessPasswordSalt());
  EXPECT_EQ(received.RemoteAccessPasswordHash, "");
}

TEST_F(ProtocolTest, UnknownWordsAreAnsweredAndRestartServerIsIgnored) {
  StartProtocolServer();
  auto a = LoggedIn();
  // A word only matches whole: "Lists" is not "List", "Runner" not "Run".
  for (const char* line : {"Hello", "Lists \\", "Runner \\Daily", "GetLogs"}) {
    SCOPED_TRACE(line);
    ASSERT_EQ(a->Send(line), TNetStatus::Ok);
    ProtocolMessage answer;
    ASSERT_EQ(a->Read(answer), TNetStatus::Ok);
    EXPECT_EQ(answer.Word, "Unknown Command");
  }
  // Unlike an unknown word, RestartServer is known and is answered with nothing.
  ASSERT_EQ(a->Send("RestartServer"), TNetStatus::Ok);
  EXPECT_EQ(Words(a->Barrier()), Strings{});
}

TEST_F(ProtocolTest, StopServerPostsTheStopMessage) {
  // A server of its own whose main thread is this test, so the message
  // the command posts can be seen.
  TServerSetup setup;
  setup.Start.JobFolder = JobsFolder();
  setup.Start.ServerPort = 0;
  setup.ServeConnection = MakeProtocolHandler();
  setup.FirstCheckDelaySeconds = 3600;
  TServerMain server(std::move(setup));
  ASSERT_TRUE(server.Start());
  ProtocolClient client(server.Port());
  ASSERT_TRUE(client.Login());
  ASSERT_TRUE(client.Barrier());
  EXPECT_TRUE(server.Queue().Empty());

  // Lower case on purpose: the word is matched without regard to case.
  ASSERT_EQ(client.Send("stopserver"), TNetStatus::Ok);
  ASSERT_TRUE(client.Barrier());  // the command has been handled
  bool stopped = false;
  // Drains without waiting; HandleMessage returns false for the message that stops the server.
  while (std::optional<int> message = server.Queue().WaitFor(0)) {
    if (!server.HandleMessage(*message)) stopped = true;
  }
  EXPECT_TRUE(stopped);
  // Shutting the server down ends the client's connection.
  server.Shutdown();
  EXPECT_TRUE(client.WaitForClose());
}

}  // namespace
}  // namespace palvero::test
