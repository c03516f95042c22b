// The classic file attributes (read-only, hidden, system, archive, directory,
// normal) mapped onto Linux. Read-only is a missing write permission of the
// owner, hidden is a name that begins with a dot, and system and archive come
// from the "user.DOSATTRIB" extended attribute in which Samba keeps a file's
// DOS attributes; a file without it has neither. Nothing here follows a
// symbolic link at the final path component.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/FsResult.h"

namespace palvero {

// Attribute bits, with the values the job model uses.
inline constexpr uint32_t kAttrReadOnly = 0x0001;
inline constexpr uint32_t kAttrHidden = 0x0002;
inline constexpr uint32_t kAttrSystem = 0x0004;
inline constexpr uint32_t kAttrDirectory = 0x0010;
inline constexpr uint32_t kAttrArchive = 0x0020;
inline constexpr uint32_t kAttrNormal = 0x0080;
inline constexpr uint32_t kAttrSymlink = 0x0400;
// The bits kept in the extended attribute rather than in the inode.
inline constexpr uint32_t kAttrStoredBits = kAttrSystem | kAttrArchive;

inline constexpr const char* kDosAttribName = "user.DOSATTRIB";

// ---- The stored form ------------------------------------------------------------
// The DOS attributes held in a user.DOSATTRIB value: the text form "0x20"
// (with or without a closing NUL) or Samba's binary form (the hex text,
// then a version word and an attribute record of version 1 to 5).
// nullopt for a value that is neither.
std::optional<uint32_t> ParseDosAttrib(std::string_view value);
// The text form: "0x" and the value in lower-case hex, closed by a NUL.
std::string FormatDosAttrib(uint32_t attributes);
// The value to store when the attributes of a file whose current value is
// `current` become `attributes`: a binary value keeps its layout and its
// other fields (such as the creation time); anything else becomes the text
// form.
std::string UpdateDosAttrib(std::string_view current, uint32_t attributes);

// ---- Reading --------------------------------------------------------------------
// The stored DOS attributes of a path (lgetxattr), an open file (fgetxattr)
// or a name inside an open directory; nullopt when there are none or the
// file system keeps no extended attributes.
std::optional<uint32_t> ReadDosAttrib(const std::string& path);
std::optional<uint32_t> ReadDosAttribFd(int fd);
std::optional<uint32_t> ReadDosAttribAt(int dirFd, std::string_view name);

// The attribute bits of an entry named `name` (its last path component)
// with the st_mode / stx_mode `mode`, given its stored DOS attributes.
// Directory from the file type, symbolic links marked as such; normal when a
// regular file has none of read-only, hidden, system and archive.
uint32_t AttributesFromMode(std::string_view name, mode_t mode, std::optional<uint32_t> dosAttrib);
// The same, reading the stored attributes from the path, the open file or
// the name in an open directory.
uint32_t ComputeAttributes(std::string_view name, mode_t mode, const std::string& path);
uint32_t ComputeAttributesFd(std::string_view name, mode_t mode, int fd);
uint32_t ComputeAttributesAt(int dirFd, std::string_view name, mode_t mode);
// lstat and ComputeAttributes for a path.
FsResult GetFileAttributes(const std::string& path, uint32_t& attributes);

// ---- Changing -------------------------------------------------------------------
// Read-only takes every write permission away; clearing it gives the owner
// write permission back. Fails with EOPNOTSUPP on a symbolic link, whose
// permissions mean nothing (changing the target instead would be wrong).
FsResult SetReadOnly(const std::string& path, bool readOnly);
// Sets the system and archive bits of `mask` to their values in `values` by
// rewriting user.DOSATTRIB; other stored bits are kept, other bits of the
// mask ignored. Fails (with the system's error, e.g. EOPNOTSUPP or EPERM)
// where the file system or the file type takes no user extended attributes.
FsResult SetDosAttributes(const std::string& path, uint32_t mask, uint32_t values);
// Gives a file the read-only, system and archive bits of `attributes`
// (hidden lives in the name and cannot be set). The extended attribute is
// only written when system or archive change, so a plain file on a file
// system without extended attributes can still be made read-only.
FsResult ApplyAttributes(const std::string& path, uint32_t attributes);

}  // namespace palvero
