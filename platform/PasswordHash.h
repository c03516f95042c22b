// Salted one-way hashes of passwords that are only ever verified, never
// read back (the server's remote access password): the C library's crypt
// with the yescrypt method, so a settings file that leaks does not give the
// password away.
#pragma once

#include <string>
#include <string_view>

namespace palvero {

// A new hash of `text` with a fresh random salt ("$y$..."), so hashing the
// same text twice gives two different hashes. Empty when `text` holds a NUL
// (crypt would silently cut it there) or when hashing fails.
std::string HashPassword(std::string_view text);

// True when `text` hashes to `hash` under the hash's own method and salt.
// An empty hash or an empty text never matches. The final comparison takes
// the same time wherever the two hashes differ.
bool VerifyPassword(std::string_view text, std::string_view hash);

// True when `stored` is a hash in crypt's "$method$..." form of a method the
// library accepts; anything else is an older stored form of the password.
bool IsPasswordHash(std::string_view stored);

// Compares two texts without an early exit on the first difference; only
// the lengths (which are public for hashes) decide early.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace palvero
