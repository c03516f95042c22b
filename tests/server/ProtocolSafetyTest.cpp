// The protocol against hostile or broken input: bytes that are not a
// compressed stream, over-long lines, huge payload lengths, unreadable and
// malicious documents, names that would leave the jobs folder, forged run
// states and log paths that are not files. The server answers as it should
// or closes that one connection, and goes on serving the others.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "ProtocolFixture.h"
#include "model/JobOption.h"
#include "model/JobOptions.h"
#include "model/Option.h"

namespace palvero::test {
namespace {

namespace fs = std::filesystem;

class ProtocolSafetyTest : public ProtocolFixture {
 protected:
  // A second, well-behaved client still gets its answers.
  void ExpectServerStillServes() {
    auto client = LoggedIn();
    ASSERT_EQ(client->Send("List", "\\"), TNetStatus::Ok);
    std::optional<ProtocolMessage> tree = client->ReadUntil("FolderChange");
    EXPECT_TRUE(tree.has_value());
  }

  // Job files, and anything named like the escape attempts, in the
  // sandbox outside the jobs folder and in /tmp.
  std::vector<std::string> OutsideJobsFolder() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(Root())) {
      const fs::path relative = fs::relative(entry.path(), Root());
      if (*relative.begin() == "Jobs") continue;
      if (entry.path().extension() == ".pvj" ||
          entry.path().filename().string().find("Escaped") != std::string::npos)
        found.push_back(relative.string());
    }
    if (fs::exists("/tmp/Escaped.pvj")) found.push_back("/tmp/Escaped.pvj");
    return found;
  }

  std::vector<std::string> JobsFolderEntries() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(JobsFolder()))
      found.push_back(fs::relative(entry.path(), JobsFolder()).string());
    std::sort(found.begin(), found.end());
    return found;
  }
};

std::vector<std::string> Words(const std::optional<std::vector<ProtocolMessage>>& messages) {
  std::vector<std::string> words;
  EXPECT_TRUE(messages.has_value()) << "connection ended";
  if (messages)
    for (const ProtocolMessage& m : *messages)
      words.push_back(m.Word + (m.Param.empty() ? "" : " " + m.Param));
  return words;
}

using Strings = std::vector<std::string>;

// ---- The byte stream --------------------------------------------------------------------------

TEST_F(ProtocolSafetyTest, BytesThatAreNotACompressedStreamCloseThatConnection) {
  StartProtocolServer();
  const std::string garbage[] = {
      std::string("List \\\r\n"),                          // plain text, no compression
      std::string("\x78\x9c\xff\xff\xff\xff\x00\x01", 8),  // a zlib header, then junk
      std::string(4096, '\0'),
  };
  for (const std::string& bytes : garbage) {
    ProtocolClient client(Port());
    ASSERT_TRUE(client.Login());
    ASSERT_TRUE(client.SendRaw(bytes));
    std::vector<ProtocolMessage> before;
    EXPECT_TRUE(client.WaitForClose(&before));
    EXPECT_TRUE(before.empty());
    ExpectServerStillServes();
  }
}

TEST_F(ProtocolSafetyTest, LineAboveTheLimitClosesTheConnectionAndOneAtTheLimitIsServed) {
  StartProtocolServer();
  TNetLimits large;
  large.MaxLine = 8u << 20;

  {
    ProtocolClient client(Port(), large);
    ASSERT_TRUE(client.Login());
    ASSERT_EQ(client.Send(std::string(16384, 'x')), TNetStatus::Ok);
    ProtocolMessage answer;
    ASSERT_EQ(client.Read(answer), TNetStatus::Ok);
    EXPECT_EQ(answer.Word, "Unknown Command");
  }
  for (std::size_t length : {std::size_t{16385}, std::size_t{8u << 20}}) {
    SCOPED_TRACE(length);
    ProtocolClient client(Port(), large);
    ASSERT_TRUE(client.Login());
    // A line that is mostly parameter, of a command that exists.
    ASSERT_EQ(client.Send("List", std::string(length - 5, '\\')), TNetStatus::Ok);
    std::vector<ProtocolMessage> before;
    EXPECT_TRUE(client.WaitForClose(&before));
    EXPECT_TRUE(before.empty());
  }
  // Before authentication too.
  {
    ProtocolClient outsider(Port(), large);
    ASSERT_EQ(outsider.ReadGreeting().size(), 3u);
    ASSERT_EQ(outsider.Send("Password", std::string(20000, 'p')), TNetStatus::Ok);
    EXPECT_TRUE(outsider.WaitForClose());
  }
  ExpectServerStillServes();
}

