// What a run says once about its peak list: polarization codes other than 0 and 1 (read as
// TM) and frames that hold a mode twice, which get the status duplicate_mode and are not
// fitted; on the console, in the run record and in the summary, and through a merge.
#include <gtest/gtest.h>

#include <algorithm>

#include "command_line.hpp"
#include "io/peak_list.hpp"
#include "temp_folder.hpp"
#include "working_folder.hpp"

namespace quolin {
namespace {

using test::lines_of;
using test::run_command;
using test::SettingsFile;
using test::TempFolder;

PeakList read_list(const std::string& text) {
  TempFolder folder;
  folder.write("peaks.txt", text);
  test::WorkingFolder working(folder.path());
  return read_peak_list("peaks.txt");
}

std::vector<std::string> notes_of(const PeakList& list) {
  std::vector<std::string> texts;
  for (const auto& note : list.notes()) texts.push_back(note.key + ": " + note.text);
  return texts;
}

TEST(PeakListNotes, PolarizationCodesAndDuplicates) {
  struct Case {
    const char* what;
    std::string list;
    std::vector<std::string> notes;
    std::vector<std::string> duplicates;  // duplicate_mode() of frames 1, 2, ...
  };
  const Case cases[] = {
      {"0 and 1 only, each mode once per frame", "1 0.6 30 1 0\n1 0.6 30 1 1\n2 0.6 30 1 0\n", {}, {"", ""}},
      {"codes 1 and 2",
       "1 0.6 30 1 1\n1 0.61 29 1 2\n1 0.62 28 1 2\n",
       {"polarization_note: peaks.txt: 2 lines have a polarization other than 0 and 1 (2; first on line 2), read "
        "as TM like any value but 0. Use 0 for TE and 1 for TM: a list coded 1 and 2 is all TM"},
       {""}},
      {"more codes than are shown",
       "1 0.6 30 1 -1\n1 0.61 29 1 7\n1 0.62 28 1 2\n1 0.63 27 1 3\n\n1 0.64 26 1 5\n",
       {"polarization_note: peaks.txt: 5 lines have a polarization other than 0 and 1 (-1, 7, 2, ...; first on line "
        "1), read as TM like any value but 0. Use 0 for TE and 1 for TM: a list coded 1 and 2 is all TM"},
       {""}},
      {"a mode twice in frame 2, the first pair named",
       "1 0.6 30 1 0\n2 0.6 31 1 1\n2 0.61 30 1 0\n2 0.62 31 1 1\n2 0.63 30 1 0\n3 0.6 30 1 0\n",
       {"duplicate_mode_note: peaks.txt: 1 frame holds a mode (number, order, polarization) twice; the first, frame "
        "2: mode 30 order 1 TE is on lines 3 and 5 (wavelengths 0.61 and 0.63 um). Such a frame is not fitted "
        "(duplicate_mode)"},
       {"", "mode 30 order 1 TE is on lines 3 and 5 (wavelengths 0.61 and 0.63 um)", ""}},
      {"code 2 and code 1 are one polarization",
       "1 0.6 30 1 1\n1 0.61 30 1 2\n3 0.6 30 1 0\n3 0.6 30 1 0\n",
       {"polarization_note: peaks.txt: 1 line has a polarization other than 0 and 1 (2; first on line 2), read as "
        "TM like any value but 0. Use 0 for TE and 1 for TM: a list coded 1 and 2 is all TM",
        "duplicate_mode_note: peaks.txt: 2 frames hold a mode (number, order, polarization) twice; the first, frame "
        "1: mode 30 order 1 TM is on lines 1 and 2 (wavelengths 0.6 and 0.61 um). Such a frame is not fitted "
        "(duplicate_mode)"},
       {"mode 30 order 1 TM is on lines 1 and 2 (wavelengths 0.6 and 0.61 um)", "",
        "mode 30 order 1 TE is on lines 3 and 4 (wavelengths 0.6 and 0.6 um)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PeakList list = read_list(c.list);
    EXPECT_EQ(notes_of(list), c.notes);
    ASSERT_EQ(list.last_frame(), static_cast<int_t>(c.duplicates.size()));
    for (int_t f = 1; f <= list.last_frame(); ++f)
      EXPECT_EQ(list.duplicate_mode(f), c.duplicates[static_cast<std::size_t>(f - 1)]) << "frame " << f;
  }
  EXPECT_EQ(read_list("1 0.6 30 1 2\n").frame(1)[0].mode.polarization, Polarization::tm);
}

TEST(PeakListNotes, WavelengthUnitFromTheMedianWavelength) {
  struct Case {
    std::string list;
    const char* note;  // the run record's wavelength_unit value
  };
  const Case cases[] = {
      {"1 0.6 30 1 0\n1 0.62 29 1 0\n1 650 28 1 0\n", "um (median wavelength 0.62 of the peak list; radii in um)"},
      {"1 600 30 1 0\n1 620.5 29 1 0\n1 0.65 28 1 0\n", "nm (median wavelength 600 of the peak list; radii in nm)"},
      {"1 600 30 1 0\n1 620.5 29 1 0\n", "nm (median wavelength 620.5 of the peak list; radii in nm)"},
      {"1 100 30 1 0\n", "nm (median wavelength 100 of the peak list; radii in nm)"},
      {"1 99.9 30 1 0\n", "um (median wavelength 99.9 of the peak list; radii in um)"},
      {"1 0.1 30 1 0\n", "um (median wavelength 0.1 of the peak list; radii in um)"},
      {"1 6e-7 30 1 0\n1 6.1e-7 30 1 0\n",
       "unknown (median wavelength 6.1e-07 of the peak list; radii in the unit of the wavelengths)"},
      {"1 1e5 30 1 0\n", "unknown (median wavelength 1e+05 of the peak list; radii in the unit of the wavelengths)"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_list(c.list).wavelength_unit_note(), c.note) << c.list;
  EXPECT_EQ(read_list("1 612 30 1 0\n1 612 30 1 0\n").duplicate_mode(1),
            "mode 30 order 1 TE is on lines 1 and 2 (wavelengths 612 and 612 nm)");
  EXPECT_EQ(read_list("1 6e-7 30 1 0\n1 6e-7 30 1 0\n").duplicate_mode(1),
            "mode 30 order 1 TE is on lines 1 and 2 (wavelengths 6e-07 and 6e-07)");
}

// Three frames of three peaks; frame 2's second line repeats its first mode, and one code is 2.
std::string list_with_a_duplicate() {
  return "1 0.60 30 1 0\n1 0.62 29 1 1\n1 0.64 28 1 0\n"
         "2 0.60 30 1 0\n2 0.62 30 1 0\n2 0.64 28 1 0\n"
         "3 0.60 30 1 0\n3 0.62 29 1 2\n3 0.64 28 1 0\n";
}

const char* const duplicate_note =
    "peaks.txt: 1 frame holds a mode (number, order, polarization) twice; the first, frame 2: mode 30 order 1 TE is "
    "on lines 4 and 5 (wavelengths 0.6 and 0.62 um). Such a frame is not fitted (duplicate_mode)";
const char* const code_note =
    "peaks.txt: 1 line has a polarization other than 0 and 1 (2; first on line 8), read as TM like any value but 0. "
    "Use 0 for TE and 1 for TM: a list coded 1 and 2 is all TM";

TEST(PeakListNotes, RunReportsThemOnceAndSkipsTheDuplicateFrame) {
  TempFolder folder;
  folder.write("parameters.in", SettingsFile{}.text());
  folder.write("peaks.txt", list_with_a_duplicate());
  const auto run = run_command(folder.path(), {}, "OMP_NUM_THREADS=2");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const auto console = lines_of(run.out);
  EXPECT_EQ(std::count(console.begin(), console.end(), code_note), 1);
  EXPECT_EQ(std::count(console.begin(), console.end(), duplicate_note), 1);
  EXPECT_EQ(
      std::count(console.begin(), console.end(),
                 "Frame 2 status: duplicate_mode (mode 30 order 1 TE is on lines 4 and 5 (wavelengths 0.6 and 0.62 "
                 "um); remove one of them)"),
      1);
  // The notes stand before the frames, after the settings.
  const auto note = std::find(console.begin(), console.end(), code_note);
  const auto frame_1 = std::find_if(console.begin(), console.end(),
                                    [](const std::string& line) { return line.find("Frame: 1 of 3") != line.npos; });
  EXPECT_LT(note, frame_1);

  const auto record = lines_of(folder.read("run1-Run.txt"));
  EXPECT_EQ(std::count(record.begin(), record.end(),
                       "wavelength_unit = um (median wavelength 0.62 of the peak list; radii in um)"),
            1);
  EXPECT_EQ(std::count(record.begin(), record.end(), std::string("polarization_note = ") + code_note), 1);
  EXPECT_EQ(std::count(record.begin(), record.end(), std::string("duplicate_mode_note = ") + duplicate_note), 1);

  const auto summary = lines_of(folder.read("run1-Summary.csv"));
  ASSERT_EQ(summary.size(), 4u);
  EXPECT_EQ(summary[2].rfind("2,duplicate_mode,3,nan,", 0), 0u) << summary[2];
  EXPECT_NE(
      summary[2].find("\"mode 30 order 1 TE is on lines 4 and 5 (wavelengths 0.6 and 0.62 um); remove one of them\""),
      std::string::npos);
  EXPECT_EQ(summary[1].rfind("1,", 0), 0u);
  EXPECT_EQ(summary[3].rfind("3,", 0), 0u);
  // Frame 2 is not fitted: no S-versus-r file, no row in the index-and-radius table.
  EXPECT_FALSE(folder.files().contains("Svsr-2-run1.txt"));
  EXPECT_TRUE(folder.files().contains("Svsr-3-run1.txt"));
  EXPECT_EQ(lines_of(folder.read("run1-IndexAndRadius.txt")).size(), 3u);
}

// Parts split around the duplicate frame merge into the files of one run.
TEST(PeakListNotes, DuplicateFrameMerges) {
  TempFolder folder;
  folder.write("parameters.in", SettingsFile{}.text());
  folder.write("peaks.txt", list_with_a_duplicate());
  ASSERT_EQ(run_command(folder.path(), {}, "OMP_NUM_THREADS=2").status, 0);
  ASSERT_EQ(run_command(folder.path(), {"--frames", "1:2:1", "--prefix", "a"}, "OMP_NUM_THREADS=2").status, 0);
  ASSERT_EQ(run_command(folder.path(), {"--frames", "3:3:1", "--prefix", "b"}, "OMP_NUM_THREADS=2").status, 0);
  const auto merge = run_command(folder.path(), {"merge", "merged", "a", "b"});
  ASSERT_EQ(merge.status, 0) << merge.err;
  for (const char* suffix : {".txt", "-IndexAndRadius.txt", "-Summary.csv", "-Ratios.csv", "-Run.txt"}) {
    std::string expected = folder.read(std::string("run1") + suffix);
    // The run record names the prefix it was written for.
    if (std::string(suffix) == "-Run.txt") expected.replace(expected.find("prefix = run1\r\n"), 13, "prefix = merged");
    EXPECT_EQ(folder.read(std::string("merged") + suffix), expected) << suffix;
  }
}

}  // namespace
}  // namespace quolin
