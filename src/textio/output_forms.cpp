// Output forms: list-directed records, number texts, console lines, Fw.d fields, the
// single-digit field and the fit's progress message. Decimal digits of doubles come from
// std::to_chars, which rounds correctly to the nearest.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <ostream>

#include "textio/textio.hpp"

namespace quolin::textio {
namespace {

std::string right_justified(std::string_view text, std::size_t width) {
  std::string field;
  if (text.size() < width) field.assign(width - text.size(), ' ');
  field.append(text);
  return field;
}

// The 17 significant digits of a finite non-zero magnitude and its decimal exponent:
// m = d.dddddddddddddddd x 10^exponent.
struct Digits17 {
  char digits[17];
  int exponent;
};

Digits17 significant_digits(real_t magnitude) {
  char buffer[40];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, 16);
  // buffer holds "d.dddddddddddddddde[+-]xx[x]".
  Digits17 d{};
  d.digits[0] = buffer[0];
  for (int i = 1; i < 17; ++i) d.digits[i] = buffer[i + 1];
  const char* e = buffer + 18;  // the 'e'
  std::from_chars(e + (e[1] == '+' ? 2 : 1), result.ptr, d.exponent);
  return d;
}

std::string strip_blanks(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::string integer_item(int_t value) {
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return right_justified(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)), 11);
}

std::string real_item(real_t value) {
  constexpr std::size_t width = 25;
  if (std::isnan(value)) return right_justified("NaN", width);
  const bool negative = std::signbit(value);
  if (std::isinf(value)) return right_justified(negative ? "-Infinity" : "Infinity", width);

  std::string text = negative ? "-" : "";
  const real_t m = std::fabs(value);
  if (m == 0.0) {
    text += "0.0000000000000000";
    return right_justified(text, 20) + "     ";
  }
  const Digits17 d = significant_digits(m);
  const std::string_view digits(d.digits, 17);
  if (m >= 0.1 && m < 1e17) {
    if (d.exponent < 0) {  // 0.1 <= m < 1: a single 0 before the point, 17 digits after it
      text += "0.";
      text += digits;
    } else {
      const auto before_point = static_cast<std::size_t>(d.exponent) + 1;
      text += digits.substr(0, before_point);
      text += '.';
      text += digits.substr(before_point);
    }
    return right_justified(text, 20) + "     ";
  }
  text += digits.substr(0, 1);
  text += '.';
  text += digits.substr(1);
  text += d.exponent < 0 ? "E-" : "E+";
  char exponent[8];
  const auto magnitude = d.exponent < 0 ? -d.exponent : d.exponent;
  const auto result = std::to_chars(exponent, exponent + sizeof exponent, magnitude);
  const auto exponent_digits = static_cast<std::size_t>(result.ptr - exponent);
  text.append(3 - std::min<std::size_t>(3, exponent_digits), '0');
  text.append(exponent, exponent_digits);
  return right_justified(text, width);
}

std::string list_record(std::initializer_list<Item> items) {
  std::string record;
  bool previous_was_text = false;
  bool first = true;
  for (const Item& item : items) {
    const bool is_text = std::holds_alternative<std::string_view>(item);
    if (first || !(is_text && previous_was_text)) record += ' ';
    if (const auto* text = std::get_if<std::string_view>(&item)) {
      record.append(*text);
    } else if (const auto* integer = std::get_if<int_t>(&item)) {
      record += integer_item(*integer);
    } else {
      record += real_item(std::get<real_t>(item));
    }
    previous_was_text = is_text;
    first = false;
  }
  return record;
}

// The item is written into a 30-character text: the opening blank and the item's
// rendering (26 characters at most) always fit, so the stripped text is the rendering.
std::string number_text(int_t value) { return strip_blanks(integer_item(value)); }
std::string number_text(real_t value) { return strip_blanks(real_item(value)); }

std::string fixed_field(real_t value, int width, int decimals) {
  const auto w = static_cast<std::size_t>(width);
  const bool negative = std::signbit(value);
  if (std::isnan(value)) return w < 3 ? std::string(w, '*') : right_justified("NaN", w);
  if (std::isinf(value)) {
    const std::size_t sign = negative ? 1 : 0;
    if (w < 3 + sign) return std::string(w, '*');
    std::string text = negative ? "-" : "";
    text += w >= 8 + sign ? "Infinity" : "Inf";
    return right_justified(text, w);
  }
  // Exact decimal expansion rounded to `decimals` places: a sign, at most 309 integer
  // digits, the point and the decimals.
  std::string text(static_cast<std::size_t>(decimals) + 312, ' ');
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, decimals);
  text.resize(static_cast<std::size_t>(result.ptr - text.data()));
  if (text.size() > w) {
    // The 0 before the point of a magnitude below 1 is dropped when it does not fit.
    const std::size_t zero = negative ? 1 : 0;
    if (text.size() > zero + 1 && text[zero] == '0' && text[zero + 1] == '.') text.erase(zero, 1);
  }
  if (text.size() > w) return std::string(w, '*');
  return right_justified(text, w);
}

char digit_field(int_t value) {
  if (value < 0 || value > 9) return '*';
  return static_cast<char>('0' + value);
}

std::string progress_message(real_t ratio, real_t last_ratio, real_t percent) {
  std::string text = "Fitting ratio ";
  text += fixed_field(ratio, 8, 6);
  text += " of ";
  text += fixed_field(last_ratio, 8, 6);
  text += ", ";
  text += fixed_field(percent, 5, 1);
  text += " percent complete";
  text += '\r';
  return text;
}

void write_record(std::ostream& out, std::string_view record) { out << record << line_end; }

void write_console_line(std::ostream& out, std::string_view text) { out << text << line_end; }

void write_progress(std::ostream& out, real_t ratio, real_t last_ratio, real_t percent) {
  out << progress_message(ratio, last_ratio, percent);
  out.flush();
}

}  // namespace quolin::textio
