#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/FileSystem.h"

namespace palvero {
bool WriteFileAtomically(const std::string& path, std::string_view content, mode_t mode) {
  // The temporary name is short and fixed in length, so that any name that
  // fits the file system can be written, however long.
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string temp = (directory == "/" ? "" : directory) + "/.pvtmp-XXXXXX";
  TFd file(::mkstemp(temp.data()));
  if (!file) return false;
  bool ok = ::fchmod(file.Get(), mode) == 0 && WriteAll(file.Get(), content).Ok() && ::fsync(file.Get()) == 0;
  ok = file.Close().Ok() && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    errno = error;
    return false;
  }
  // The rename itself is on disk only once the folder is.
  TFd folder;
  if (OpenFile(directory, O_RDONLY | O_DIRECTORY, folder).Ok()) ::fsync(folder.Get());
  return true;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  return ReadWholeFile(path, SIZE_MAX);
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t limit) {
  TFd file;
  if (!OpenFile(path, O_RDONLY, file).Ok()) return std::nullopt;
  const int fd = file.Get();
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > limit) {
    errno = EFBIG;
    return std::nullopt;
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    // The file may grow while it is read.
    if (content.size() + static_cast<size_t>(got) > limit) {
      errno = EFBIG;
      return std::nullopt;
    }
    content.append(buffer, static_cast<size_t>(got));
  }
  return content;
}

}  // namespace palvero
