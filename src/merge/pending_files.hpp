// Files written in full to temporary files beside their destinations and renamed into
// place together only when all of them are complete, so that a merge that fails part way
// leaves every existing file as it was.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quolin::merge {

class PendingFiles {
 public:
  PendingFiles() = default;
  PendingFiles(const PendingFiles&) = delete;
  PendingFiles& operator=(const PendingFiles&) = delete;
  ~PendingFiles();  // removes the temporary files of an uncommitted set

  // Writes `bytes` to a new temporary file in the folder of `destination`; throws
  // MergeRefusal when it cannot be created or written.
  void write(const std::filesystem::path& destination, const std::string& bytes);

  // Renames every temporary file onto its destination, in the order written.
  void commit();

  std::size_t size() const { return pending_.size(); }

 private:
  struct Pending {
    std::filesystem::path temporary, destination;
  };
  std::vector<Pending> pending_;
};

}  // namespace quolin::merge
