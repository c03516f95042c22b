// Stop signals read as input: which signal came, a wake-up from another
// thread, and the process left as it was found when the object goes, even
// with a signal still pending.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "platform/StopSignals.h"

namespace palvero {
namespace {

bool Blocked(int signal) {
  sigset_t mask;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, signal) == 1;
}

bool Pending(int signal) {
  sigset_t pending;
  ::sigpending(&pending);
  return sigismember(&pending, signal) == 1;
}

TEST(StopSignalsTest, EachSignalIsReadWithItsNumber) {
  TStopSignals signals({SIGINT, SIGTERM, SIGHUP});
  ASSERT_TRUE(signals.Active());
  EXPECT_TRUE(Blocked(SIGTERM));
  EXPECT_EQ(signals.Wait(0), 0) << "nothing has come yet";
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    ASSERT_EQ(::kill(::getpid(), signal), 0);
    EXPECT_EQ(signals.Wait(), signal);
  }
  // Sent to this thread alone, as raise does, it is read the same way.
  ASSERT_EQ(::raise(SIGINT), 0);
  EXPECT_EQ(signals.Wait(), SIGINT);
}

TEST(StopSignalsTest, WakeEndsAWaitOfAnotherThread) {
  TStopSignals signals;
  int got = -1;
  std::thread waiter([&] { got = signals.Wait(); });
  signals.Wake();
  waiter.join();
  EXPECT_EQ(got, 0);
  // A wake-up is used up by the wait it ended.
  EXPECT_EQ(signals.Wait(0), 0);
  ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
  EXPECT_EQ(signals.Wait(), SIGTERM);
}

TEST(StopSignalsTest, GoingAwayRestoresTheMaskAndDropsWhatIsPending) {
  ASSERT_FALSE(Blocked(SIGTERM));
  {
    TStopSignals signals;
    ASSERT_TRUE(signals.Active());
    // One at a time: a second one changes nothing and only wakes.
    TStopSignals second;
    EXPECT_FALSE(second.Active());
    second.Wake();
    EXPECT_EQ(second.Wait(), 0);
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    EXPECT_TRUE(Pending(SIGTERM));
  }
  // Were it still pending, unblocking it would have ended this process.
  EXPECT_FALSE(Pending(SIGTERM));
  EXPECT_FALSE(Blocked(SIGTERM));
  TStopSignals again;
  EXPECT_TRUE(again.Active());
}

}  // namespace
}  // namespace palvero
