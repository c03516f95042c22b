// Failures the server gets over without a client asking still leave a line
// in its diagnostic output, so that whoever reads the journal learns why a
// job did not run or a client was let go.

#include "ProtocolFixture.h"

namespace palvero::test {
namespace {

class ServerDiagnosticsTest : public ProtocolFixture {};

// The run cannot be made (as when no thread is left): the job stays as it
// was, the clients hear so, and the reason is in the diagnostic output.
TEST_F(ServerDiagnosticsTest, ARunThatCannotBeStartedIsReportedWithItsReason) {
  WriteJobFile("Plain", TJob("Plain"));
  StartProtocolServer({}, [this](TServerSetup& setup) {
    CollectDiagnostics(setup);
    setup.CreateRun = [](TJob&, const TSyncThreadSettings&, TSyncThread::Callback,
                         TSyncThread::Callback) -> std::shared_ptr<TSyncThread> {
      throw std::runtime_error("no thread left for it");
    };
  });
  auto client = LoggedIn();
  ASSERT_EQ(client->Send("Run", "\\Plain"), TNetStatus::Ok);
  ASSERT_TRUE(client->Barrier());
  const std::vector<std::string> lines = LinesWith("\\Plain");
  ASSERT_EQ(lines.size(), 1u) << AllLines();
  EXPECT_NE(lines[0].find("could not be started"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("no thread left for it"), std::string::npos) << lines[0];
  std::lock_guard guard(Server().Lock());
  const TJob* job = Server().FindJob("\\Plain");
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->Status, jsNormal);
}

}  // namespace
}  // namespace palvero::test
