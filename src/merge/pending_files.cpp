#include "merge/pending_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "merge/result_set.hpp"

namespace quolin::merge {

namespace {

// The permissions a newly created result file gets (0666 less the umask), as the run's own
// files do; mkstemp creates its file readable by the owner only.
mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

[[noreturn]] void refuse_write(const std::filesystem::path& destination, int error) {
  throw MergeRefusal("cannot write '" + destination.string() + "': " + std::strerror(error));
}

}  // namespace

PendingFiles::~PendingFiles() {
  for (const auto& file : pending_) ::unlink(file.temporary.c_str());
}

void PendingFiles::write(const std::filesystem::path& destination, const std::string& bytes) {
  // A destination that is a folder (or anything but a file) would fail only at the rename,
  // after other files were replaced.
  std::error_code error;
  const auto status = std::filesystem::status(destination, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    throw MergeRefusal("cannot write '" + destination.string() + "': it exists and is not a file");
  const std::filesystem::path folder = destination.has_parent_path() ? destination.parent_path() : ".";
  std::string temporary_name(".");
  temporary_name += destination.filename().string();
  temporary_name += ".merge-XXXXXX";
  std::string name = (folder / temporary_name).string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) refuse_write(destination, errno);
  pending_.push_back({name, destination});
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      const int error = count < 0 ? errno : ENOSPC;
      ::close(fd);
      refuse_write(destination, error);
    }
    written += static_cast<std::size_t>(count);
  }
  if (::fchmod(fd, new_file_mode()) != 0) {
    const int error = errno;
    ::close(fd);
    refuse_write(destination, error);
  }
  if (::close(fd) != 0) refuse_write(destination, errno);
}

void PendingFiles::commit() {
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    const Pending& file = pending_[i];
    if (std::rename(file.temporary.c_str(), file.destination.c_str()) != 0) {
      const int error = errno;
      const std::string destination = file.destination.string();
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(i));
      throw MergeRefusal("cannot replace '" + destination + "': " + std::strerror(error));
    }
  }
  pending_.clear();
}

}  // namespace quolin::merge
