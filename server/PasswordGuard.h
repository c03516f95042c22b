// TPasswordGuard: slows down the guessing of the remote access password. The
// attempts from one peer address take turns: each waits until the turn of
// the one before it is over, and a wrong one is answered only after a delay
// that doubles with every failure from that address (1 s, 2 s, 4 s, up to
// 60 s), however many connections the attempts come over. A right password
// clears the address's record.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace palvero {

class TPasswordGuard {
 public:
  using TClock = std::chrono::steady_clock;
  // The clock and the sleep; null: the real ones. Tests put in their own.
  struct THooks {
    std::function<TClock::time_point()> Now;
    std::function<void(TClock::duration)> Sleep;
  };

  explicit TPasswordGuard(THooks hooks = {});

  // Waits for the address's turn, then asks `verify`; a wrong password
  // waits out its delay before false is returned. A wait ends early (with
  // false) once `abandoned` says the connection has gone.
  bool Check(const std::string& address, const std::function<bool()>& verify,
             const std::function<bool()>& abandoned);

  // The delay after the n-th failure in a row (n >= 1).
  static TClock::duration DelayAfter(int failures);

 private:
  struct TPeer {
    int Failures = 0;
    TClock::time_point NotBefore{};
  };
  TClock::time_point Now() const;
  // Sleeps until `moment`; false when the connection went meanwhile.
  bool SleepUntil(TClock::time_point moment, const std::function<bool()>& abandoned) const;
  void ForgetOldPeers(TClock::time_point now);

  THooks hooks_;
  std::mutex mutex_;
  std::map<std::string, TPeer> peers_;
};

}  // namespace palvero
