#include "platform/FsResult.h"

#include <cerrno>
#include <cstring>

namespace palvero {

FsResult FsResult::FromCode(int code) {
  if (code == 0) return {};
  return {code, SystemErrorText(code)};
}

FsResult FsResult::FromErrno() {
  // A failing call that left errno at 0 still failed; report it as an I/O error.
  return FromCode(errno != 0 ? errno : EIO);
}

std::string SystemErrorText(int code) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not live in buffer.
  const char* text = ::strerror_r(code, buffer, sizeof buffer);
  return TrimErrorText(text != nullptr ? std::string(text) : std::string("Error ") + std::to_string(code));
}

std::string TrimErrorText(std::string text) {
  auto isControl = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
  while (!text.empty() && (text.back() == ' ' || text.back() == '.' || isControl(text.back())))
    text.pop_back();
  for (char& c : text)
    if (isControl(c)) c = ' ';
  return text;
}

}  // namespace palvero
