// What a caught exception says, for the server's diagnostic output.
#pragma once

#include <exception>
#include <string>

namespace palvero {

// The text of the exception being handled: its what() when it is a
// std::exception, else a plain note. Call only inside a catch block.
inline std::string CurrentExceptionText() {
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "an unknown exception";
  }
}

}  // namespace palvero
