// The text forms in which every number and text is read and written: list-directed
// records and reads, number texts, console lines, fixed-decimal fields, the single-digit
// field, the fit's progress message and the one-character line read.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "run_failure.hpp"
#include "working_precision.hpp"

namespace quolin::textio {

// Every record written to a file or to the console ends with these two bytes.
inline constexpr std::string_view line_end = "\r\n";

// ---- Output -------------------------------------------------------------------------

// One item of a list-directed output statement. A text keeps its length: trailing
// blanks count.
using Item = std::variant<int_t, real_t, std::string_view>;

// The list-directed renderings of single items: an integer in 11 characters, a real in
// 25 characters (17 significant digits, fixed or exponent form, Infinity, NaN).
std::string integer_item(int_t value);
std::string real_item(real_t value);

// A whole list-directed record without its line end: the opening blank, the items, a
// blank before every item except a text that follows a text. No items: empty record.
std::string list_record(std::initializer_list<Item> items);

// The number text: the item written list-directed into a 30-character text, then
// stripped of leading and trailing blanks.
std::string number_text(int_t value);
std::string number_text(real_t value);

// Fixed-decimal field Fw.d: rounded to d decimals, right-justified in w characters,
// w asterisks when too wide, Infinity/Inf/NaN for non-finite values.
std::string fixed_field(real_t value, int width, int decimals);

// Single-digit field "(i1)": '0'..'9' for 0..9, '*' for anything else.
char digit_field(int_t value);

// The fit's progress text: "Fitting ratio ", F8.6, " of ", F8.6, ", ", F5.1,
// " percent complete" and a carriage return (13), with no line end.
std::string progress_message(real_t ratio, real_t last_ratio, real_t percent);

// Writes the record followed by the line end.
void write_record(std::ostream& out, std::string_view record);

// Console text line "(a)": the text exactly as given, then the line end.
void write_console_line(std::ostream& out, std::string_view text);

// Writes a progress message and hands it to the console at once (flush), no line end.
void write_progress(std::ostream& out, real_t ratio, real_t last_ratio, real_t percent);

// ---- Input --------------------------------------------------------------------------

// The value of one list-directed token as an integer item or a real item (the forms the
// read accepts), or nothing when the token is not one.
std::optional<int_t> integer_value(std::string_view token);
std::optional<real_t> real_value(std::string_view token);

// A text target of a list-directed read: the value is cut or blank-padded to `length`.
struct TextTarget {
  std::string* value;
  std::size_t length;
};

// One item of a list-directed read statement.
using ReadTarget = std::variant<int_t*, real_t*, TextTarget>;

// The longest line a reader accepts; a longer one is refused (a file of no line ends, or
// the wrong file).
inline constexpr std::size_t max_line_length = 65536;

// A failed list-directed read: the reader's two lines, and the line and item where it
// failed, for a caller that explains what its file should hold there.
class ListReadFailure : public RunFailure {
 public:
  ListReadFailure(std::vector<std::string> lines, std::int64_t line, int item)
      : RunFailure(std::move(lines)), line_(line), item_(item) {}
  std::int64_t line() const { return line_; }
  int item() const { return item_; }

 private:
  std::int64_t line_;
  int item_;
};

// Sequential reader of one regular file. Lines end at LF, CR LF or CR alone; a last line
// without a line end is a line. A failed read throws ListReadFailure (exit status 2)
// whose two lines name the file, the line and the item, and then the message
// ("End of file", "Bad integer for item %d in list input",
// "Bad real number in item %d of list input").
class ListReader {
 public:
  // Opens the file for reading; a file that cannot be opened is a RunFailure.
  explicit ListReader(const std::string& file_name);
  ~ListReader();
  ListReader(const ListReader&) = delete;
  ListReader& operator=(const ListReader&) = delete;

  // One-character line read "(A1)": the first character of the next record (blank for an
  // empty line); the rest of the record is discarded. No further record: End of file.
  char read_a1();

  // One list-directed read statement into the items, in order. Starts at the line after
  // the last line the previous statement touched; discards the rest of its last line.
  void read(std::initializer_list<ReadTarget> items);

  // The same with a status: returns false instead of failing when the end of the file is
  // met (the peak-list line count relies on this).
  bool read_or_end(std::initializer_list<ReadTarget> items);

  const std::string& file_name() const;

  // Number (from 1) of the line on which the last statement found its first value.
  std::int64_t statement_line() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quolin::textio
