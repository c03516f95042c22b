// The main thread's message queue with real threads, and stop signals sent to
// this very process arriving as StopServer.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <map>
#include <thread>
#include <vector>

#include "platform/EventQueue.h"

namespace palvero {
namespace {

TEST(EventQueueTest, KeepsEachPostersOrderAcrossThreads) {
  EventQueue queue;
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&queue, t] {
      for (int i = 0; i < kEach; ++i) queue.Post(t * 1000 + i);
    });
  std::map<int, int> next;  // poster -> the number it must post next
  for (int n = 0; n < kThreads * kEach; ++n) {
    const int message = queue.Wait();
    EXPECT_EQ(message % 1000, next[message / 1000]++) << message;
  }
  for (std::thread& poster : posters) poster.join();
  EXPECT_TRUE(queue.Empty());
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kEach);
}

TEST(EventQueueTest, WaitForReturnsNothingWhenNothingCame) {
  EventQueue queue;
  EXPECT_EQ(queue.WaitFor(0), std::nullopt);
  EXPECT_EQ(queue.WaitFor(20), std::nullopt);
  queue.Post(ServerMessage::ScheduleCheck);
  queue.Post(ServerMessage::StopServer);
  EXPECT_EQ(queue.WaitFor(0), ServerMessage::ScheduleCheck);
  EXPECT_EQ(queue.WaitFor(0), ServerMessage::StopServer);
  EXPECT_EQ(queue.WaitFor(0), std::nullopt);
}

TEST(EventQueueTest, BlockedWaiterWakesOnPost) {
  EventQueue queue;
  int got = 0;
  std::thread waiter([&] { got = queue.Wait(); });
  queue.Post(ServerMessage::ScheduleCheck);
  waiter.join();
  EXPECT_EQ(got, ServerMessage::ScheduleCheck);
}

void (*CurrentHandler(int signo))(int) {
  struct sigaction current {};
  ::sigaction(signo, nullptr, &current);
  return current.sa_handler;
}

TEST(StopSignalForwarderTest, TermAndIntBecomeStopServer) {
  const auto oldTerm = CurrentHandler(SIGTERM), oldInt = CurrentHandler(SIGINT);
  EventQueue queue;
  {
    StopSignalForwarder forwarder(queue);
    ASSERT_TRUE(forwarder.Active());
    for (int signo : {SIGTERM, SIGINT}) {
      ASSERT_EQ(::kill(::getpid(), signo), 0);
      EXPECT_EQ(queue.Wait(), ServerMessage::StopServer) << signo;
    }
    // One at a time: a second forwarder stays inactive and harmless, also
    // when it goes away.
    EventQueue other;
    {
      StopSignalForwarder second(other);
      EXPECT_FALSE(second.Active());
    }
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    EXPECT_EQ(queue.Wait(), ServerMessage::StopServer);
    EXPECT_TRUE(other.Empty());
  }
  // The first forwarder is gone and the earlier handlers are back.
  EXPECT_EQ(CurrentHandler(SIGTERM), oldTerm);
  EXPECT_EQ(CurrentHandler(SIGINT), oldInt);
  EXPECT_TRUE(queue.Empty());

  // A new forwarder works again after the old one is gone.
  StopSignalForwarder again(queue);
  ASSERT_TRUE(again.Active());
  ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
  EXPECT_EQ(queue.Wait(), ServerMessage::StopServer);
}

}  // namespace
}  // namespace palvero
