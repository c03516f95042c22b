// Outcome of one file-system call of the platform layer. Failures carry the
// errno value and the system's text for it, so the engine can write its own
// error lines ("(Code: %d, Message: %s) %s") without the platform ever
// throwing across it.
#pragma once

#include <string>

namespace palvero {

struct FsResult {
  int Code = 0;         // errno value; 0 on success
  std::string Message;  // the system's text for Code; empty on success

  bool Ok() const { return Code == 0; }
  explicit operator bool() const { return Ok(); }

  static FsResult Success() { return {}; }
  static FsResult FromCode(int code);
  // The failure left in errno by the call that just failed.
  static FsResult FromErrno();
};

// The system's text for an errno value ("No such file or directory").
// It is trimmed as TrimErrorText says, so it fits inside one log line.
std::string SystemErrorText(int code);

// Drops trailing blanks, control characters and full stops, and turns
// every other control character into a blank.
std::string TrimErrorText(std::string text);

}  // namespace palvero
