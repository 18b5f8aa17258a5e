// The input forms against what gfortran's runtime assigned when it ran the same read
// statements on the same fixture files (tools/gfortran_forms/generate.sh), plus the
// error report and the line bookkeeping of the reader.
#include <gtest/gtest.h>

#include <cstdio>

#include "failure_lines.hpp"
#include "temp_folder.hpp"
#include "textio/textio.hpp"
#include "textio_test_data.hpp"

namespace quolin::textio {
namespace {

using test::failure_lines;
using test::textio_data;

// Empty fields are kept, because the part between two adjacent separators is pushed like the
// others and the last push takes whatever remains: "ok||5" gives "ok", "" and "5". The comparison
// by field position further down depends on this.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
    parts.push_back(text.substr(start, end - start));
  parts.push_back(text.substr(start));
  return parts;
}

// Hex keeps blanks and control characters visible, and a '|' read from a file cannot be mistaken
// for a field separator. The loop variable is unsigned so that bytes from 80 hex up are not
// sign-extended and stay two digits, which with the terminator just fill the buffer.
std::string hex_of_text(const std::string& text) {
  std::string hex;
  char code[3];
  for (unsigned char c : text) {
    std::snprintf(code, sizeof code, "%02X", c);
    hex += code;
  }
  return hex;
}

// Searching backwards from position 0 can only match at the start, so these are prefix tests and
// the item number after them is left open.
bool is_standard_message(const std::string& message) {
  return message == "End of file" || message.rfind("Bad integer for item ", 0) == 0 ||
         message.rfind("Bad real number in item ", 0) == 0;
}

// Runs one statement of the plan with the same presets as the Fortran program and gives
// "state|message|values" as that program writes it.
std::string run_statement(ListReader& reader, const std::string& statement) {
  // An item that the read leaves unassigned keeps its preset, which then appears among the values
  // and is compared like any other result.
  int_t i1 = -777, i2 = -777, i3 = -777;
  real_t r1 = -7.77, r2 = -7.77, r3 = -7.77;
  std::string t100(100, '~'), t10(10, '~'), t1(1, '~');
  const auto h = test::hex_of_double;
  std::string values;
  try {
    if (statement == "A1") {
      t1 = std::string(1, reader.read_a1());
      values = hex_of_text(t1);
    } else if (statement == "T100") {
      reader.read({TextTarget{&t100, 100}});
      values = hex_of_text(t100);
    } else if (statement == "T1") {
      reader.read({TextTarget{&t1, 1}});
      values = hex_of_text(t1);
    } else if (statement == "I1") {
      reader.read({&i1});
      values = std::to_string(i1);
    } else if (statement == "I3") {
      reader.read({&i1, &i2, &i3});
      values = std::to_string(i1) + "|" + std::to_string(i2) + "|" + std::to_string(i3);
    } else if (statement == "R1") {
      reader.read({&r1});
      values = h(r1);
    } else if (statement == "R3") {
      reader.read({&r1, &r2, &r3});
      values = h(r1) + "|" + h(r2) + "|" + h(r3);
    } else if (statement == "P5") {
      reader.read({&r1, &r2, &i1, &i2, &i3});
      values = h(r1) + "|" + h(r2) + "|" + std::to_string(i1) + "|" + std::to_string(i2) + "|" + std::to_string(i3);
    } else if (statement == "M3") {
      reader.read({&i1, &r1, TextTarget{&t10, 10}});
      values = std::to_string(i1) + "|" + h(r1) + "|" + hex_of_text(t10);
    } else if (statement == "COUNT") {
      // Here the end of the file is the normal way out of the loop, so the statement ends as "ok"
      // with the number of successful reads.
      int count = 0;
      while (reader.read_or_end({TextTarget{&t1, 1}})) ++count;
      values = std::to_string(count);
    } else {
      ADD_FAILURE() << "unknown statement " << statement;
    }
  } catch (const RunFailure& failure) {
    // The checks are EXPECT, not ASSERT, because ASSERT returns without a value and cannot be used
    // in a function that returns a string.
    EXPECT_EQ(failure.lines().size(), 2u);
    const std::string prefix = "Run-time error: ";
    const std::string& line = failure.lines().back();
    EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
    const std::string message = line.substr(prefix.size());
    // A failed statement reports no values, even if some items were assigned before the error. The
    // closing bar still gives three fields when split, the last one empty.
    return (message == "End of file" ? "end|" : "error|") + message + "|";
  }
  return "ok||" + values;
}

// A plan line is a file name followed by statements. An expected line holds the file name,
// statement number, statement, state, message and then the values, so its fields from 3 on line up
// with those of run_statement from 0 on.
TEST(ListDirectedRead, AssignsWhatGfortranAssigns) {
  const std::string dir = textio_data("read/");
  const auto expected_lines = test::lf_lines(dir + "read_results.txt");
  std::size_t next = 0;
  int statements = 0;
  for (const auto& plan_line : test::lf_lines(dir + "plan.txt")) {
    const auto words = split(plan_line, ' ');
    // One reader serves all the statements of a plan line, so each statement starts where the one
    // before it left the file.
    ListReader reader(dir + words[0]);
    for (std::size_t k = 1; k < words.size(); ++k) {
      ASSERT_LT(next, expected_lines.size());
      const auto expected = split(expected_lines[next++], '|');
      ASSERT_EQ(expected[0], words[0]);
      ASSERT_EQ(expected[2], words[k]);
      const auto got = split(run_statement(reader, words[k]), '|');
      ++statements;
      SCOPED_TRACE(words[0] + " statement " + expected[1] + " " + words[k]);
      EXPECT_EQ(got[0], expected[3]);
      // Other messages are not compared word for word; for them only the state and the values must
      // agree.
      if (is_standard_message(expected[4])) {
        EXPECT_EQ(got[1], expected[4]);
      }
      EXPECT_EQ(std::vector<std::string>(got.begin() + 2, got.end()),
                std::vector<std::string>(expected.begin() + 5, expected.end()));
      // The expected file has no lines for statements after a failed one. Going on would put the
      // two files out of step, and the checks of file name and statement above would fail.
      if (expected[3] != "ok") break;
    }
  }
  // Expected lines left over would mean that part of the plan was not run, and the lower bound on
  // the count keeps a nearly empty plan from passing.
  EXPECT_EQ(next, expected_lines.size());
  EXPECT_GT(statements, 150);
}

// A file in a temporary folder of its own, removed at the end of the test.
class TempFile {
 public:
  // The folder member is constructed before this body runs, so it exists when the file is written.
  explicit TempFile(const std::string& bytes) { folder_.write(name, bytes); }
  std::string path() const { return (folder_.path() / name).string(); }

