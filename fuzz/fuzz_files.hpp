// Scratch files for the fuzz targets: the readers under test read files, so each input
// is written to a file in a folder private to the fuzzing process (every libFuzzer
// worker is a process of its own). The folder is removed when the process ends normally.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzzing {

class ScratchRoot {
 public:
  ScratchRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quolin-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline const std::filesystem::path& scratch_root() {
  static const ScratchRoot root;
  return root.path();
}

// Makes the scratch folder the working folder for as long as it lives (parameters.in is
// read from the working folder). Crash artifacts are written relative to the working
// folder unless libFuzzer is given an absolute -artifact_prefix, as .ci/run does.
class ScratchFolder {
 public:
  ScratchFolder() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(scratch_root()); }
  ~ScratchFolder() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

// The input written, whole, to the named file of the scratch folder (replacing the
// previous input). A write that fails would leave the reader a stale file, so it stops
// the fuzzer instead.
class ScratchFile {
 public:
  ScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size) : path_(scratch_root() / name) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) {
      std::fprintf(stderr, "cannot write the scratch file %s\n", path_.c_str());
      std::abort();
    }
  }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Stops the fuzzer with a message: the input broke a property the target checks.
[[noreturn]] inline void fault(const char* what) {
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

}  // namespace fuzzing
