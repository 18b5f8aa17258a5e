// The whole program on one thread and on four: the result files and the console output
// must be the same byte for byte, whether the threads share the frames, a frame's grid of
// ratios or the solves of its passes. Only the processor time in the status lines may differ.
#include <gtest/gtest.h>

#include <string>

#include "working_folder.hpp"

namespace quolin {
namespace {

// The bundled example's peak list: sixteen modes per frame.
std::string example_peaks() { return test::file_bytes(QUOLIN_EXAMPLES_DIR "/coated_droplet/peaks.txt"); }

// Runs the settings with OMP_NUM_THREADS=1 and =4 and compares everything they leave.
void expect_identical_runs(const std::string& frames, const std::string& ratios) {
  const std::string settings =
      test::SettingsFile{
          .prefix = "droplet", .frames = frames, .k_c = "1", .guess_s = "1.38", .guess_c = "1.47", .ratios = ratios}
          .text();
  test::TempFolder one_thread, four_threads;
  for (const test::TempFolder* folder : {&one_thread, &four_threads}) {
    folder->write("parameters.in", settings);
    folder->write("peaks.txt", example_peaks());
  }
  test::ChildSettings one_setting, four_setting;
  one_setting.environment = {"OMP_NUM_THREADS=1"};
  four_setting.environment = {"OMP_NUM_THREADS=4"};
  const test::RunResult one = test::run_quolin(one_thread, one_setting);
  const test::RunResult four = test::run_quolin(four_threads, four_setting);

  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(four.status, 0) << four.err;
  EXPECT_NE(one.out.find("was completed in"), std::string::npos);
  EXPECT_EQ(test::without_processor_times(four.out), test::without_processor_times(one.out));
  EXPECT_EQ(four.err, one.err);
  ASSERT_EQ(four.files, one.files);
  EXPECT_TRUE(one.files.count("Svsr-1-droplet.txt") == 1 && one.files.count("droplet-IndexAndRadius.txt") == 1);
  for (const std::string& name : one.files) EXPECT_EQ(four_threads.read(name), one_thread.read(name)) << name;
}

TEST(ThreadIdentity, SeveralRatiosGiveTheSameRunOnFourThreads) { expect_identical_runs("1 2 1", "0.74 0.86 0.02"); }

TEST(ThreadIdentity, OneRatioWithSixteenModesGivesTheSameRunOnFourThreads) {
  expect_identical_runs("1 -1 1", "0.8 0.8 0.02");
}

// A run of one frame has one fitter, whose four threads share the frame's ratios, or the
// solves of each pass when it has fewer ratios than threads.
TEST(ThreadIdentity, OneFrameGivesTheSameRunOnFourThreads) {
  const struct {
    const char* frames;
    const char* ratios;
  } cases[] = {{"1 1 1", "0.74 0.86 0.02"}, {"1 1 1", "0.8 0.82 0.02"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("frames ") + c.frames + ", ratios " + c.ratios);
    expect_identical_runs(c.frames, c.ratios);
  }
}

// Ratio 0.76 fails beside the best, 0.78, so the wider search is made: its starts of other
// contrast are fitted side by side, by the fitter's own threads (one frame) or by the
// run's (two frames), and its one failed ratio's solves are shared by mode.
TEST(ThreadIdentity, WiderSearchGivesTheSameRunOnFourThreads) {
  for (const char* frames : {"1 1 1", "1 2 1"}) {
    SCOPED_TRACE(std::string("frames ") + frames);
    expect_identical_runs(frames, "0.76 0.78 0.02");
  }
}

}  // namespace
}  // namespace quolin
