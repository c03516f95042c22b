// The remote access password's guard against guessing; see PasswordGuard.h.
#include "server/PasswordGuard.h"

#include <algorithm>
#include <thread>

namespace palvero {
namespace {

constexpr auto kMaxDelay = std::chrono::seconds(60);
// Addresses kept before old ones (long past their turn) are forgotten.
constexpr std::size_t kRememberedPeers = 4096;
// How often a long wait looks whether its connection is still there.
constexpr auto kWaitStep = std::chrono::milliseconds(100);

}  // namespace

TPasswordGuard::TPasswordGuard(THooks hooks) : hooks_(std::move(hooks)) {}

TPasswordGuard::TClock::duration TPasswordGuard::DelayAfter(int failures) {
  const int doublings = std::clamp(failures - 1, 0, 6);
  return std::min<TClock::duration>(std::chrono::seconds(1) * (1 << doublings), kMaxDelay);
}

TPasswordGuard::TClock::time_point TPasswordGuard::Now() const {
  return hooks_.Now ? hooks_.Now() : TClock::now();
}

bool TPasswordGuard::SleepUntil(TClock::time_point moment, const std::function<bool()>& abandoned) const {
  for (;;) {
    if (abandoned && abandoned()) return false;
    const TClock::duration left = moment - Now();
    if (left <= TClock::duration::zero()) return true;
    const TClock::duration step = hooks_.Sleep ? left : std::min<TClock::duration>(left, kWaitStep);
    if (hooks_.Sleep) {
      hooks_.Sleep(step);
    } else {
      std::this_thread::sleep_for(step);
    }
  }
}

void TPasswordGuard::ForgetOldPeers(TClock::time_point now) {
  if (peers_.size() < kRememberedPeers) return;
  std::erase_if(peers_, [now](const auto& entry) { return entry.second.NotBefore + 10 * kMaxDelay < now; });
}

bool TPasswordGuard::Check(const std::string& address, const std::function<bool()>& verify,
                           const std::function<bool()>& abandoned) {
  TClock::time_point turn;
  TClock::time_point answer;
  {
    std::lock_guard lock(mutex_);
    const TClock::time_point now = Now();
    ForgetOldPeers(now);
    TPeer& peer = peers_[address];
    // Every attempt is counted as a failure until it proves right, so that
    // attempts made side by side wait for each other's delays.
    turn = std::max(now, peer.NotBefore);
    answer = turn + DelayAfter(++peer.Failures);
    peer.NotBefore = answer;
  }
  if (!SleepUntil(turn, abandoned)) return false;
  if (verify()) {
    std::lock_guard lock(mutex_);
    peers_.erase(address);
    return true;
  }
  SleepUntil(answer, abandoned);
  return false;
}

}  // namespace palvero
