// Scratch files for the fuzz targets: each input is written to a file in a private
// temporary folder, because the readers under test read files.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzzing {

// The process's private scratch folder, created once.
inline const std::filesystem::path& scratch_root() {
  static const std::filesystem::path root = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "quolin-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  return root;
}

// Makes the scratch folder the working folder for as long as it lives (parameters.in is
// read from the working folder).
class ScratchFolder {
 public:
  ScratchFolder() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(scratch_root()); }
  ~ScratchFolder() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

class ScratchFile {
 public:
  ScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size) : path_(scratch_root() / name) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace fuzzing
