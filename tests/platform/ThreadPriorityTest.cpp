// Thread priorities read back from the kernel: each priority in a fresh thread
// (as every run gets its own), the idle policy and the way back from it, and
// an unprivileged process that may not raise its priority.
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <thread>

#include "platform/ThreadPriority.h"

namespace palvero {
namespace {

struct Observed {
  bool Result = false;
  int Nice = 99;
  int Policy = -1;
};

Observed ReadBack(bool result) {
  Observed seen;
  seen.Result = result;
  errno = 0;
  seen.Nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  seen.Policy = ::sched_getscheduler(0);
  return seen;
}

// Runs body in a new thread, so the test's own thread keeps its priority.
Observed InThread(const std::function<bool()>& body) {
  Observed seen;
  std::thread([&] { seen = ReadBack(body()); }).join();
  return seen;
}

bool Privileged() {
  return ::geteuid() == 0;
}

struct Case {
  ThreadPriority Priority;
  int Nice;
};

TEST(ThreadPriorityTest, EachPriorityGivesItsNiceValue) {
  for (Case c : {Case{ThreadPriority::Highest, -10}, Case{ThreadPriority::AboveNormal, -5},
                 Case{ThreadPriority::Normal, 0}, Case{ThreadPriority::BelowNormal, 5},
                 Case{ThreadPriority::Lowest, 10}}) {
    const Observed seen = InThread([&] { return SetCurrentThreadPriority(c.Priority); });
    EXPECT_EQ(seen.Policy, SCHED_OTHER) << c.Nice;
    if (c.Nice < 0 && !Privileged()) {
      EXPECT_FALSE(seen.Result);
      EXPECT_EQ(seen.Nice, 0);
    } else {
      EXPECT_TRUE(seen.Result) << c.Nice;
      EXPECT_EQ(seen.Nice, c.Nice);
    }
  }
}

TEST(ThreadPriorityTest, OnlyTheCallingThreadChanges) {
  const int before = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  const Observed seen = InThread([] { return SetCurrentThreadPriority(ThreadPriority::Lowest); });
  EXPECT_EQ(seen.Nice, 10);
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), before);
  EXPECT_EQ(::sched_getscheduler(0), SCHED_OTHER);
}

TEST(ThreadPriorityTest, IdleUsesTheIdlePolicy) {
  const Observed idle = InThread([] { return SetCurrentThreadPriority(ThreadPriority::Idle); });
  EXPECT_TRUE(idle.Result);
  EXPECT_EQ(idle.Policy, SCHED_IDLE);
  // The ordinal form, as the job's option value arrives.
  EXPECT_EQ(InThread([] { return SetCurrentThreadPriority(5); }).Policy, SCHED_IDLE);
}

TEST(ThreadPriorityTest, LeavingIdleRestoresTheNormalPolicy) {
  if (!Privileged()) GTEST_SKIP() << "leaving the idle policy needs privileges";
  const Observed seen = InThread([] {
    return SetCurrentThreadPriority(ThreadPriority::Idle) &&
           SetCurrentThreadPriority(ThreadPriority::BelowNormal);
  });
  EXPECT_TRUE(seen.Result);
  EXPECT_EQ(seen.Policy, SCHED_OTHER);
  EXPECT_EQ(seen.Nice, 5);
}

// A forked child that drops root and reports its findings as failed-check
// numbers in its exit code (0: everything as expected). It starts from the
// normal priority whatever niceness the suite was started with (a run under
// `nice` would otherwise leave it where no raise back to 0 is allowed).
int UnprivilegedChecks() {
  const id_t tid = static_cast<id_t>(::gettid());
  if (::setpriority(PRIO_PROCESS, tid, 0) != 0) return 92;
  if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) return 90;
  const rlimit none{0, 0};
  if (::setrlimit(RLIMIT_NICE, &none) != 0) return 91;
  if (SetCurrentThreadPriority(ThreadPriority::Highest)) return 1;
  if (::getpriority(PRIO_PROCESS, tid) != 0) return 2;
  if (SetCurrentThreadPriority(ThreadPriority::AboveNormal)) return 3;
  if (::getpriority(PRIO_PROCESS, tid) != 0) return 4;
  if (!SetCurrentThreadPriority(ThreadPriority::BelowNormal)) return 5;
  if (::getpriority(PRIO_PROCESS, tid) != 5) return 6;
  // Back up to normal is a raise too: refused, and the thread stays at 5.
  if (SetCurrentThreadPriority(ThreadPriority::Highest)) return 7;
  if (::getpriority(PRIO_PROCESS, tid) != 5) return 8;
  if (!SetCurrentThreadPriority(ThreadPriority::Idle)) return 9;
  if (::sched_getscheduler(0) != SCHED_IDLE) return 10;
  return 0;
}

TEST(ThreadPriorityTest, WithoutPrivilegesRaisingFailsQuietly) {
  if (!Privileged()) GTEST_SKIP() << "needs root to drop to another user";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) ::_exit(UnprivilegedChecks());
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed check number " << WEXITSTATUS(status);
}

}  // namespace
}  // namespace palvero
