/*
 * Reads each scrambling key from the machine settings through one helper, with the built-in text
 * as default.
 */
#include "platform/SecretKeys.h"

#include "platform/Settings.h"

namespace palvero {
namespace {

std::string KeyOrBuiltIn(std::string_view valueName, std::string_view builtIn) {
  std::string key = RegReadText(TRegRoot::Machine, kRegKeyServer, valueName, builtIn);
  // An empty text read back also gives the built-in key.
  return key.empty() ? std::string(builtIn) : key;
}

}  // namespace

std::string RemoteAccessPasswordKey() {
  return KeyOrBuiltIn(kRemoteAccessPasswordKeyValue, kBuiltInRemoteAccessPasswordKey);
}

std::string PasswordKey() {
  return KeyOrBuiltIn(kPasswordKeyValue, kBuiltInPasswordKey);
}

}  // namespace palvero
