#include "platform/FileAttributes.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace palvero {
namespace {

// Samba's binary layout: the NUL-terminated hex text, padding to an even
// offset, the version word, the union's level word, padding to a multiple
// of four, then the record of that version. Records of version 1 and the
// compatibility level 0xFFFF begin with the attributes; versions 2 to 5
// begin with a flags word and then hold the attributes.
constexpr uint16_t kCompatLevel = 0xFFFF;
// Versions 3 to 5 say in their flags word which fields are valid.
constexpr uint32_t kValidAttrib = 0x00000001;

struct BinaryLayout {
  size_t hexEnd = 0;  // offset of the NUL after the hex text
  uint16_t version = 0;
  size_t recordStart = 0;  // offset of the version's record
  size_t attribOffset = 0;
};

uint16_t ReadLe16(std::string_view data, size_t pos) {
  return static_cast<uint16_t>(static_cast<unsigned char>(data[pos]) |
                               static_cast<unsigned char>(data[pos + 1]) << 8);
}

uint32_t ReadLe32(std::string_view data, size_t pos) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(data[pos + static_cast<size_t>(i)]);
  return value;
}

void WriteLe16(std::string& data, size_t pos, uint16_t value) {
  data[pos] = static_cast<char>(value & 0xFF);
  data[pos + 1] = static_cast<char>(value >> 8);
}

void WriteLe32(std::string& data, size_t pos, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) data[pos + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

size_t Align(size_t offset, size_t unit) {
  return (offset + unit - 1) / unit * unit;
}

std::optional<BinaryLayout> FindBinaryLayout(std::string_view value) {
  BinaryLayout layout;
  layout.hexEnd = value.find('\0');
  if (layout.hexEnd == std::string_view::npos || layout.hexEnd + 1 >= value.size()) return std::nullopt;
  const size_t versionPos = Align(layout.hexEnd + 1, 2);
  if (versionPos + 4 > value.size()) return std::nullopt;
  layout.version = ReadLe16(value, versionPos);
  if (ReadLe16(value, versionPos + 2) != layout.version) return std::nullopt;
  layout.recordStart = Align(versionPos + 4, 4);
  if (layout.version == kCompatLevel || layout.version == 1)
    layout.attribOffset = layout.recordStart;
  else if (layout.version >= 2 && layout.version <= 5)
    layout.attribOffset = layout.recordStart + 4;
  else
    return std::nullopt;
  if (layout.attribOffset + 4 > value.size()) return std::nullopt;
  return layout;
}

bool HasValidFlags(uint16_t version) {
  return version >= 3 && version <= 5;
}

// "0x" and at least one hex digit, up to a NUL or the end; what follows the
// digits is ignored, as Samba's own reader does.
std::optional<uint32_t> ParseHexText(std::string_view value) {
  value = value.substr(0, value.find('\0'));
  if (value.size() < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return std::nullopt;
  uint64_t result = 0;
  size_t digits = 0;
  for (size_t i = 2; i < value.size(); ++i, ++digits) {
    const char c = value[i];
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) break;
    result = result << 4 | static_cast<uint64_t>(digit);
    if (result > 0xFFFFFFFFu) return std::nullopt;
  }
  if (digits == 0) return std::nullopt;
  return static_cast<uint32_t>(result);
}

std::string HexText(uint32_t attributes) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", attributes);
  return text;
}

// Reads a whole extended attribute through `get`, which has getxattr's
// contract; nullopt when it is missing or cannot be read.
template <class Getter>
std::optional<std::string> ReadXattr(Getter get) {
  std::string buffer(256, '\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const ssize_t size = get(buffer.data(), buffer.size());
    if (size >= 0) {
      buffer.resize(static_cast<size_t>(size));
      return buffer;
    }
    if (errno != ERANGE) return std::nullopt;
    const ssize_t needed = get(nullptr, 0);
    if (needed < 0) return std::nullopt;
    buffer.assign(static_cast<size_t>(needed) + 1, '\0');
  }
  return std::nullopt;
}

std::optional<uint32_t> ParseOptional(const std::optional<std::string>& value) {
  return value ? ParseDosAttrib(*value) : std::nullopt;
}

std::string_view BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Writes the value; a file without write permission (for which the kernel
// refuses user attributes to anyone but root) gets the owner's write
// permission for the moment of the write.
FsResult WriteDosAttrib(const std::string& path, const struct stat& st, const std::string& value) {
  if (lsetxattr(path.c_str(), kDosAttribName, value.data(), value.size(), 0) == 0) return FsResult::Success();
  if (errno != EACCES || (st.st_mode & S_IWUSR) != 0 || S_ISLNK(st.st_mode)) return FsResult::FromErrno();
  const mode_t mode = st.st_mode & 07777;
  if (chmod(path.c_str(), mode | S_IWUSR) != 0) return FsResult::FromCode(EACCES);
  FsResult result = lsetxattr(path.c_str(), kDosAttribName, value.data(), value.size(), 0) == 0
                        ? FsResult::Success()
                        : FsResult::FromErrno();
  if (chmod(path.c_str(), mode) != 0 && result) result = FsResult::FromErrno();
  return result;
}

}  // namespace

// ---- The stored form ------------------------------------------------------------

std::optional<uint32_t> ParseDosAttrib(std::string_view value) {
  if (const std::optional<BinaryLayout> layout = FindBinaryLayout(value)) {
    if (HasValidFlags(layout->version) && (ReadLe32(value, layout->recordStart) & kValidAttrib) == 0)
      return std::nullopt;
    return ReadLe32(value, layout->attribOffset);
  }
  return ParseHexText(value);
}

