// The refusal of a parameters.in that cannot be read: after the reader's two lines, which
// line does not hold what its place needs, what it holds, whether a line is missing or one
// too many, and the layout of the fifteen lines.
#include <gtest/gtest.h>

#include <sstream>

#include "failure_lines.hpp"
#include "io/settings.hpp"
#include "settings_layout_line.hpp"
#include "temp_folder.hpp"
#include "working_folder.hpp"

namespace quolin {
namespace {

using test::SettingsFile;

// The lines of SettingsFile{}.text() (1 to 15), edited.
std::string without_line(int number) {
  std::istringstream in(SettingsFile{}.text());
  std::string text, line;
  for (int i = 1; std::getline(in, line); ++i)
    if (i != number) text += line + "\n";
  return text;
}

std::string first_lines(int count) {
  std::istringstream in(SettingsFile{}.text());
  std::string text, line;
  for (int i = 1; i <= count && std::getline(in, line); ++i) text += line + "\n";
  return text;
}

std::string with_line_after(int number, const std::string& extra) {
  std::istringstream in(SettingsFile{}.text());
  std::string text, line;
  for (int i = 1; std::getline(in, line); ++i) {
    text += line + "\n";
    if (i == number) text += extra + "\n";
  }
  return text;
}

std::vector<std::string> refusal_of(const std::string& content) {
  test::TempFolder folder;
  folder.write("parameters.in", content);
  test::WorkingFolder working(folder.path());
  return test::failure_lines([] { read_settings(); }, "read_settings accepted\n" + content);
}

TEST(SettingsLayout, ReadFailureSaysWhichLineHoldsWhat) {
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> lines;  // all but the layout line, which ends every refusal
  };
  const Case cases[] = {
      {"the heading of the frames deleted",
       without_line(5),
       {"Error in file 'parameters.in', line 6, item 1", "Run-time error: Bad integer for item 1 in list input",
        "Line 5 should hold a heading line (any text, even none); it holds the values '1 -1 1'",
        "Lines 3 to 5 and those after them hold what the line below each should: a line is missing above line 5, at "
        "line 3 or later (a heading line must be there, even empty)"}},
      {"the first line deleted",
       without_line(1),
       {"Error in file 'parameters.in', line 6, item 1", "Run-time error: Bad integer for item 1 in list input",
        "Line 4 should hold the prefix of the result files; it holds 'First frame, last frame (-1: all), frame step:'",
        "Lines 1 to 4 and those after them hold what the line below each should: a line is missing above line 4, at "
        "line 1 or later (a heading line must be there, even empty)"}},
      {"the heading of the ratio grid deleted",
       without_line(14),
       {"Error in file 'parameters.in', line 15, item 1", "Run-time error: End of file",
        "Line 14 should hold a heading line (any text, even none); it holds the values '0.7 0.7 0.1'",
        "It and the lines after it hold what the line below each should: a line is missing just above line 14 (a "
        "heading line must be there, even empty)"}},
      {"the frames line written twice",
       with_line_after(6, "1 -1 1"),
       {"Error in file 'parameters.in', line 9, item 1", "Run-time error: Bad integer for item 1 in list input",
        "Line 7 should hold a heading line (any text, even none); it holds the values '1 -1 1'",
        "The lines after it hold what the line above each should: one of lines 6 to 7 is one line too many"}},
      {"a comment line after the starting shell index",
       with_line_after(12, "water"),
       {"Error in file 'parameters.in', line 13, item 1", "Run-time error: Bad real number in item 1 of list input",
        "Line 13 should hold the starting core index (a number such as 1.333); it holds 'water'",
        "The lines after it hold what the line above each should: line 13 is one line too many"}},
      {"the shell terms left empty",
       SettingsFile{}.text_with(&SettingsFile::k_s, ""),
       {"Error in file 'parameters.in', line 11, item 1", "Run-time error: Bad integer for item 1 in list input",
        "Line 9 should hold the number of shell dispersion terms (a whole number from 0 to 5); it holds nothing",
        "A value line left empty makes the read take its values from the lines after it"}},
      {"a word for a frame",
       SettingsFile{}.text_with(&SettingsFile::frames, "1 last 1"),
       {"Error in file 'parameters.in', line 6, item 2", "Run-time error: Bad integer for item 2 in list input",
        "Line 6 should hold the first frame, the last frame and the frame step (three whole numbers, such as 1 -1 1); "
        "it holds '1 last 1'"}},
      {"bytes that are no text, shown as ? and cut",
       "a\nb\nc\nd\ne\n\x01\x02" + std::string(70, 'x') + "\n",
       {"Error in file 'parameters.in', line 6, item 1", "Run-time error: Bad integer for item 1 in list input",
        "Line 6 should hold the first frame, the last frame and the frame step (three whole numbers, such as 1 -1 1); "
        "it holds '??" +
            std::string(58, 'x') + "...'"}},
      {"a file of ten lines that fit",
       first_lines(10),
       {"Error in file 'parameters.in', line 11, item 1", "Run-time error: End of file",
        "parameters.in ends after line 10; line 11 should hold a heading line (any text, even none)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> expected = c.lines;
    expected.push_back(test::settings_layout_line);
    EXPECT_EQ(refusal_of(c.content), expected);
  }
}

// A file the read takes is read as before, even where its lines do not look like their
// places: the layout only explains a failure.
TEST(SettingsLayout, FileThatReadsIsNotChecked) {
  test::TempFolder folder;
  folder.write("parameters.in", SettingsFile{.peaks = "peaks.txt my peaks", .frames = "1 -1 1 frames"}.text());
  test::WorkingFolder working(folder.path());
  const Settings settings = read_settings();
  EXPECT_EQ(settings.peak_list, "peaks.txt");
  EXPECT_EQ(settings.frames.step, 1);
}

}  // namespace
}  // namespace quolin