TEST_F(ProtocolSafetyTest, PayloadLengthAboveTheLimitClosesTheConnectionUnread) {
  StartProtocolServer();
  // The four length bytes go out as the "word" of a line of their own: the
  // server reads them as the payload length right after the command line
  // (the CR LF behind them would be the payload's first bytes).
  const std::string lengths[] = {
      std::string("\xff\xff\xff\xff", 4), std::string("\x04\x00\x00\x01", 4),  // 64 MiB and one byte
  };
  for (const char* word : {"AddJob", "AddFolder", "FinishEdit", "SetOptions"}) {
    for (const std::string& length : lengths) {
      SCOPED_TRACE(word);
      ProtocolClient client(Port());
      ASSERT_TRUE(client.Login());
      ASSERT_EQ(client.Send(word, "\\Job"), TNetStatus::Ok);
      ASSERT_EQ(client.Send(length), TNetStatus::Ok);
      EXPECT_TRUE(client.WaitForClose());
    }
  }
  // A payload cut short by the end of the connection adds nothing either.
  {
    ProtocolClient client(Port());
    ASSERT_TRUE(client.Login());
    ASSERT_EQ(client.Send("AddJob", "\\Partial"), TNetStatus::Ok);
    ASSERT_EQ(client.Send(std::string("\x00\x00\x10\x00", 4)), TNetStatus::Ok);  // 4096 announced
    ASSERT_EQ(client.Send("<?xml version=\"1.0\"?><Palvero Version=\"3.0\"><Job Name=\"Partial\"/>"),
              TNetStatus::Ok);
  }
  ExpectServerStillServes();
  EXPECT_EQ(JobsFolderEntries(), Strings{});
}

// ---- Documents -----------------------------------------------------------------------------------

TEST_F(ProtocolSafetyTest, UnreadablePayloadsAddNothingAndStoreNoOptions) {
  StartProtocolServer();
  auto a = LoggedIn();
  auto b = LoggedIn();
  const std::string payloads[] = {
      "",
      "not a document",
      "<Palvero Version=\"3.0\"><Job Name=\"Cut\"",
      "<Palvero Version=\"3.0\"/>",
      "<Other><Job Name=\"X\"/><Location Name=\"Y\"/><Options/></Other>",
      "<Palvero Version=\"3.0\"><Statistics/></Palvero>",
  };
  const std::string optionsBefore = Xml(*Server().GetServerOptions());
  for (const std::string& payload : payloads) {
    SCOPED_TRACE(payload);
    ASSERT_EQ(a->SendWithPayload("AddJob", "\\X", payload), TNetStatus::Ok);
    ASSERT_EQ(a->SendWithPayload("AddFolder", "\\Y", payload), TNetStatus::Ok);
    ASSERT_EQ(a->SendWithPayload("SetOptions", "", payload), TNetStatus::Ok);
    EXPECT_EQ(Words(a->Barrier()), Strings{});
  }
  // The wrong kind of object is no better: a folder as a job, a job as a folder.
  ASSERT_EQ(a->SendWithPayload("AddJob", "\\X", Xml(TJobLocation("Folder"))), TNetStatus::Ok);
  ASSERT_EQ(a->SendWithPayload("AddFolder", "\\Y", JobXml("Job")), TNetStatus::Ok);
  ASSERT_EQ(a->SendWithPayload("SetOptions", "", JobXml("Job")), TNetStatus::Ok);
  EXPECT_EQ(Words(a->Barrier()), Strings{});
  EXPECT_EQ(Words(b->Barrier()), Strings{});
  EXPECT_EQ(JobsFolderEntries(), Strings{});
  EXPECT_EQ(Xml(*Server().GetServerOptions()), optionsBefore);
}

