#include "platform/ThreadPriority.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace palvero {
namespace {

// PRIO_PROCESS with a thread id addresses that one thread on Linux.
bool SetNice(pid_t tid, int nice) {
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0;
}

bool SetPolicy(pid_t tid, int policy) {
  sched_param param{};
  param.sched_priority = 0;
  return ::sched_setscheduler(tid, policy, &param) == 0;
}

}  // namespace

int NiceValueOf(ThreadPriority priority) {
  switch (priority) {
    case ThreadPriority::Highest:
      return -10;
    case ThreadPriority::AboveNormal:
      return -5;
    case ThreadPriority::Normal:
      return 0;
    case ThreadPriority::BelowNormal:
      return 5;
    case ThreadPriority::Lowest:
      return 10;
    case ThreadPriority::Idle:
      return 19;
  }
  return 0;
}

bool SetCurrentThreadPriority(ThreadPriority priority) {
  const pid_t tid = ::gettid();
  const int nice = NiceValueOf(priority);
  if (priority == ThreadPriority::Idle) {
    // The nice value is set too, so the thread is still as low as it can get
    // should the idle policy be refused.
    const bool niced = SetNice(tid, nice);
    return SetPolicy(tid, SCHED_IDLE) && niced;
  }
  // Leave an idle policy first: a thread created by an idle thread inherits it.
  if (::sched_getscheduler(tid) != SCHED_OTHER && !SetPolicy(tid, SCHED_OTHER)) return false;
  if (SetNice(tid, nice)) return true;
  // Not allowed to go this high: settle for normal, or as close as permitted.
  if (nice < 0) SetNice(tid, 0);
  return false;
}

}  // namespace palvero
