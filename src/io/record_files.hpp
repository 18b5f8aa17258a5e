// Writing result files so that they only ever hold complete frames: a frame's records for
// every file are gathered first and appended file by file, each in one write; a failure
// cuts every file back to where it ended before the frame.
#pragma once

#include <string>
#include <vector>

namespace quolin {

// Creates (replacing) the file with the text, or fails with a RunFailure naming it.
void replace_file(const std::string& name, const std::string& text);

// The records of one frame, gathered per file and appended together.
class FrameRecords {
 public:
  // The text to append to the file (records with their line ends). Files are appended in
  // the order they were first named.
  void add(const std::string& file, const std::string& text);

  // Appends every file's text. On a failure every file is cut back to its size before
  // this call, and a RunFailure names the file that failed.
  void append();

 private:
  struct Part {
    std::string file;
    std::string text;
  };
  std::vector<Part> parts_;
};

}  // namespace quolin
