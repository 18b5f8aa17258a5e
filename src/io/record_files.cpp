// Appending with POSIX calls: one write() per file and frame (repeated only for what a
// short write left), and truncate() to undo a frame that could not be written whole.
#include "io/record_files.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "run_failure.hpp"

namespace quolin {
namespace {

[[noreturn]] void fail(const std::string& file, const char* what, int error) {
  throw RunFailure({"Result file " + file, std::string(what) + ": " + std::strerror(error)});
}

// Writes all of text to the open file; returns 0 or the errno of the failure.
int write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(written);
  }
  return 0;
}

}  // namespace

void replace_file(const std::string& name, const std::string& text) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fail(name, "Cannot open the file for writing", errno);
  const int error = write_all(fd, text);
  if (::close(fd) != 0 && error == 0) fail(name, "Cannot write to the file", errno);
  if (error != 0) fail(name, "Cannot write to the file", error);
}

void FrameRecords::add(const std::string& file, const std::string& text) {
  for (Part& part : parts_)
    if (part.file == file) {
      part.text += text;
      return;
    }
  parts_.push_back({file, text});
}

void FrameRecords::append() {
  std::vector<off_t> sizes;  // of the files appended so far, before their append
  const auto undo = [&] {
    for (std::size_t i = 0; i < sizes.size(); ++i) (void)::truncate(parts_[i].file.c_str(), sizes[i]);
  };
  for (const Part& part : parts_) {
    const int fd = ::open(part.file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      const int error = errno;
      undo();
      fail(part.file, "Cannot open the file for writing", error);
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
      const int error = errno;
      ::close(fd);
      undo();
      fail(part.file, "Cannot write to the file", error);
    }
    sizes.push_back(status.st_size);
    int error = write_all(fd, part.text);
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
      undo();
      fail(part.file, "Cannot write to the file", error);
    }
  }
  parts_.clear();
}

}  // namespace quolin
