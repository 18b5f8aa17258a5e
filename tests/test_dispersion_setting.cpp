// The dispersion line of parameters.in, end to end: the program run in a folder with a
// settings file that chooses a model below its fifteen lines, or refuses the choice.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "merge/merge_command.hpp"
#include "temp_folder.hpp"
#include "working_folder.hpp"

namespace quolin::test {
namespace {

// The folder's files and their bytes, but the console's seconds.
std::map<std::string, std::string> folder_bytes(const TempFolder& folder) {
  std::map<std::string, std::string> bytes;
  for (const std::string& name : folder.files()) bytes[name] = folder.read(name);
  return bytes;
}

struct FolderRun {
  RunResult result;
  std::map<std::string, std::string> files;
};

FolderRun run_with(const std::string& below_the_fifteen_lines) {
  TempFolder folder;
  folder.write("parameters.in", SettingsFile{.k_c = "1", .ratios = "1 1 0.01"}.text() + below_the_fifteen_lines);
  folder.write("peaks.txt", peak_list({{1, 8}}));
  FolderRun run{run_quolin(folder, ChildSettings{.environment = {"OMP_NUM_THREADS=2"}}), {}};
  run.files = folder_bytes(folder);
  run.files.erase("parameters.in");
  run.result.out = without_processor_times(run.result.out);
  return run;
}

// Choosing the Cauchy model, and notes below the fifteen lines that are no dispersion
// line (the keyword must open the line), leave the run as it is without them: every
// result file and the console byte for byte.
TEST(DispersionSetting, ChoosingCauchyOrWritingNotesChangesNothing) {
  const FolderRun plain = run_with("");
  ASSERT_EQ(plain.result.status, 0) << plain.result.err;
  for (const char* below : {"dispersion: cauchy\n", "\nNotes: the dispersion: is small\n dispersion: sellmeier 1\n",
                            "Dispersion: none\ndispersion sellmeier\n"}) {
    SCOPED_TRACE(below);
    const FolderRun run = run_with(below);
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_EQ(run.result.out, plain.result.out);
    EXPECT_EQ(run.files, plain.files);
  }
}

// A dispersion line the table cannot serve refuses the run before anything is written:
// exit status 2, the message naming the line, no file but the inputs.
TEST(DispersionSetting, AChoiceTheTableCannotServeIsRefused) {
  const struct {
    const char* below;
    const char* message;
  } cases[] = {
      {"dispersion: drude 1\n", "line 16: the dispersion line: there is no dispersion model 'drude'; the models are "},
      {"\ndispersion:\n", "line 17: the dispersion line: no model is named; the models are "},
      {"dispersion: cauchy 2\n", "line 16: the dispersion line: the model cauchy takes no parameters"},
      {"dispersion: cauchy\nnotes\ndispersion: cauchy\n",
       "line 18: a second dispersion line; line 16 chooses the model already, and only one may"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.below);
    TempFolder folder;
    folder.write("parameters.in", SettingsFile{.k_c = "1", .ratios = "1 1 0.01"}.text() + c.below);
    folder.write("peaks.txt", peak_list({{1, 8}}));
    const RunResult run = run_quolin(folder, ChildSettings{.environment = {"OMP_NUM_THREADS=2"}});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("Error in file 'parameters.in', " + std::string(c.message)), std::string::npos) << run.err;
    EXPECT_EQ(run.files, (std::set<std::string>{"parameters.in", "peaks.txt"}));
  }
}

// A run of the Sellmeier droplet's two frames (tests/data/sellmeier) in `folder`, frames
// `frames`, with a dispersion line (or none).
RunResult run_droplet(const std::filesystem::path& folder, const std::string& frames, const std::string& below) {
  std::filesystem::create_directories(folder);
  const auto data = std::filesystem::path(QUOLIN_TEST_DATA_DIR) / "sellmeier" / "two_terms_peaks.txt";
  std::filesystem::copy_file(data, folder / "peaks.txt");
  const SettingsFile settings{
      .prefix = "run", .frames = frames, .k_c = "1", .guess_s = "1.33", .guess_c = "1.33", .ratios = "1 1 0.01"};
  std::ofstream(folder / "parameters.in", std::ios::binary) << settings.text() + below;
  return run_quolin(folder, ChildSettings{.environment = {"OMP_NUM_THREADS=2"}});
}

std::map<std::string, std::string> result_bytes(const std::filesystem::path& folder) {
  std::map<std::string, std::string> bytes;
  for (const std::string& name : files_in(folder))
    if (name != "parameters.in" && name != "peaks.txt") bytes[name] = file_bytes(folder / name);
  return bytes;
}

// A run with the Sellmeier model names it in the console, the report and the run record;
// the parts of a split run merge into the single run's files byte for byte, and a part
// fitted with another model is refused.
TEST(DispersionSetting, ASellmeierRunIsRecordedAndItsPartsMerge) {
  TempFolder folder;
  const std::string line = "dispersion: sellmeier 0.1 3\n";
  const RunResult single = run_droplet(folder.path() / "single", "1 2 1", line);
  ASSERT_EQ(single.status, 0) << single.err;
  const std::string formula = "RICore = sqrt(1 + B1c/(1 - 0.010000000000000002*v^2) + B2c/(1 - 9*v^2))";
  EXPECT_NE(single.out.find(formula + "\r\n"), std::string::npos) << single.out;
  EXPECT_NE(file_bytes(folder.path() / "single" / "run.txt").find(" " + formula + "\r\n"), std::string::npos);
  const std::string record = file_bytes(folder.path() / "single" / "run-Run.txt");
  EXPECT_NE(record.find("dispersion = sellmeier 0.1 3\r\ncoefficient_names = B1c B2c B1s\r\n"), std::string::npos)
      << record;

  ASSERT_EQ(run_droplet(folder.path() / "a", "1 1 1", line).status, 0);
  ASSERT_EQ(run_droplet(folder.path() / "b", "2 2 1", line).status, 0);
  ASSERT_EQ(run_droplet(folder.path() / "cauchy", "2 2 1", "").status, 0);
  std::filesystem::create_directory(folder.path() / "merged");
  {
    const WorkingFolder inside(folder.path() / "merged");
    std::ostringstream out, err;
    EXPECT_EQ(merge_command({"run", "../a/run", "../b/run"}, out, err), 0) << err.str();
  }
  EXPECT_EQ(result_bytes(folder.path() / "merged"), result_bytes(folder.path() / "single"));

  std::filesystem::create_directory(folder.path() / "mixed");
  std::ostringstream mixed_out, mixed_err;
  EXPECT_EQ(merge_command({(folder.path() / "mixed" / "run").string(), (folder.path() / "a" / "run").string(),
                           (folder.path() / "cauchy" / "run").string()},
                          mixed_out, mixed_err),
            2);
  EXPECT_NE(mixed_err.str().find("differ: only the first has 'coefficient_names' in its run record"), std::string::npos)
      << mixed_err.str();
  EXPECT_TRUE(files_in(folder.path() / "mixed").empty());
}

}  // namespace
}  // namespace quolin::test
