/*
 * Replaces a file atomically with POSIX calls. mkstemp creates a unique temporary next to the
 * target, the bytes are written in full, then flushed with fsync and closed. Finally, rename moves
 * the temporary over the target.
 */
#include "sync/storage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace hg::sync {
namespace {

Error os_error(int err) {
  return make_error(std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")");
}

}  // namespace

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  std::string tmpl = path.string() + ".XXXXXX";
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return os_error(errno);
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return Status(os_error(err));
  };
  ::fchmod(fd, 0644);
  std::size_t done = 0;
  // write may write fewer bytes than asked or be interrupted. The loop resumes at done and retries
  // on EINTR.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmpl.c_str());
    return os_error(err);
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmpl.c_str());
    return os_error(err);
  }
  return ok_status();
}

}  // namespace hg::sync