std::string FormatDosAttrib(uint32_t attributes) {
  return HexText(attributes) + '\0';
}

std::string UpdateDosAttrib(std::string_view current, uint32_t attributes) {
  const std::optional<BinaryLayout> layout = FindBinaryLayout(current);
  if (!layout) return FormatDosAttrib(attributes);
  // The hex text is rewritten when it holds a value (Samba leaves it empty
  // in newer versions); the offsets after it then follow its new length.
  std::string result(layout->hexEnd == 0 ? std::string() : HexText(attributes));
  result += '\0';
  result.resize(Align(result.size(), 2), '\0');
  const size_t versionPos = result.size();
  result.resize(versionPos + 4, '\0');
  WriteLe16(result, versionPos, layout->version);
  WriteLe16(result, versionPos + 2, layout->version);
  result.resize(Align(result.size(), 4), '\0');
  const size_t recordStart = result.size();
  result.append(current.substr(layout->recordStart));
  WriteLe32(result, recordStart + (layout->attribOffset - layout->recordStart), attributes);
  if (HasValidFlags(layout->version))
    WriteLe32(result, recordStart, ReadLe32(result, recordStart) | kValidAttrib);
  return result;
}

// ---- Reading --------------------------------------------------------------------

std::optional<uint32_t> ReadDosAttrib(const std::string& path) {
  return ParseOptional(ReadXattr(
      [&](char* data, size_t size) { return lgetxattr(path.c_str(), kDosAttribName, data, size); }));
}

std::optional<uint32_t> ReadDosAttribFd(int fd) {
  return ParseOptional(
      ReadXattr([&](char* data, size_t size) { return fgetxattr(fd, kDosAttribName, data, size); }));
}

std::optional<uint32_t> ReadDosAttribAt(int dirFd, std::string_view name) {
  // There is no getxattr relative to a directory descriptor; the
  // descriptor's /proc entry names the same directory without a race on
  // its path, and lgetxattr leaves the final component unfollowed.
  return ReadDosAttrib("/proc/self/fd/" + std::to_string(dirFd) + "/" + std::string(name));
}

uint32_t AttributesFromMode(std::string_view name, mode_t mode, std::optional<uint32_t> dosAttrib) {
  uint32_t attributes = 0;
  if (S_ISDIR(mode)) attributes |= kAttrDirectory;
  if (S_ISLNK(mode)) attributes |= kAttrSymlink;
  if (!S_ISLNK(mode) && (mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attributes |= kAttrHidden;
  if (dosAttrib) attributes |= *dosAttrib & kAttrStoredBits;
  constexpr uint32_t kNotNormal = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;
  if (S_ISREG(mode) && (attributes & kNotNormal) == 0) attributes |= kAttrNormal;
  return attributes;
}

uint32_t ComputeAttributes(std::string_view name, mode_t mode, const std::string& path) {
  return AttributesFromMode(name, mode, ReadDosAttrib(path));
}

uint32_t ComputeAttributesFd(std::string_view name, mode_t mode, int fd) {
  return AttributesFromMode(name, mode, ReadDosAttribFd(fd));
}

uint32_t ComputeAttributesAt(int dirFd, std::string_view name, mode_t mode) {
  return AttributesFromMode(name, mode, ReadDosAttribAt(dirFd, name));
}

FsResult GetFileAttributes(const std::string& path, uint32_t& attributes) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return FsResult::FromErrno();
  attributes = ComputeAttributes(BaseName(path), st.st_mode, path);
  return FsResult::Success();
}

// ---- Changing -------------------------------------------------------------------

FsResult SetReadOnly(const std::string& path, bool readOnly) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return FsResult::FromErrno();
  if (S_ISLNK(st.st_mode)) return FsResult::FromCode(EOPNOTSUPP);
  const mode_t mode = st.st_mode & 07777;
  const mode_t wanted = readOnly ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
  if (wanted != mode && chmod(path.c_str(), wanted) != 0) return FsResult::FromErrno();
  return FsResult::Success();
}

FsResult SetDosAttributes(const std::string& path, uint32_t mask, uint32_t values) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return FsResult::FromErrno();
  mask &= kAttrStoredBits;
  const std::optional<std::string> current =
      ReadXattr([&](char* data, size_t size) { return lgetxattr(path.c_str(), kDosAttribName, data, size); });
  const std::optional<uint32_t> stored = ParseOptional(current);
  // A new value starts like Samba's own: the directory bit on folders.
  uint32_t attributes = stored ? *stored : (S_ISDIR(st.st_mode) ? kAttrDirectory : 0);
  attributes = (attributes & ~mask) | (values & mask);
  return WriteDosAttrib(path, st, UpdateDosAttrib(current && stored ? *current : std::string(), attributes));
}

FsResult ApplyAttributes(const std::string& path, uint32_t attributes) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return FsResult::FromErrno();
  const uint32_t stored = ReadDosAttrib(path).value_or(0) & kAttrStoredBits;
  if (stored != (attributes & kAttrStoredBits)) {
    if (FsResult result = SetDosAttributes(path, kAttrStoredBits, attributes); !result) return result;
  }
  if (S_ISLNK(st.st_mode)) return FsResult::Success();
  return SetReadOnly(path, (attributes & kAttrReadOnly) != 0);
}

}  // namespace palvero