 private:
  static constexpr const char* name = "input.txt";
  test::TempFolder folder_;
};

TEST(ListDirectedRead, ErrorReportNamesFileLineAndItem) {
  TempFile file("h\n\n1 2.5 3\n");
  ListReader reader(file.path());
  reader.read_a1();
  int_t a = 0, b = 0, c = 0;
  EXPECT_EQ(failure_lines(
                [&] {
                  reader.read({&a, &b, &c});
                },
                "read a bad integer"),
            (std::vector<std::string>{"Error in file '" + file.path() + "', line 3, item 2",
                                      "Run-time error: Bad integer for item 2 in list input"}));
}

TEST(ListDirectedRead, EndOfFileReportNamesTheLineAfterTheLast) {
  TempFile file("1\n2\n");
  ListReader reader(file.path());
  int_t a = 0, b = 0, c = 0;
  EXPECT_EQ(
      failure_lines(
          [&] {
            reader.read({&a, &b, &c});
          },
          "read past the end of the file"),
      (std::vector<std::string>{"Error in file '" + file.path() + "', line 3, item 3", "Run-time error: End of file"}));
}

TEST(ListDirectedRead, MissingFileIsAFailure) {
  const auto lines = failure_lines([] { ListReader reader("/nonexistent/quolin/file.in"); }, "opened a missing file");
  // The size must be asserted before lines[1] is used. Only the path is looked for in that line,
  // so the rest of its wording is free.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("/nonexistent/quolin/file.in"), std::string::npos);
}

TEST(ListDirectedRead, StatementLineIsTheLineOfTheFirstValue) {
  TempFile file("\n\n  \n7 8\r\n\r\n9\n");
  ListReader reader(file.path());
  int_t a = 0, b = 0;
  reader.read({&a, &b});
  EXPECT_EQ(reader.statement_line(), 4);
  reader.read({&a});
  EXPECT_EQ(reader.statement_line(), 6);
  EXPECT_EQ(a, 9);
}

// The lines are 31 to 35 bytes long, depending on the digits of the number, and add up to nearly
// 690 kB. The words after the fifth value must be dropped with the rest of the line, or the next
// statement would meet "and" instead of a number.
TEST(ListDirectedRead, LongFileWithLinesAcrossReadBlocks) {
  std::string bytes;
  const int lines = 20000;
  for (int i = 1; i <= lines; ++i) bytes += std::to_string(i) + " 500.25 12 1 0 and more text\r\n";
  TempFile file(bytes);
  ListReader reader(file.path());
  real_t frame = 0, wavelength = 0;
  int_t n = 0, l = 0, p = 0;
  for (int i = 1; i <= lines; ++i) {
    reader.read({&frame, &wavelength, &n, &l, &p});
    // ASSERT stops at the first line that is out of step, rather than reporting thousands of
    // failures that follow from it.
    ASSERT_EQ(frame, i);
    ASSERT_EQ(reader.statement_line(), i);
  }
  EXPECT_EQ(wavelength, 500.25);
  EXPECT_FALSE(reader.read_or_end({&n}));
}

}  // namespace
}  // namespace quolin::textio
