// Scheduling priority of the calling thread, used by a run thread to apply the
// job's "Priority" performance option. Linux keeps a nice value per thread, so
// each run can have its own without touching the rest of the server.
#pragma once

namespace palvero {

// The job's priority values, in the order of their vocabulary table.
enum class ThreadPriority {
  Highest = 0,      // nice -10
  AboveNormal = 1,  // nice -5
  Normal = 2,       // nice 0
  BelowNormal = 3,  // nice 5
  Lowest = 4,       // nice 10
  Idle = 5,         // SCHED_IDLE: runs only when the processor has nothing else to do
};

// The nice value a priority maps to (Idle: 19, its fallback when SCHED_IDLE
// is refused). Ordinals outside the table count as Normal.
int NiceValueOf(ThreadPriority priority);

// Applies priority to the calling thread. Returns true when the thread now
// runs at it. Raising above normal needs privileges (CAP_SYS_NICE or a
// RLIMIT_NICE allowance); without them the thread goes back to normal (or
// stays where it is when even that is not permitted) and false is returned.
// Never throws.
bool SetCurrentThreadPriority(ThreadPriority priority);
inline bool SetCurrentThreadPriority(int ordinal) {
  return SetCurrentThreadPriority(static_cast<ThreadPriority>(ordinal));
}

}  // namespace palvero
