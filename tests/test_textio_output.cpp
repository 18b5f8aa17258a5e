// The output forms against what gfortran's runtime wrote for the same values
// (tools/gfortran_forms/generate.sh), plus the worked examples of each form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "textio/textio.hpp"
#include "textio_test_data.hpp"

namespace quolin::textio {
namespace {

using test::textio_data;

// The values are stored as the hex of their bits, so no decimal conversion can alter them before
// they are rendered. Their order matters: line i of each expected file of reals is the rendering
// of value i.
std::vector<double> reference_doubles() {
  std::vector<double> values;
  for (const auto& hex : test::lf_lines(textio_data("doubles.hex"))) values.push_back(test::double_from_hex(hex));
  return values;
}

std::vector<int_t> reference_integers() {
  std::vector<int_t> values;
  for (const auto& line : test::lf_lines(textio_data("integers.txt"))) values.push_back(std::stoi(line));
  return values;
}

// Compares a form of every reference double with gfortran's rendering, and reports the
// first few differences with the bits of the value.
template <class Render>
void expect_doubles_match(const std::string& file, Render render) {
  // The sizes are asserted first because the loop indexes both lists with i, and the lower bound
  // keeps empty or truncated data files from passing.
  const auto values = reference_doubles();
  const auto expected = test::lf_lines(textio_data(file));
  ASSERT_EQ(values.size(), expected.size()) << file;
  ASSERT_GT(values.size(), 9000u);
  int failures = 0;
  for (std::size_t i = 0; i < values.size() && failures < 10; ++i) {
    // The renderer gets the whole list and an index, not a single value, because the progress
    // message is made from three values.
    const std::string got = render(values, i);
    if (got != expected[i]) {
      ++failures;
      ADD_FAILURE() << file << " case " << i << " bits " << test::hex_of_double(values[i]) << ": got [" << got
                    << "] expected [" << expected[i] << "]";
    }
  }
}

TEST(ListDirectedOutput, RealsMatchGfortran) {
  expect_doubles_match("list_real.txt", [](const auto& v, std::size_t i) { return list_record({v[i]}); });
}

TEST(NumberText, RealsMatchGfortran) {
  expect_doubles_match("number_text_real.txt", [](const auto& v, std::size_t i) { return number_text(v[i]); });
}

TEST(FixedField, F20_3MatchesGfortran) {
  expect_doubles_match("f20_3.txt", [](const auto& v, std::size_t i) { return fixed_field(v[i], 20, 3); });
}

TEST(FixedField, F8_6MatchesGfortran) {
  expect_doubles_match("f8_6.txt", [](const auto& v, std::size_t i) { return fixed_field(v[i], 8, 6); });
}

TEST(FixedField, F5_1MatchesGfortran) {
  expect_doubles_match("f5_1.txt", [](const auto& v, std::size_t i) { return fixed_field(v[i], 5, 1); });
}

// Message i takes values i, i + 1 and i + 2, wrapping round at the end of the list: the last
// message takes the last value followed by the first two. This gives as many messages as values.
TEST(ProgressMessage, MatchesGfortranFormatWithTl10) {
  expect_doubles_match("progress.txt", [](const auto& v, std::size_t i) {
    const std::size_t n = v.size();
    return progress_message(v[i], v[(i + 1) % n], v[(i + 2) % n]);
  });
}

// One list of integers is checked against three files, so all the sizes are asserted before any
// indexing. The single character from digit_field is made a string to compare with a whole line.
TEST(IntegerForms, MatchGfortran) {
  const auto values = reference_integers();
  const auto list = test::lf_lines(textio_data("list_integer.txt"));
  const auto text = test::lf_lines(textio_data("number_text_integer.txt"));
  const auto i1 = test::lf_lines(textio_data("i1.txt"));
  ASSERT_EQ(values.size(), list.size());
  ASSERT_EQ(values.size(), text.size());
  ASSERT_EQ(values.size(), i1.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(list_record({values[i]}), list[i]) << values[i];
    EXPECT_EQ(number_text(values[i]), text[i]) << values[i];
    EXPECT_EQ(std::string(1, digit_field(values[i])), i1[i]) << values[i];
  }
}

TEST(ListDirectedOutput, MixedRecordsMatchGfortran) {
  using namespace std::string_view_literals;
  const std::string_view tab = "\t";
  // The records must stay in the order of the lines of list_mixed.txt. Together they cover text
  // next to text, text next to numbers, tabs, empty texts and an empty record. Comparing the whole
  // vectors also checks the number of records.
  const std::vector<std::string> got = {
      list_record({"Frame:"sv, tab, "abc"sv}),
      list_record({0.5, tab, 1.0}),
      list_record({}),
      list_record({int_t{5}, "x"sv, 2.5, "a"sv, "b"sv, int_t{-7}}),
      list_record({" lead"sv, "trail  "sv, int_t{3}}),
      list_record({1.0, 2.0, int_t{3}}),
      list_record({"a"sv}),
      list_record({std::numeric_limits<int_t>::min(), "z"sv, -0.0}),
      list_record({tab, 1.0e-5, tab, "end"sv}),
      list_record({"Frame"sv, tab, "Outer Radius"sv, tab}),
      list_record({""sv, "x"sv}),
      list_record({int_t{1}, ""sv}),
      list_record({"mc"sv, "0"sv, tab, "ms"sv, "1"sv}),
  };
  EXPECT_EQ(got, test::lf_lines(textio_data("list_mixed.txt")));
}

// Each real takes 26 characters, and the five blanks at the end stand where an exponent would go.
// With 17 significant digits, 1.0e16 still fits without an exponent, while 1.0e17 would need 18
// digits and gets one. At the small end 0.1 is written plainly, but the next double below it is
// 9.9999999999999992E-002.
TEST(ListDirectedOutput, WorkedExamples) {
  const struct {
    double value;
    const char* record;
  } cases[] = {
      {1.0, "   1.0000000000000000     "},
      {0.1, "  0.10000000000000001     "},
      {2.0 / 3.0, "  0.66666666666666663     "},
      {-2.5, "  -2.5000000000000000     "},
      {123.456, "   123.45600000000000     "},
      {0.0, "   0.0000000000000000     "},
      {1.0e-5, "   1.0000000000000001E-005"},
      {1.0e16, "   10000000000000000.     "},
      {1.0e17, "   1.0000000000000000E+017"},
      {-0.0, "  -0.0000000000000000     "},
      {std::nextafter(0.1, 0.0), "   9.9999999999999992E-002"},
      {-std::numeric_limits<double>::infinity(), "                 -Infinity"},
      {std::numeric_limits<double>::quiet_NaN(), "                       NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(list_record({c.value}), c.record) << c.value;
  EXPECT_EQ(list_record({int_t{5}}), "           5");
  // number_text gives the same digits as the list form but without the blanks around them.
  EXPECT_EQ(number_text(int_t{-3}), "-3");
  EXPECT_EQ(number_text(1.0e-5), "1.0000000000000001E-005");
}

// With width 8 and 6 decimals, 0.5 just fits, but -0.5 would need nine characters, so the zero
// before the point is dropped. 1000.0 needs six characters in a field of five and becomes
// asterisks. An infinity is spelled out where the width allows, as in the field of eight, and
// shortened in the field of five.
TEST(FixedField, WorkedExamples) {
  EXPECT_EQ(fixed_field(0.5, 8, 6), "0.500000");
  EXPECT_EQ(fixed_field(1.0, 8, 6), "1.000000");
  EXPECT_EQ(fixed_field(25.0, 5, 1), " 25.0");
  EXPECT_EQ(fixed_field(100.0, 5, 1), "100.0");
  EXPECT_EQ(fixed_field(1000.0, 5, 1), "*****");
  EXPECT_EQ(fixed_field(-0.5, 8, 6), "-.500000");
  EXPECT_EQ(fixed_field(12.3456, 20, 3), std::string(14, ' ') + "12.346");
  EXPECT_EQ(fixed_field(std::nan(""), 5, 1), "  NaN");
  EXPECT_EQ(fixed_field(-HUGE_VAL, 5, 1), " -Inf");
  EXPECT_EQ(fixed_field(HUGE_VAL, 8, 6), "Infinity");
}

// The field is one character wide, so 10 and -1, which need two, become an asterisk.
TEST(DigitField, DigitsAndAsterisk) {
  EXPECT_EQ(digit_field(0), '0');
  EXPECT_EQ(digit_field(9), '9');
  EXPECT_EQ(digit_field(10), '*');
  EXPECT_EQ(digit_field(-1), '*');
}

// An empty record or line still writes its line end, and trailing blanks are kept. The integer is
// right-justified in 12 characters.
TEST(Records, EndWithCarriageReturnLineFeed) {
  std::ostringstream out;
  write_record(out, list_record({int_t{5}}));
  write_record(out, list_record({}));
  write_console_line(out, "Running Quolin");
  write_console_line(out, "");
  write_console_line(out, "trailing  ");
  EXPECT_EQ(out.str(), "           5\r\n\r\nRunning Quolin\r\n\r\ntrailing  \r\n");
}

// A carriage return alone sends the cursor back to the start of the line, so on a terminal the
// next message overwrites this one. The percentage fills five characters, as in " 50.0" and
// "100.0", so these two messages are equally long and nothing of the first remains.
TEST(ProgressMessage, ExampleWithoutLineEnd) {
  std::ostringstream out;
  write_progress(out, 0.5, 0.9, 50.0);
  write_progress(out, 0.9, 0.9, 100.0);
  EXPECT_EQ(out.str(),
            "Fitting ratio 0.500000 of 0.900000,  50.0 percent complete\r"
            "Fitting ratio 0.900000 of 0.900000, 100.0 percent complete\r");
}

}  // namespace
}  // namespace quolin::textio
