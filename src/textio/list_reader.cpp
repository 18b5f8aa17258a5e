// Input forms: the one-character line read "(A1)" and the list-directed read, over a
// file read sequentially in blocks, one line at a time (linear in the file size, with
// memory for one block and the longest line).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "textio/textio.hpp"

namespace quolin::textio {
namespace {

// Thrown inside the reader when the file ends where a record or a value is needed.
struct EndOfFile {};

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '/' || c == '\r'; }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (lower(text[i]) != word[i]) return false;
  return true;
}

std::optional<int_t> parse_integer(std::string_view token) {
  std::size_t i = 0;
  const bool negative = !token.empty() && token[0] == '-';
  if (!token.empty() && (token[0] == '-' || token[0] == '+')) i = 1;
  if (i == token.size()) return std::nullopt;
  for (std::size_t j = i; j < token.size(); ++j)
    if (!is_digit(token[j])) return std::nullopt;
  std::int64_t magnitude = 0;
  const auto result = std::from_chars(token.data() + i, token.data() + token.size(), magnitude);
  if (result.ec != std::errc()) return std::nullopt;
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int_t>(value);
}

// Accepts [sign] digits [. digits] [exponent], with at least one digit, where the
// exponent is a letter E, D or Q (either case) and a signed or unsigned integer, or a
// sign directly followed by digits; and [sign] Inf, Infinity or NaN in any case.
std::optional<real_t> parse_real(std::string_view token) {
  std::size_t i = 0;
  const bool negative = !token.empty() && token[0] == '-';
  if (!token.empty() && (token[0] == '-' || token[0] == '+')) i = 1;
  const std::string_view body = token.substr(i);
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity"))
    return negative ? -HUGE_VAL : HUGE_VAL;
  if (equals_ignoring_case(body, "nan")) return negative ? -std::nan("") : std::nan("");

  // The same number in the form that from_chars reads: [-]digits[.digits][e[-]digits].
  std::string normal = negative ? "-" : "";
  std::size_t mantissa_digits = 0;
  while (i < token.size() && is_digit(token[i])) {
    normal += token[i++];
    ++mantissa_digits;
  }
  if (i < token.size() && token[i] == '.') {
    normal += token[i++];
    while (i < token.size() && is_digit(token[i])) {
      normal += token[i++];
      ++mantissa_digits;
    }
  }
  if (mantissa_digits == 0) return std::nullopt;
  if (i < token.size()) {
    const char c = lower(token[i]);
    if (c == 'e' || c == 'd' || c == 'q')
      ++i;
    else if (c != '+' && c != '-')
      return std::nullopt;
    normal += 'e';
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) normal += token[i++];
    std::size_t exponent_digits = 0;
    while (i < token.size() && is_digit(token[i])) {
      normal += token[i++];
      ++exponent_digits;
    }
    if (exponent_digits == 0 || i != token.size()) return std::nullopt;
  }
  real_t value = 0.0;
  const auto result = std::from_chars(normal.data(), normal.data() + normal.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // Beyond the range of doubles: the C library conversion gives the infinity or the
    // zero (correctly signed) that rounding to the nearest yields.
    value = std::strtod(normal.c_str(), nullptr);
  } else if (result.ec != std::errc() || result.ptr != normal.data() + normal.size()) {
    return std::nullopt;
  }
  return value;
}

enum class Kind { integer, real, text };

Kind kind_of(const ReadTarget& target) {
  if (std::holds_alternative<int_t*>(target)) return Kind::integer;
  if (std::holds_alternative<real_t*>(target)) return Kind::real;
  return Kind::text;
}

std::string item_message(const char* before, int item, const char* after) {
  return std::string(before) + std::to_string(item) + after;
}

}  // namespace

std::optional<int_t> integer_value(std::string_view token) { return parse_integer(token); }

std::optional<real_t> real_value(std::string_view token) { return parse_real(token); }

struct ListReader::State {
  std::string file_name;
  std::FILE* file = nullptr;
  std::vector<char> block = std::vector<char>(1 << 16);
  std::size_t block_pos = 0;
  std::size_t block_len = 0;
  bool file_done = false;
  bool skip_lf = false;  // the last line ended with CR: an LF right after it belongs to it

  std::string line;              // the current line without its line end
  std::int64_t line_number = 0;  // number of the current line (0 before the first)
  std::size_t pos = 0;           // position in the current line
  std::int64_t statement_line = 0;
  int current_item = 1;  // the item being read, for the end-of-file report

