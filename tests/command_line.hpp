// The program run with arguments, as a user types them, in a given working folder.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_folder.hpp"

namespace quolin::test {

struct CommandResult {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out, err;
};

// A word quoted for the shell.
inline std::string shell_word(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs `quolin <args>` in `folder` with standard input from /dev/null and standard output
// and error captured in files of another folder; `environment` is put before the command
// (e.g. "OMP_NUM_THREADS=2").
inline CommandResult run_command(const std::filesystem::path& folder, const std::vector<std::string>& args,
                                 const std::string& environment = "") {
  TempFolder capture;
  // Appended piece by piece (a chain of literal + string trips a false GCC 12 warning).
  std::string command = "cd ";
  command += shell_word(folder.string());
  command += " && ";
  command += environment;
  command += " ";
  command += QUOLIN_EXECUTABLE;
  for (const std::string& arg : args) {
    command += " ";
    command += shell_word(arg);
  }
  command += " </dev/null >";
  command += shell_word((capture.path() / "out").string());
  command += " 2>";
  command += shell_word((capture.path() / "err").string());
  const int raw = std::system(command.c_str());
  CommandResult result;
  if (raw != -1 && WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  result.out = capture.read("out");
  result.err = capture.read("err");
  return result;
}

}  // namespace quolin::test
