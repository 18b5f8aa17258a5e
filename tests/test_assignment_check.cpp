// The assignment check of every fit: on the bundled example, the given assignment passes and
// the versions users get wrong (every mode number one too high, the polarizations swapped)
// are marked doubtful_assignment naming the right one, with exit status 0 and the report,
// table and S-versus-r files exactly those of the fit without the check. Small fixtures with
// a model resonance show which frames and alternatives the check leaves out.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run.hpp"
#include "fit/assignment_check.hpp"
#include "fit/frame_fit.hpp"
#include "fit/frame_judge.hpp"
#include "fit/verdict.hpp"
#include "io/peak_list.hpp"
#include "io/record_files.hpp"
#include "io/result_files.hpp"
#include "io/settings.hpp"
#include "resonance/asymptotic_start.hpp"
#include "resonance/verified_range.hpp"
#include "working_folder.hpp"

namespace quolin {
namespace {

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
  return parts;
}

// The example's peak list with every line's mode changed: `shift` added to the mode number,
// the polarization swapped when `swap`.
std::string changed_example_peaks(int shift, bool swap) {
  std::string text;
  for (const std::string& line : split(test::file_bytes(QUOLIN_EXAMPLES_DIR "/coated_droplet/peaks.txt"), '\n')) {
    std::istringstream values(line);
    std::string frame, wavelength;
    int number = 0, order = 0, polarization = 0;
    if (!(values >> frame >> wavelength >> number >> order >> polarization)) continue;
    if (swap) polarization = polarization == 0 ? 1 : 0;
    text += frame + " " + wavelength + " " + std::to_string(number + shift) + " " + std::to_string(order) + " " +
            std::to_string(polarization) + "\n";
  }
  return text;
}

// Fits the folder's run as the program does, without the assignment check, and writes the
// result files into it.
void write_results_without_check(const test::TempFolder& folder) {
  const test::WorkingFolder working(folder.path());
  const Settings settings = read_settings();
  const PeakList peaks = read_peak_list(settings.peak_list);
  const FitSettings fit_settings{.ratios = settings.ratios.ratios(),
                                 .core_terms = settings.core_terms,
                                 .shell_terms = settings.shell_terms,
                                 .start_core_index = settings.start_core_index,
                                 .start_shell_index = settings.start_shell_index,
                                 .dispersion = settings.dispersion};
  FrameFitter fitter(fit_settings, peaks.largest_frame(), default_resonance_solver);
  FrameJudge judge(fit_settings, peaks.largest_frame(), default_resonance_solver,
                   std::numeric_limits<real_t>::quiet_NaN());
  const ResultFileNames names(settings.prefix);
  write_result_headings(names, settings);
  for (int_t frame = 1; frame <= peaks.last_frame(); ++frame) {
    const FrameFit& fit = fitter.fit(peaks.frame(frame), [](const FitProgress&) {});
    const FrameVerdict verdict = judge.answer(peaks.frame(frame), fit);
    write_svsr_file(names, frame, fit, peaks.frame(frame).size());
    FrameRecords records;
    add_frame_results(records, names, frame, peaks.frame(frame), fit, verdict, *settings.dispersion);
    records.append();
  }
}

// A summary file without its status and message columns.
std::string summary_without_verdicts(const std::string& summary) {
  std::string text;
  for (const std::string& line : split(summary, '\n')) {
    std::vector<std::string> cells = split(line.substr(0, line.find(",\"")), ',');
    if (cells.size() > 2) cells.erase(cells.begin() + 1);
    for (const std::string& cell : cells) text += cell + ",";
    text += "\n";
  }
  return text;
}

struct ExampleCase {
  const char* name;
  int shift;
  bool swap;
  const char* status;             // of every frame
  const char* message_beginning;  // of every frame's message
};

class ExampleCheck : public testing::TestWithParam<ExampleCase> {};

TEST_P(ExampleCheck, FlagsWrongAssignmentsOnlyAndLeavesTheOtherFilesAlone) {
  const ExampleCase& c = GetParam();
  test::TempFolder checked, unchecked;
  for (const test::TempFolder* folder : {&checked, &unchecked}) {
    folder->write("parameters.in", test::file_bytes(QUOLIN_EXAMPLES_DIR "/coated_droplet/parameters.in"));
    folder->write("peaks.txt", changed_example_peaks(c.shift, c.swap));
  }
  const std::set<std::string> inputs = checked.files();
  const test::RunResult run = test::run_quolin(checked);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  write_results_without_check(unchecked);

  // The report, the table, the S-versus-r files and the ratio table are the fit's alone.
  for (const std::string& name : unchecked.files()) {
    if (!inputs.count(name) && name != "droplet-Summary.csv") {
      EXPECT_EQ(checked.read(name), unchecked.read(name)) << name;
    }
  }
  const std::string summary = checked.read("droplet-Summary.csv");
  EXPECT_EQ(summary_without_verdicts(summary), summary_without_verdicts(unchecked.read("droplet-Summary.csv")));

  const std::vector<std::string> rows = split(summary, '\n');
  ASSERT_EQ(rows.size(), 5u);
  int flagged = 0;
  for (int frame = 1; frame <= 4; ++frame) {
    const std::vector<std::string> cells = split(rows[frame], ',');
    EXPECT_EQ(cells[0], std::to_string(frame));
    EXPECT_EQ(cells[1], c.status) << rows[frame];
    const std::string message = rows[frame].substr(rows[frame].find(",\"") + 2);
    EXPECT_EQ(message.rfind(c.message_beginning, 0), 0u) << rows[frame];
    const std::string verdict_line = "Frame " + std::to_string(frame) + " status: " + c.status + " (" +
                                     message.substr(0, message.find("\",")) + ")\r\n";
    if (std::string(c.status) != "ok") {
      EXPECT_NE(run.out.find(verdict_line), std::string::npos) << verdict_line << run.out;
      ++flagged;
    }
  }
  EXPECT_NE(run.out.find("Fitted 4 frames, " + std::to_string(flagged) + " not ok"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(CoatedDroplet, ExampleCheck,
                         testing::Values(ExampleCase{"as_given", 0, false, "ok", "\","},
                                         ExampleCase{"mode_numbers_plus_one", 1, false, "doubtful_assignment",
                                                     "mode numbers -1 fits with S "},
                                         // The swapped assignment's own fit sets an index back; the message keeps that.
                                         ExampleCase{"polarizations_swapped", 0, true, "doubtful_assignment",
                                                     "polarizations swapped fits with S "}),
                         [](const testing::TestParamInfo<ExampleCase>& info) { return std::string(info.param.name); });

// A model resonance for the fixtures, not a physical one: a smooth function of the mode
// number in the manner of the large-order expansion of a homogeneous sphere's resonance
// (nu = n + 1/2), with three terms that depend differently on the two indices so that the
// radius and both indices are determined; TM a little lower than TE. Every mode asked for
// is recorded (the fit asks from several threads at once).
struct AskedModes {
  std::mutex lock;
  std::vector<Mode> modes;
};

struct ModelSolver {
  AskedModes* asked;
  Resonance operator()(const Mode& mode, const SphereOptics& optics, const TrackedRoot*) const {
    {
      const std::lock_guard<std::mutex> hold(asked->lock);
      asked->modes.push_back(mode);
    }
    const real_t nu = static_cast<real_t>(mode.number) + 0.5 - (mode.polarization == Polarization::tm ? 0.7 : 0.0);
    const real_t core = optics.core_index, shell = optics.shell_index;
    const real_t airy = 1.856 * static_cast<real_t>(mode.order) * std::cbrt(nu);
    const real_t tail = -0.5 / std::cbrt(nu);
    Resonance resonance;
    resonance.size_parameter = complex_t(nu / shell + airy / core + tail * shell, -1e-6);
    resonance.d_shell_index = complex_t(-nu / (shell * shell) + tail, 0.0);
    resonance.d_core_index = complex_t(-airy / (core * core), 0.0);
    resonance.status = SolveStatus::converged;
    return resonance;
  }
};

// A frame of the model sphere of radius 3 and index 1.4 with the given modes.
std::vector<Peak> model_frame(const std::vector<Mode>& modes) {
  AskedModes ignored;
  const ModelSolver solver{&ignored};
  std::vector<Peak> frame;
  for (const Mode& mode : modes) {
    const Resonance r = solver(mode, SphereOptics{0.5, 1.4, 1.4, 1.0}, nullptr);
    frame.push_back(Peak{r.size_parameter.real() / (two_pi * 3.0), mode});
  }
  return frame;
}

FitSettings model_settings() {
  return FitSettings{.ratios = {0.5}, .start_core_index = 1.4, .start_shell_index = 1.38};
}

TEST(AssignmentCheck, LeavesOutAlternativesWithModesOutsideTheVerifiedRange) {
  // Both orders from the lowest mode number each allows: shifting them down leaves the
  // verified range.
  std::vector<Mode> modes;
  const int_t lowest = std::max(min_verified_mode_number, 2 * mode_number_per_order);
  for (int_t n = lowest; n <= lowest + 5; ++n)
    modes.push_back(Mode{n, 1, n % 2 == 0 ? Polarization::te : Polarization::tm});
  modes.push_back(Mode{lowest, 2, Polarization::te});
  const std::vector<Peak> frame = model_frame(modes);

  std::vector<std::string> names;
  for (const NeighbouringAssignment& alternative : neighbouring_assignments(frame, 1.4)) {
    names.push_back(alternative.name);
    for (const Peak& peak : alternative.peaks) EXPECT_TRUE(in_verified_range(peak.mode)) << alternative.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"mode numbers +1", "mode numbers +2", "order 1 mode numbers +1",
                                             "order 2 mode numbers +1", "polarizations swapped"}));

  // The check itself asks the solver for no mode outside the range, screening or refitting.
  AskedModes asked;
  FrameFitter fitter(model_settings(), frame.size(), ModelSolver{&asked});
  const FrameFit& fit = fitter.fit(frame, [](const FitProgress&) {});
  FrameVerdict verdict = judge_frame(frame, fit, cauchy_model());
  AssignmentCheck check(model_settings(), frame.size(), ModelSolver{&asked});
  asked.modes.clear();
  const AssignmentCheckWork work = check.check(frame, fit, verdict);
  EXPECT_EQ(work.alternatives, 5u);
  for (const Mode& mode : asked.modes) EXPECT_TRUE(in_verified_range(mode)) << mode.number << " " << mode.order;
  EXPECT_EQ(verdict.status, FitStatus::ok) << verdict.message;
}

TEST(AssignmentCheck, KeepsTheStatusOfAFrameWithoutAFitToCompare) {
  std::vector<Mode> modes;
  for (int_t n = 40; n <= 46; ++n)
    for (Polarization p : {Polarization::te, Polarization::tm}) modes.push_back(Mode{n, 1, p});
  const std::vector<Peak> frame = model_frame(modes);
  AskedModes asked;
  FrameFitter fitter(model_settings(), frame.size(), ModelSolver{&asked});
  AssignmentCheck check(model_settings(), frame.size(), ModelSolver{&asked});
  const FrameFit& fit = fitter.fit(frame, [](const FitProgress&) {});
  const FrameVerdict judged = judge_frame(frame, fit, cauchy_model());

  // The fit judged solver_failed or unphysical has no result to compare with: not
  // checked, status and message kept.
  for (FitStatus status : {FitStatus::solver_failed, FitStatus::unphysical}) {
    FrameVerdict failed = judged;
    failed.status = status;
    failed.message = "as judged";
    asked.modes.clear();
    const AssignmentCheckWork none = check.check(frame, fit, failed);
    EXPECT_EQ(failed.status, status);
    EXPECT_EQ(failed.message, "as judged");
    EXPECT_EQ(none.alternatives, 0u);
    EXPECT_TRUE(asked.modes.empty());
  }
}

// A frame of one order is also tried as the order above and the one below (not below 1), the
// mode numbers moved so that the middle line's large-order resonance stays nearest where it
// was, with up to three numbers either side.
TEST(AssignmentCheck, RelabelsAFrameOfOneOrderToTheNeighbouringOrders) {
  const real_t m = 1.33;
  for (const int_t order : {1, 2}) {
    SCOPED_TRACE("order " + std::to_string(order));
    std::vector<Mode> modes;
    for (int_t n = 300; n <= 306; ++n) modes.push_back(Mode{n, order, Polarization::te});
    const std::vector<Peak> frame = model_frame(modes);
    const Mode middle = frame[frame.size() / 2].mode;
    const real_t here = homogeneous_start_value(middle, m).real();
    std::map<int_t, std::vector<int_t>> shifts;  // order shift: mode number shifts in order
    for (const NeighbouringAssignment& alternative : neighbouring_assignments(frame, m)) {
      if (alternative.name.rfind("orders ", 0) != 0) continue;
      const Mode moved = alternative.peaks[frame.size() / 2].mode;
      for (std::size_t w = 0; w < frame.size(); ++w)
        EXPECT_EQ(alternative.peaks[w].mode.number - frame[w].mode.number, moved.number - middle.number);
      shifts[moved.order - middle.order].push_back(moved.number - middle.number);
    }
    EXPECT_EQ(shifts.count(-1), order > 1 ? 1u : 0u);
    for (const auto& [order_shift, numbers] : shifts) {
      ASSERT_EQ(numbers.size(), 7u);
      const auto distance = [&](int_t number_shift) {
        return std::abs(homogeneous_start_value(
                            Mode{middle.number + number_shift, middle.order + order_shift, middle.polarization}, m)
                            .real() -
                        here);
      };
      // Seven numbers about the nearest one.
      std::vector<int_t> sorted = numbers;
      std::sort(sorted.begin(), sorted.end());
      const int_t nearest = sorted[3];
      EXPECT_LT(distance(nearest), distance(nearest - 1));
      EXPECT_LT(distance(nearest), distance(nearest + 1));
      for (std::size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(sorted[i], nearest - 3 + static_cast<int_t>(i));
      EXPECT_EQ(order_shift > 0, nearest < 0);
    }
  }
}

}  // namespace
}  // namespace quolin