  // Loads the next line; false when the file has no further line. A line ends at LF,
  // at CR LF or at a CR alone.
  bool next_line() {
    line.clear();
    pos = 0;
    for (;;) {
      if (block_pos == block_len) {
        if (file_done) break;
        block_len = std::fread(block.data(), 1, block.size(), file);
        block_pos = 0;
        if (block_len == 0) {
          file_done = true;
          break;
        }
      }
      if (skip_lf) {
        skip_lf = false;
        if (block[block_pos] == '\n') {
          ++block_pos;
          continue;
        }
      }
      const char* start = block.data() + block_pos;
      const char* end = block.data() + block_len;
      const char* stop = std::find_if(start, end, [](char c) { return c == '\n' || c == '\r'; });
      line.append(start, static_cast<std::size_t>(stop - start));
      if (line.size() > max_line_length) fail_long_line();
      if (stop == end) {
        block_pos = block_len;
        continue;
      }
      block_pos += static_cast<std::size_t>(stop - start) + 1;
      skip_lf = *stop == '\r';
      ++line_number;
      return true;
    }
    if (line.empty()) return false;  // a last line without a line end is a line
    ++line_number;
    return true;
  }

  [[noreturn]] void fail_long_line() const {
    throw RunFailure({"Error in file '" + file_name + "', line " + std::to_string(line_number + 1) +
                      ": the line is longer than " + std::to_string(max_line_length) +
                      " characters; is this the right file?"});
  }

  class Statement;

  [[noreturn]] void fail(std::int64_t at_line, int item, const std::string& message) const {
    throw ListReadFailure(
        {"Error in file '" + file_name + "', line " + std::to_string(at_line) + ", item " + std::to_string(item),
         "Run-time error: " + message},
        at_line, item);
  }

  [[noreturn]] void fail(int item, const std::string& message) const { fail(line_number, item, message); }

  [[noreturn]] void fail_end_of_file(int item) const { fail(line_number + 1, item, "End of file"); }

  // Skips blanks, tabs and line ends up to the next character of a value or separator.
  void skip_blanks_and_lines() {
    for (;;) {
      while (pos < line.size() && is_blank(line[pos])) ++pos;
      if (pos < line.size()) return;
      if (!next_line()) throw EndOfFile{};
    }
  }

  std::string_view unquoted_token() {
    const std::size_t start = pos;
    while (pos < line.size() && !is_separator(line[pos])) ++pos;
    return std::string_view(line).substr(start, pos - start);
  }

  bool at_value_end() const { return pos == line.size() || is_separator(line[pos]); }

  // A quoted text from its opening mark: a doubled mark stands for one mark, and the
  // text continues over line ends, which add nothing to it. The end of the file ends an
  // unclosed text.
  void quoted_text(std::string& value, int item) {
    const char mark = line[pos++];
    value.clear();
    for (;;) {
      if (pos == line.size()) {
        if (!next_line()) return;
        continue;
      }
      const char c = line[pos++];
      if (c == mark) {
        if (pos < line.size() && line[pos] == mark) {
          value += mark;
          ++pos;
          continue;
        }
        break;
      }
      value += c;
    }
    if (!at_value_end()) fail(item, item_message("Bad character value for item ", item, " in list input"));
  }
};

// One list-directed read statement.
class ListReader::State::Statement {
 public:
  explicit Statement(State& s) : s_(s) {}

  void run(std::initializer_list<ReadTarget> items) {
    s_.current_item = 1;
    if (!s_.next_line()) throw EndOfFile{};
    s_.statement_line = s_.line_number;
    bool need_separator = false;  // a value was read and its separator is still ahead
    int item = 0;
    for (const ReadTarget& target : items) {
      ++item;
      s_.current_item = item;
      if (repeats_left_ > 0) {
        --repeats_left_;
        if (repeat_is_null_) continue;
        if (kind_of(target) != repeat_kind_)
          s_.fail(item, item_message("Repeated value of another type for item ", item, " in list input"));
        assign(target, item);
        continue;
      }
      s_.skip_blanks_and_lines();
      if (item == 1) s_.statement_line = s_.line_number;
      char c = s_.line[s_.pos];
      if (c == '/') return;
      if (need_separator && (c == ',' || c == ';')) {
        ++s_.pos;
        s_.skip_blanks_and_lines();
        c = s_.line[s_.pos];
        if (c == '/') return;
      }
      need_separator = true;
      if (c == ',' || c == ';') {  // null value: the comma is the separator after it
        ++s_.pos;
        need_separator = false;
        continue;
      }
      if (read_repeat_count(item)) {
        if (s_.at_value_end()) {
          repeat_is_null_ = true;
          --repeats_left_;
          continue;
        }
        repeat_is_null_ = false;
        repeat_kind_ = kind_of(target);
        read_value(target, item);
        --repeats_left_;
      } else {
        read_value(target, item);
      }
      assign(target, item);
    }
  }

