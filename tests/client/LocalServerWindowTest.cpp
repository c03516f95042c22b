// Start and Stop Local Server in the main window with the real palvero-svr,
// found in the install folder: started on request in start mode 2 and
// connected to, stopped through "StopServer" when connected.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <filesystem>

#include "client/ClientHarness.h"
#include "model/GlobalVar.h"
#include "net/Listener.h"
#include "platform/Settings.h"
#include "platform/SingleInstance.h"

namespace palvero::test {
namespace {

#ifdef PALVERO_SVR_PROGRAM
TEST_F(ClientTest, StartAndStopLocalServerFromTheFileMenu) {
  ASSERT_TRUE(RegWriteText(TRegRoot::Machine, kRegKeyPalvero, "InstallPath",
                           std::filesystem::path(PALVERO_SVR_PROGRAM).parent_path().string()));
  ASSERT_EQ(ServerProgramPath(), PALVERO_SVR_PROGRAM);
  TListener probe;
  ASSERT_EQ(probe.Open(0, false), TNetStatus::Ok);
  const std::uint16_t port = probe.Port();
  probe.Close();
  UseLocalPort(port);
  OpenWindow();
  // The window looks for itself from now on.
  Window().IsLocalServerRunning = nullptr;
  emit Window().Menu("File")->aboutToShow();
  ASSERT_TRUE(Window().Action("StartLocalServer")->isEnabled());
  EXPECT_FALSE(Window().Action("StopLocalServer")->isEnabled());

  Window().Action("StartLocalServer")->trigger();
  const pid_t pid = FindRunningServer(ServerKind::Standalone);
  ASSERT_NE(pid, 0);
  TConnectionEntry& local = *Context().Connections.FindLocal();
  ASSERT_TRUE(WaitGui([&] { return local.TreeReceived(); }));
  EXPECT_FALSE(Window().Action("StartLocalServer")->isEnabled());
  ASSERT_TRUE(Window().Action("StopLocalServer")->isEnabled());

  // Connected: the server is asked to stop itself.
  Window().Action("StopLocalServer")->trigger();
  ASSERT_TRUE(WaitGui([&] { return FindRunningServer(ServerKind::Standalone) == 0; }));
  ASSERT_TRUE(WaitGui([&] { return local.State() == TConnectionState::Disconnected; }));
  emit Window().Menu("File")->aboutToShow();
  EXPECT_TRUE(Window().Action("StartLocalServer")->isEnabled());
}
#endif

}  // namespace
}  // namespace palvero::test