TEST_F(ProtocolSafetyTest, DocumentTypeDefinitionsAndEntitiesAreNotExpanded) {
  const fs::path secret = WriteFile("secret.txt", "TOP-SECRET-CONTENT");
  StartProtocolServer();
  auto a = LoggedIn();
  const std::string external =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE Palvero [<!ENTITY x SYSTEM \"file://" + secret.string() +
      "\">]>\n<Palvero Version=\"3.0\"><Options><EMailReporting Server=\"&x;\"/></Options></Palvero>";
  std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE Palvero [<!ENTITY l0 \"lol\">";
  for (int i = 1; i < 10; ++i)
    laughs += "<!ENTITY l" + std::to_string(i) + " \"&l" + std::to_string(i - 1) + ";&l" +
              std::to_string(i - 1) + ";&l" + std::to_string(i - 1) + ";&l" + std::to_string(i - 1) + ";\">";
  laughs +=
      "]>\n<Palvero Version=\"3.0\"><Job Name=\"Laughs\"><FolderPairs><FolderPair Source=\"&l9;\"/>"
      "</FolderPairs></Job></Palvero>";

  ASSERT_EQ(a->SendWithPayload("SetOptions", "", external), TNetStatus::Ok);
  ASSERT_EQ(a->SendWithPayload("AddJob", "\\Laughs", laughs), TNetStatus::Ok);
  std::optional<std::vector<ProtocolMessage>> seen = a->Barrier();
  ASSERT_TRUE(seen);
  EXPECT_EQ(Server().GetServerOptions()->MailReporting().Server.find("TOP-SECRET"), std::string::npos);
  for (const ProtocolMessage& m : *seen) {
    ASSERT_TRUE(m.Payload);
    EXPECT_EQ(m.Payload->find("lollol"), std::string::npos);
    EXPECT_LT(m.Payload->size(), 100000u);
  }
}

// ---- Names ----------------------------------------------------------------------------------------------

TEST_F(ProtocolSafetyTest, NamesThatWouldLeaveTheJobsFolderAreRefused) {
  WriteJobFile("Daily", TJob("Daily"));
  StartProtocolServer();
  auto a = LoggedIn();
  auto b = LoggedIn();
  const std::string names[] = {
      "", ".", "..", "../Escaped", "..\\Escaped", "/tmp/Escaped", "a/b", std::string("Bell\x07", 5)};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_EQ(a->SendWithPayload("AddJob", "\\X", JobXml(name)), TNetStatus::Ok);
    ASSERT_EQ(a->SendWithPayload("AddFolder", "\\X", Xml(TJobLocation(name))), TNetStatus::Ok);
    ASSERT_TRUE(a->Barrier());
    EXPECT_EQ(Words(b->Barrier()), Strings{});
  }
  // Paths that climb find no folder.
  ASSERT_EQ(a->SendWithPayload("AddJob", "\\..\\..\\X", JobXml("Climb")), TNetStatus::Ok);
  ASSERT_EQ(a->SendWithPayload("AddJob", "..\\X", JobXml("Climb2")), TNetStatus::Ok);
  ASSERT_TRUE(a->Barrier());
  EXPECT_EQ(Words(b->Barrier()), Strings{});

  // A folder whose subtree holds a bad name keeps only its good items.
  TJobLocation team("Team");
  team.AddChild(std::make_unique<TJob>("Good"));
  std::string document = Xml(team);
  const std::string good = "Name=\"Good\"";
  document.insert(document.find(good) + good.size(), "/><Job Name=\"../../Escaped\"");
  ASSERT_EQ(a->SendWithPayload("AddFolder", "\\Team", document), TNetStatus::Ok);
  ProtocolMessage added = b->ReadUntil("AddFolder").value_or(ProtocolMessage{});
  EXPECT_EQ(added.Param, "\\Team");

  // An edit that brings a bad name ends with the old name.
  ASSERT_EQ(a->Send("Edit", "\\Daily"), TNetStatus::Ok);
  ASSERT_TRUE(a->ReadUntil("Edit"));
  ASSERT_EQ(a->SendWithPayload("FinishEdit", "\\Daily", JobXml("../Escaped")), TNetStatus::Ok);
  std::unique_ptr<TJob> finished = ReadJob(a->ReadUntil("JobChange").value_or(ProtocolMessage{}));
  EXPECT_EQ(finished->Name, "Daily");
  EXPECT_EQ(finished->Status, jsNormal);

  EXPECT_EQ(OutsideJobsFolder(), Strings{});
  EXPECT_EQ(JobsFolderEntries(), (Strings{"Daily.pvj", "Team", "Team/Good.pvj"}));
}

TEST_F(ProtocolSafetyTest, RunStateSentByAClientIsNotTaken) {
  StartProtocolServer();
  auto a = LoggedIn();
  // A job that claims to be running, with no run behind it.
  TJob forged("Forged");
  forged.Status = jsRunning;
  TJobLocation folder("Folder");
  auto* inner = static_cast<TJob*>(folder.AddChild(std::make_unique<TJob>("Inner")));
  inner->Status = jsPaused;
  ASSERT_EQ(a->SendWithPayload("AddJob", "\\Forged", Xml(forged)), TNetStatus::Ok);
  EXPECT_EQ(ReadJob(a->ReadUntil("AddJob").value_or(ProtocolMessage{}))->Status, jsNormal);
  ASSERT_EQ(a->SendWithPayload("AddFolder", "\\Folder", Xml(folder)), TNetStatus::Ok);
  ASSERT_TRUE(a->ReadUntil("AddFolder"));

  // So it can be run, and deleted once the run is over.
  ASSERT_EQ(a->Send("Run", "\\Forged"), TNetStatus::Ok);
  EXPECT_EQ(ReadJob(a->ReadUntil("JobChange").value_or(ProtocolMessage{}))->Status, jsRunning);
  ASSERT_NE(LastRun(), nullptr);
  LastRun()->Finish();
  EXPECT_EQ(ReadJob(a->ReadUntil("JobChange").value_or(ProtocolMessage{}))->Status, jsNormal);
  ASSERT_EQ(a->Send("Delete", "\\Folder"), TNetStatus::Ok);
  EXPECT_TRUE(a->ReadUntil("Delete"));

  // An edit's document cannot set the status either.
  ASSERT_EQ(a->Send("Edit", "\\Forged"), TNetStatus::Ok);
  ASSERT_TRUE(a->ReadUntil("Edit"));
  ASSERT_EQ(a->SendWithPayload("FinishEdit", "\\Forged", Xml(forged)), TNetStatus::Ok);
  EXPECT_EQ(ReadJob(a->ReadUntil("JobChange").value_or(ProtocolMessage{}))->Status, jsNormal);
}

TEST_F(ProtocolSafetyTest, LogPathThatIsNotARegularFileGetsNoAnswerAndDoesNotBlock) {
  const fs::path fifo = Path("log.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(Path("folder.log"));
  for (const fs::path& log : {fifo, Path("folder.log")}) {
    TJob job(log.filename().string());
    job.Options->GetGroup<TLogOption>().SetFile(log.string());
    WriteJobFile(job.Name, job);
  }
  StartProtocolServer();
  auto a = LoggedIn();
  ASSERT_EQ(a->Send("GetLog", "\\log.fifo"), TNetStatus::Ok);
  ASSERT_EQ(a->Send("GetLog", "\\folder.log"), TNetStatus::Ok);
  EXPECT_EQ(Words(a->Barrier()), Strings{});
}

TEST_F(ProtocolSafetyTest, CommandsWithMissingParametersDoNothing) {
  WriteJobFile("Daily", TJob("Daily"));
  StartProtocolServer();
  auto a = LoggedIn();
  for (const char* word : {"List", "Edit", "FinishEdit", "CancelEdit", "Rename", "Delete", "Enable",
                           "Disable", "Postpone", "BringForward", "Run", "RunAlone", "Simulate",
                           "SimulateAlone", "AutoRun", "Pause", "Stop", "GetLog"}) {
    SCOPED_TRACE(word);
    if (std::string_view(word) == "FinishEdit") {
      ASSERT_EQ(a->SendWithPayload(word, "", JobXml("Daily")), TNetStatus::Ok);
    } else {
      ASSERT_EQ(a->Send(word, " | "), TNetStatus::Ok);
    }
    EXPECT_EQ(Words(a->Barrier()), Strings{});
  }
  EXPECT_EQ(JobsFolderEntries(), Strings{"Daily.pvj"});
}

}  // namespace
}  // namespace palvero::test