 private:
  // A repeat count r* at the cursor: consumes it and sets repeats_left_ to r.
  bool read_repeat_count(int item) {
    std::size_t end = s_.pos;
    while (end < s_.line.size() && is_digit(s_.line[end])) ++end;
    if (end == s_.pos || end == s_.line.size() || s_.line[end] != '*') return false;
    const auto count = parse_integer(std::string_view(s_.line).substr(s_.pos, end - s_.pos));
    if (!count || *count == 0) s_.fail(item, item_message("Bad repeat count for item ", item, " in list input"));
    repeats_left_ = *count;
    s_.pos = end + 1;
    return true;
  }

  void read_value(const ReadTarget& target, int item) {
    quoted_ = false;
    if (kind_of(target) == Kind::text && (s_.line[s_.pos] == '\'' || s_.line[s_.pos] == '"')) {
      s_.quoted_text(value_, item);
      quoted_ = true;
      return;
    }
    value_.assign(s_.unquoted_token());
  }

  void assign(const ReadTarget& target, int item) {
    if (auto* const* integer = std::get_if<int_t*>(&target)) {
      const auto value = quoted_ ? std::nullopt : parse_integer(value_);
      if (!value) s_.fail(item, item_message("Bad integer for item ", item, " in list input"));
      **integer = *value;
    } else if (auto* const* real = std::get_if<real_t*>(&target)) {
      const auto value = quoted_ ? std::nullopt : parse_real(value_);
      if (!value) s_.fail(item, item_message("Bad real number in item ", item, " of list input"));
      **real = *value;
    } else {
      const TextTarget& text = std::get<TextTarget>(target);
      text.value->assign(value_, 0, std::min(value_.size(), text.length));
      text.value->resize(text.length, ' ');
    }
  }

  State& s_;
  std::string value_;
  bool quoted_ = false;
  std::int64_t repeats_left_ = 0;
  bool repeat_is_null_ = false;
  Kind repeat_kind_ = Kind::integer;
};

ListReader::ListReader(const std::string& file_name) : state_(std::make_unique<State>()) {
  state_->file_name = file_name;
  const auto cannot_open = [&](const std::string& reason) {
    throw RunFailure(
        {"Error in file '" + file_name + "'", "Run-time error: Cannot open file '" + file_name + "': " + reason});
  };
  // Opened without waiting, so that a FIFO cannot block the run; only a regular file is
  // read (a folder or a device is no settings file or peak list).
  const int fd = ::open(file_name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) cannot_open(std::strerror(errno));
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    cannot_open("not a regular file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  state_->file = ::fdopen(fd, "rb");
  if (state_->file == nullptr) {
    const int error = errno;
    ::close(fd);
    cannot_open(std::strerror(error));
  }
}

ListReader::~ListReader() {
  if (state_->file != nullptr) std::fclose(state_->file);
}

char ListReader::read_a1() {
  if (!state_->next_line()) state_->fail_end_of_file(1);
  state_->statement_line = state_->line_number;
  return state_->line.empty() ? ' ' : state_->line[0];
}

void ListReader::read(std::initializer_list<ReadTarget> items) {
  State::Statement statement(*state_);
  try {
    statement.run(items);
  } catch (const EndOfFile&) {
    state_->fail_end_of_file(state_->current_item);
  }
}

bool ListReader::read_or_end(std::initializer_list<ReadTarget> items) {
  State::Statement statement(*state_);
  try {
    statement.run(items);
  } catch (const EndOfFile&) {
    return false;
  }
  return true;
}

const std::string& ListReader::file_name() const { return state_->file_name; }

std::int64_t ListReader::statement_line() const { return state_->statement_line; }

}  // namespace quolin::textio
