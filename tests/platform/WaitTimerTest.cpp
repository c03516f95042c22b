// The schedule timer against the real clock: firing not before the armed
// time, re-arming while another thread waits, disarming, cancelling from
// another thread, the wake-up clock, and a change of the system clock (only
// where the test may set the clock). No test bounds how late a wake-up comes.
#include <gtest/gtest.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include "platform/WaitTimer.h"

namespace palvero {
namespace {

timespec RealNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

timespec Plus(timespec t, long ms) {
  t.tv_sec += ms / 1000;
  t.tv_nsec += (ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  } else if (t.tv_nsec < 0) {
    t.tv_sec -= 1;
    t.tv_nsec += 1000000000L;
  }
  return t;
}

bool NotBefore(const timespec& a, const timespec& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

// Another process may set the clock while a test runs (this suite does, in
// its last test); a waiter then sees ClockChanged and simply waits again, as
// the server's timer thread does.
WaitOutcome WaitThroughClockChanges(WaitTimer& timer) {
  WaitOutcome outcome;
  while ((outcome = timer.Wait()) == WaitOutcome::ClockChanged) {
  }
  return outcome;
}

struct Woken {
  WaitOutcome Outcome;
  timespec At;
};

std::future<Woken> WaitInThread(WaitTimer& timer) {
  return std::async(std::launch::async, [&timer] {
    const WaitOutcome outcome = WaitThroughClockChanges(timer);
    return Woken{outcome, RealNow()};
  });
}

TEST(WaitTimerTest, FiresNotBeforeTheArmedTime) {
  WaitTimer timer;
  ASSERT_TRUE(timer.Valid());
  for (bool wake : {false, true}) {
    const timespec due = Plus(RealNow(), 200);
    ASSERT_TRUE(timer.Arm(due, wake));
    EXPECT_EQ(WaitThroughClockChanges(timer), WaitOutcome::Fired);
    EXPECT_TRUE(NotBefore(RealNow(), due)) << "wake " << wake;
    if (wake) RecordProperty("AlarmClock", timer.UsesAlarmClock() ? "yes" : "no");
  }
}

TEST(WaitTimerTest, ArmsFromSecondsSinceTheEpoch) {
  WaitTimer timer;
  const timespec now = RealNow();
  const double due = static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 + 0.25;
  ASSERT_TRUE(timer.ArmAtEpochSeconds(due));
  EXPECT_EQ(WaitThroughClockChanges(timer), WaitOutcome::Fired);
  const timespec after = RealNow();
  EXPECT_GE(static_cast<double>(after.tv_sec) + after.tv_nsec / 1e9, due - 1e-6);
}

TEST(WaitTimerTest, PastTimeFiresAtOnceAndOnlyOnce) {
  WaitTimer timer;
  ASSERT_TRUE(timer.Arm(Plus(RealNow(), -10000)));
  EXPECT_EQ(WaitThroughClockChanges(timer), WaitOutcome::Fired);
  // One shot: a second wait blocks until something new happens.
  auto next = WaitInThread(timer);
  EXPECT_EQ(next.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  timer.Cancel();
  EXPECT_EQ(next.get().Outcome, WaitOutcome::Canceled);
}

// The server re-arms from the main thread while the timer thread waits.
TEST(WaitTimerTest, ReArmingWhileWaitingTakesTheNewTime) {
  WaitTimer timer;
  ASSERT_TRUE(timer.Arm(Plus(RealNow(), 3600 * 1000)));
  auto woken = WaitInThread(timer);
  const timespec due = Plus(RealNow(), 150);
  ASSERT_TRUE(timer.Arm(due));
  const Woken result = woken.get();
  EXPECT_EQ(result.Outcome, WaitOutcome::Fired);
  EXPECT_TRUE(NotBefore(result.At, due));
}

// An expired arming that is disarmed or replaced must not fire any more,
// whichever clock it was on.
TEST(WaitTimerTest, DisarmAndReArmDropAnEarlierExpiry) {
  struct Case {
    bool FirstWake;
    bool Disarm;
    bool SecondWake;
  };
  for (Case c : {Case{false, true, false}, Case{true, true, true}, Case{true, false, false},
                 Case{false, false, true}}) {
    WaitTimer timer;
    ASSERT_TRUE(timer.Arm(Plus(RealNow(), -1000), c.FirstWake));
    if (c.Disarm) timer.Disarm();
    const timespec due = Plus(RealNow(), 150);
    ASSERT_TRUE(timer.Arm(due, c.SecondWake));
    EXPECT_EQ(WaitThroughClockChanges(timer), WaitOutcome::Fired);
    EXPECT_TRUE(NotBefore(RealNow(), due)) << c.FirstWake << c.Disarm << c.SecondWake;
  }
}

TEST(WaitTimerTest, DisarmedTimerWaitsForCancel) {
  WaitTimer timer;
  ASSERT_TRUE(timer.Arm(Plus(RealNow(), -1000)));
  timer.Disarm();
  auto woken = WaitInThread(timer);
  // Well past the old time; a timer that still fired would report Fired here.
  EXPECT_EQ(woken.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  timer.Cancel();
  EXPECT_EQ(woken.get().Outcome, WaitOutcome::Canceled);
}

TEST(WaitTimerTest, CancelFromAnotherThreadIsFinal) {
  WaitTimer timer;
  ASSERT_TRUE(timer.Arm(Plus(RealNow(), 3600 * 1000)));
  auto woken = WaitInThread(timer);
  std::thread([&timer] { timer.Cancel(); }).join();
  EXPECT_EQ(woken.get().Outcome, WaitOutcome::Canceled);
  // The timer thread's loop ends on Canceled even if it was armed again.
  ASSERT_TRUE(timer.Arm(Plus(RealNow(), -1000)));
  EXPECT_EQ(WaitThroughClockChanges(timer), WaitOutcome::Canceled);
}

// Setting the clock to its own current value is a clock change for the
// kernel (the step is a few microseconds) and harmless to everything else.
TEST(WaitTimerTest, SettingTheClockWakesTheWaiterAndKeepsTheArming) {
  for (bool wake : {false, true}) {
    WaitTimer timer;
    const timespec due = Plus(RealNow(), 300);
    ASSERT_TRUE(timer.Arm(due, wake));
    const timespec now = RealNow();
    if (::clock_settime(CLOCK_REALTIME, &now) != 0) GTEST_SKIP() << "may not set the clock: errno " << errno;
    EXPECT_EQ(timer.Wait(), WaitOutcome::ClockChanged) << "wake " << wake;
    EXPECT_EQ(WaitThroughClockChanges(timer), WaitOutcome::Fired);
    EXPECT_TRUE(NotBefore(RealNow(), due));
  }
}

}  // namespace
}  // namespace palvero
