// The key texts that stored passwords are scrambled with. Client and server
// must use the same ones, so the built-in texts are fixed; an administrator
// may replace them machine-wide through two values under
// "\SOFTWARE\Palvero\Server" of the machine root:
//   "RemoteAccessPasswordKey": for the server's "RemoteAccessPassword";
//   "PasswordKey": for the e-mail "Password" and the saved connection
//                  passwords ("Password" + i under "\SOFTWARE\Palvero\Connections").
// An empty or missing value falls back to the built-in text, because
// scrambling with an empty key is not defined.
#pragma once

#include <string>
#include <string_view>

namespace palvero {

inline constexpr std::string_view kRemoteAccessPasswordKeyValue = "RemoteAccessPasswordKey";
inline constexpr std::string_view kPasswordKeyValue = "PasswordKey";

inline constexpr std::string_view kBuiltInRemoteAccessPasswordKey = "Pv3-Rem0te^Adm1n#Key!";
inline constexpr std::string_view kBuiltInPasswordKey = "Pv3~Mail&Conn%Secret#7";
static_assert(kBuiltInRemoteAccessPasswordKey.size() == 21);
static_assert(kBuiltInPasswordKey.size() == 22);

// Key for "RemoteAccessPassword".
std::string RemoteAccessPasswordKey();
// Key for the e-mail password and the saved connection passwords.
std::string PasswordKey();

}  // namespace palvero
