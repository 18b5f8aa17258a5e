// The entry point. Without arguments: one run in the working folder. Options replace
// settings of parameters.in for one run; subcommands do the other jobs. Failures are
// reported on standard error with their exit status.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "arrays.hpp"
#include "assignment/assign_command.hpp"
#include "driver/run.hpp"
#include "io/settings_template.hpp"
#include "merge/merge_command.hpp"
#include "run_failure.hpp"
#include "version.hpp"

namespace {

constexpr const char* usage_text =
    "usage: quolin [--frames FIRST:LAST:STEP] [--prefix PREFIX] [--wavelength-sd SD]\n"
    "       quolin init                         (writes a parameters.in template)\n"
    "       quolin assign RAW OUT [options]     (quolin assign --help)\n"
    "       quolin merge PREFIX PART_PREFIX...  (quolin merge --help)\n"
    "       quolin plot PREFIX [options]        (quolin plot --help)\n"
    "       quolin --help | -h | --version\n"
    "\n"
    "Fits the outer radius, the core-to-outer radius ratio and the refractive-index\n"
    "dispersion of core and shell of a spherical particle to its resonance peaks, frame\n"
    "by frame. Reads parameters.in and the peak list it names in the working folder\n"
    "(peak list lines: frame wavelength mode-number mode-order polarization, 0 = TE,\n"
    "1 = TM) and writes there, for the prefix P of parameters.in: P.txt (report),\n"
    "P-IndexAndRadius.txt, P-Summary.csv (a verdict per frame), P-Ratios.csv (every\n"
    "ratio's fit), P-Covariance.csv (the joint fit's covariance), P-Run.txt (the run\n"
    "record) and Svsr-<frame>-P.txt per frame.\n"
    "\n"
    "  --frames FIRST:LAST:STEP  fit these frames instead of those of parameters.in\n"
    "                            (LAST -1: the last frame of the peak list)\n"
    "  --prefix PREFIX           write the results under this prefix instead\n"
    "  --wavelength-sd SD        the wavelengths' precision (standard deviation, in their\n"
    "                            unit): the deviations and a chi-square test use it\n"
    "  --help, -h                print this text\n"
    "  --version                 print the version\n"
    "\n"
    "Exit status: 0 the run finished, 2 an input or output error, 1 out of memory.\n";

// A command line that is not one of the usage lines: the problem, then the usage lines.
[[noreturn]] void refuse_argument(const std::string& what) {
  const std::string text = usage_text;
  throw quolin::RunFailure({"quolin: " + what, text.substr(0, text.find("\n\n"))});
}

// from_chars takes a minus sign but no leading blank or plus sign, and reports a value too large
// for the type. It stops quietly at the first foreign character, so the end pointer is compared
// too: "12x" stops at the x and is refused.
quolin::int_t frame_number(const std::string& text, const std::string& option) {
  quolin::int_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size())
    refuse_argument(option + " takes FIRST:LAST:STEP, whole numbers; '" + text + "' is not one");
  return value;
}

// For "1:-1:2" the colons are at 1 and 4, giving "1", "-1" and "2". A third colon stays in the
// last piece, so "1:5:1:2" fails on the step "1:2". Negative numbers pass here; only a zero step
// is refused.
quolin::FrameSelection frame_selection(const std::string& text) {
  const std::size_t first_colon = text.find(':');
  // A missing first colon is passed on as npos, since npos + 1 would wrap to 0; the one test below
  // then covers both colons.
  const std::size_t second_colon = first_colon == std::string::npos ? first_colon : text.find(':', first_colon + 1);
  if (second_colon == std::string::npos) refuse_argument("--frames takes FIRST:LAST:STEP, not '" + text + "'");
  quolin::FrameSelection frames;
  frames.first = frame_number(text.substr(0, first_colon), "--frames");
  frames.last = frame_number(text.substr(first_colon + 1, second_colon - first_colon - 1), "--frames");
  frames.step = frame_number(text.substr(second_colon + 1), "--frames");
  if (frames.step == 0) refuse_argument("--frames: the frame step must not be 0");
  return frames;
}

