// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace kestrium::platform {

Result<FolderLock> FolderLock::Take(const std::filesystem::path& folder) {
  const std::string name = (folder / kFolderLockName).string();
  std::error_code ec;
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return common::MakeError("cannot make " + folder.string() + ": " + std::strerror(errno));
  }
  // O_NOFOLLOW: a link planted under the name is not followed to some other file.
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return common::MakeError("cannot open " + name + ": " + std::strerror(errno));
  // A lock of the open file, not of the process: a second one fails even in this process.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return common::MakeError(folder.string() + " is in use by another copy of the program");
    return common::MakeError("cannot lock " + name + ": " + std::strerror(error));
  }
  return FolderLock(fd);
}

FolderLock::~FolderLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

}  // namespace kestrium::platform
