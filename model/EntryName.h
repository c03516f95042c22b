// The name of a listed directory entry. A scan tree holds one or two per
// file, so the name costs four bytes in the entry and its bytes (plus a
// terminating zero) in 4 KiB slabs shared by every name of the process:
// no heap block, header or size rounding per name, and no 32-byte string
// object. A slab goes back to the heap when its last name is gone; a run
// frees its folders' names as it finishes them, so the slabs follow what the
// tree holds.
//
// A name is a value: copies have their own bytes. It holds no zero byte (a
// file name cannot), so text after one is cut off.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace palvero {

class TEntryName {
 public:
  TEntryName() = default;
  explicit TEntryName(std::string_view text);
  TEntryName(const TEntryName& other) : TEntryName(other.View()) {}
  TEntryName(TEntryName&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}
  TEntryName& operator=(const TEntryName& other);
  TEntryName& operator=(TEntryName&& other) noexcept;
  TEntryName& operator=(std::string_view text);
  ~TEntryName();

  std::string_view View() const { return c_str(); }
  const char* c_str() const;
  std::string Str() const { return std::string(View()); }
  size_t size() const { return View().size(); }
  bool empty() const { return handle_ == 0; }
  operator std::string_view() const { return View(); }
  operator std::string() const { return Str(); }

  friend bool operator==(const TEntryName& a, const TEntryName& b) { return a.View() == b.View(); }
  friend bool operator==(const TEntryName& a, std::string_view b) { return a.View() == b; }
  friend std::ostream& operator<<(std::ostream& out, const TEntryName& name) { return out << name.View(); }

 private:
  void Release() noexcept;

  uint32_t handle_ = 0;  // 0: the empty name
};

}  // namespace palvero