// A finite positive number, the whole argument.
quolin::real_t wavelength_sd(const std::string& text) {
  char* end = nullptr;
  const quolin::real_t value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(value) || !(value > 0.0))
    refuse_argument("--wavelength-sd takes a positive number, the wavelengths' sd in their unit; '" + text +
                    "' is not one");
  return value;
}

int run_command(const std::vector<std::string>& args) {
  quolin::RunOverrides overrides;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if ((arg == "--help" || arg == "-h" || arg == "--version") && args.size() != 1)
      refuse_argument(arg + " takes no other argument");
    if (arg == "--help" || arg == "-h") {
      std::cout << usage_text;
      return 0;
    }
    if (arg == "--version") {
      std::cout << "quolin " << quolin::quolin_version << '\n';
      return 0;
    }
    if (arg == "--frames" || arg == "--prefix" || arg == "--wavelength-sd") {
      if (i + 1 >= args.size() || args[i + 1].starts_with("--"))
        refuse_argument(arg + " needs a value" + (i + 1 < args.size() ? ", not the option '" + args[i + 1] + "'" : ""));
      const bool given = arg == "--frames"   ? overrides.frames.has_value()
                         : arg == "--prefix" ? overrides.prefix.has_value()
                                             : overrides.wavelength_sd.has_value();
      if (given) refuse_argument(arg + " is given twice");
      const std::string& value = args[++i];
      if (arg == "--wavelength-sd")
        overrides.wavelength_sd = wavelength_sd(value);
      else if (arg == "--frames")
        overrides.frames = frame_selection(value);
      else if (value.empty())
        refuse_argument("--prefix needs a non-empty value");
      else
        overrides.prefix = value;
      continue;
    }
    refuse_argument("unknown argument '" + arg + "'");
  }
  return quolin::run(std::cout, overrides);
}

// `quolin plot ...`: the plot script installed beside the program, run by the Python
// interpreter found when the program was built. Both paths are fixed here, not taken from
// the environment, and the arguments go to the script as they are, without a shell.
int plot_command(const std::vector<std::string>& args) {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw quolin::RunFailure({"quolin plot: cannot find the program's own folder: " + error.message()});
  const std::string script = (program.parent_path() / "quolin_plot.py").string();
  // These strings own the characters that argv points to, so the list must be complete before the
  // pointers are taken and must outlive the execv call. The interpreter's path comes first because
  // it serves as the new program's argument 0.
  std::vector<std::string> words{QUOLIN_PYTHON, script};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  // execv finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  // A successful execv replaces the process without flushing its streams, so buffered output would
  // be lost.
  std::cout.flush();
  // Returns only on failure, so the throw needs no test.
  execv(QUOLIN_PYTHON, argv.data());
  throw quolin::RunFailure(
      {"quolin plot: cannot start " + std::string(QUOLIN_PYTHON) + " " + script + ": " + std::strerror(errno)});
}

int dispatch(const std::vector<std::string>& args) {
  if (!args.empty()) {
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "init") return quolin::init_command(rest, std::cout, std::cerr);
    if (args[0] == "assign") return quolin::assign_command(rest, std::cout, std::cerr);
    if (args[0] == "merge") return quolin::merge_command(rest, std::cout, std::cerr);
    if (args[0] == "plot") return plot_command(rest);
  }
  return run_command(args);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Records end with CR LF written explicitly; on this platform standard output passes
  // them unchanged.
  try {
    return dispatch(args);
  } catch (const quolin::RunFailure& failure) {
    // Flushed first so that, where both streams share a terminal, the output so far appears before
    // the error.
    std::cout.flush();
    for (const auto& line : failure.lines()) std::cerr << line << '\n';
    return failure.exit_status();
  } catch (const quolin::ArraySizeError& error) {
    std::cout.flush();
    std::cerr << "Array size error: " << error.what() << '\n';
    return 2;
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << "Operating system error: Cannot allocate memory\n"
                 "Allocation would exceed memory limit\n";
    return 1;
  }
}
