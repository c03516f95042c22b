#include "platform/PasswordHash.h"

#include <crypt.h>

#include <cstring>
#include <memory>

namespace palvero {
namespace {

bool HasNul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

// crypt_rn with a private work area: the plain crypt() shares one static
// buffer and must not be called from two threads.
std::string CryptWith(std::string_view text, const std::string& setting) {
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  const std::string phrase(text);
  const char* result = crypt_rn(phrase.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
  // A failed call returns null or a "*" failure token, never a "$" string.
  if (result == nullptr || result[0] != '$') return {};
  return result;
}

}  // namespace

std::string HashPassword(std::string_view text) {
  if (HasNul(text)) return {};
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // Null random bytes: the library takes them from the kernel's generator.
  if (crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting) == nullptr) return {};
  return CryptWith(text, setting);
}

bool VerifyPassword(std::string_view text, std::string_view hash) {
  if (text.empty() || hash.empty() || HasNul(text) || !IsPasswordHash(hash)) return false;
  const std::string computed = CryptWith(text, std::string(hash));
  return !computed.empty() && ConstantTimeEqual(computed, hash);
}

bool IsPasswordHash(std::string_view stored) {
  if (stored.empty() || stored.front() != '$' || HasNul(stored)) return false;
  return crypt_checksalt(std::string(stored).c_str()) == CRYPT_SALT_OK;
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace palvero
