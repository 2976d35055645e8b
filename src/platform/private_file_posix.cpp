// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrium::platform {
namespace {

// Opens a file once and runs the checks and the read on that one descriptor, which closes itself
// on each return path. Type, owner, permission bits and size are settled before any byte is read,
// and each refusal is an error that names the file.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<std::string> ReadPrivateFile(const std::filesystem::path& file, std::size_t maxBytes) {
  const std::string name = file.string();
  // O_NOFOLLOW refuses a link as the last part of the path; the checks then look at what was
  // opened, so nothing can be swapped in between.
  const Descriptor fd(open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ELOOP) return common::MakeError(name + " is a symbolic link");
    return common::MakeError("cannot open " + name + ": " + std::strerror(errno));
  }
  struct stat status {};
  if (fstat(fd.get(), &status) != 0) return common::MakeError("cannot read " + name + ": " + std::strerror(errno));
  // O_NONBLOCK lets the open of a FIFO return without waiting for a writer, so a FIFO gets this
  // far and is refused here.
  if (!S_ISREG(status.st_mode)) return common::MakeError(name + " is not a regular file");
  if (status.st_uid != geteuid()) return common::MakeError(name + " is not owned by the program's user");
  if ((status.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    return common::MakeError(name + " is readable by other users (chmod 600 it)");
  }
  // Whoever may write the file may choose the secret.
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return common::MakeError(name + " is writable by other users (chmod 600 it)");
  }
  if (static_cast<std::uint64_t>(status.st_size) > maxBytes) return common::MakeError(name + " is too large");
  // One byte more than allowed, to notice a file that grew after fstat: with maxBytes 100, a file
  // now 150 bytes long stops the loop at 101 and is refused below, while exactly 100 passes.
  std::string bytes(maxBytes + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(fd.get(), bytes.data() + got, bytes.size() - got);
    // A signal arrived before any data, so the same read is tried again; short reads likewise just
    // continue at got.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return common::MakeError("cannot read " + name + ": " + std::strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > maxBytes) return common::MakeError(name + " is too large");
  bytes.resize(got);
  return bytes;
}

}  // namespace kestrium::platform
