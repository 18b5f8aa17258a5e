// The dispersion line of parameters.in, end to end: the program run in a folder with a
// settings file that chooses a model below its fifteen lines, or refuses the choice.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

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

}  // namespace
}  // namespace quolin::test
