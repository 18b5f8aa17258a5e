// The program run as a process in a temporary folder, and the input files it reads.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "temp_folder.hpp"

namespace quolin::test {

// How the program is started: as user nobody (root ignores file permissions), with an
// address-space limit, with extra NAME=VALUE environment settings.
struct ChildSettings {
  bool as_nobody = false;
  rlim_t address_space_limit = 0;  // bytes; 0: no limit
  rlim_t file_size_limit = 0;      // bytes a file may grow to (SIGXFSZ ignored, so writes fail); 0: no limit
  std::vector<std::string> environment;
};

struct RunResult {
  int status = -1;  // exit status, or -1 when a signal ended the program
  int signal = 0;
  std::string out, err;
  std::set<std::string> files;  // the working folder's files after the run
};

// The program started in `folder` without arguments, its console going to files of `capture`.
inline pid_t start_quolin(const std::filesystem::path& folder, const TempFolder& capture,
                          const ChildSettings& settings = {}) {
  const std::string out = (capture.path() / "out").string(), err = (capture.path() / "err").string();
  // Everything the child needs is made before fork: after it, only async-signal-safe calls.
  std::vector<std::string> environment = settings.environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char setpriv[] = "setpriv", reuid[] = "--reuid=65534", regid[] = "--regid=65534", clear[] = "--clear-groups";
  char program[] = QUOLIN_EXECUTABLE;
  char* direct_argv[] = {program, nullptr};
  char* nobody_argv[] = {setpriv, reuid, regid, clear, program, nullptr};

  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int in_fd = open("/dev/null", O_RDONLY);
  const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in_fd < 0 || out_fd < 0 || err_fd < 0 || chdir(folder.c_str()) != 0) _exit(126);
  dup2(in_fd, 0);
  dup2(out_fd, 1);
  dup2(err_fd, 2);
  if (settings.address_space_limit != 0) {
    const rlimit limit{settings.address_space_limit, settings.address_space_limit};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
  }
  if (settings.file_size_limit != 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{settings.file_size_limit, settings.file_size_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  if (settings.as_nobody) {
    execvpe(setpriv, nobody_argv, envp.data());
  } else {
    execve(program, direct_argv, envp.data());
  }
  _exit(127);
}

inline RunResult finish_quolin(pid_t pid, const TempFolder& capture, const std::filesystem::path& folder) {
  int raw = 0;
  waitpid(pid, &raw, 0);
  RunResult run;
  if (WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) run.signal = WTERMSIG(raw);
  run.out = capture.read("out");
  run.err = capture.read("err");
  run.files = files_in(folder);
  return run;
}

// Runs the program in `folder` with no arguments; its output goes to another folder.
inline RunResult run_quolin(const std::filesystem::path& folder, const ChildSettings& settings = {}) {
  TempFolder capture;
  return finish_quolin(start_quolin(folder, capture, settings), capture, folder);
}

inline RunResult run_quolin(const TempFolder& folder, const ChildSettings& settings = {}) {
  return run_quolin(folder.path(), settings);
}

// The console output with the wall-clock seconds of each status line (written as the
// program writes it, with three decimals) and the time left of each progress line in a log
// replaced by T: they differ from run to run.
inline std::string without_processor_times(const std::string& console) {
  static const std::regex seconds("completed in [0-9]+\\.[0-9]{3} seconds");
  static const std::regex time_left("about [0-9]+ (h [0-9]+ min|min [0-9]+ s|s) left");
  return std::regex_replace(std::regex_replace(console, seconds, "completed in T seconds"), time_left, "about T left");
}

// A peak list with `count` lines for each listed frame (wavelengths that a sphere of
// radius about 3 and index 1.4 would show).
inline std::string peak_list(std::initializer_list<std::pair<int, int>> frames_and_counts) {
  std::string text;
  for (const auto& [frame, count] : frames_and_counts)
    for (int i = 0; i < count; ++i)
      text += std::to_string(frame) + " " + std::to_string(0.60 + 0.02 * i) + " " + std::to_string(30 - i) + " 1 " +
              std::to_string(i % 2) + "\n";
  return text;
}

// parameters.in: its value lines between its heading lines. Name only the lines a case
// changes, e.g. SettingsFile{.k_s = "1", .ratios = "0.5 0.9 0.15"}.text().
struct SettingsFile {
  std::string peaks = "peaks.txt", prefix = "run1", frames = "1 -1 1", k_s = "0", k_c = "0", guess_s = "1.4",
              guess_c = "1.33", ratios = "0.7 0.7 0.1";

  std::string text() const {
    return "Quolin settings\nPeak list file and output prefix:\n" + peaks + "\n" + prefix +
           "\nFirst frame, last frame (-1: all), frame step:\n" + frames +
           "\nDispersion terms after the constant\nShell, then core:\n" + k_s + "\n" + k_c +
           "\nStarting index of shell, then core:\n" + guess_s + "\n" + guess_c + "\nRatio grid: first, last, step:\n" +
           ratios + "\n";
  }

  // The text with one value line replaced.
  std::string text_with(std::string SettingsFile::*line, const std::string& value) const {
    SettingsFile changed = *this;
    changed.*line = value;
    return changed.text();
  }
};

}  // namespace quolin::test
