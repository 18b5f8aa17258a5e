// The program run with its standard output on a terminal, for the console lines a user
// sees there (a log file gets other progress lines).
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quolin::test {

// The program run without arguments in `folder` with its standard output on a terminal
// (a pseudo-terminal in raw mode, so the bytes arrive unchanged): what it wrote there.
inline std::string console_on_terminal(const std::filesystem::path& folder, int& status) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "no pseudo-terminal";
  const std::string terminal = ::ptsname(master);
  const int follower = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
  termios raw{};
  ::tcgetattr(follower, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(follower, TCSANOW, &raw);
  char program[] = QUOLIN_EXECUTABLE;
  char* argv[] = {program, nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::chdir(folder.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(follower, 1);
    ::dup2(in, 2);
    ::setenv("OMP_NUM_THREADS", "2", 1);
    ::execv(program, argv);
    ::_exit(127);
  }
  ::close(follower);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(master);
  int raw_status = 0;
  ::waitpid(pid, &raw_status, 0);
  status = WIFEXITED(raw_status) ? WEXITSTATUS(raw_status) : -1;
  return out;
}

}  // namespace quolin::test
