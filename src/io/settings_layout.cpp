// The layout check behind the refusal of a settings file that cannot be read. It only
// explains a failure: the read itself follows the fifteen places whatever the lines hold.
#include "io/settings_layout.hpp"

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>

#include "textio/textio.hpp"

namespace quolin {
namespace {

enum class Place { heading, text, integers, reals };

struct LineOfLayout {
  Place place;
  int values;         // how many values a value line needs
  const char* holds;  // what the line holds, for the message
};

constexpr const char* heading = "a heading line (any text, even none)";

// The fifteen lines the run reads, in order.
constexpr std::array<LineOfLayout, 15> layout = {{
    {Place::heading, 0, heading},
    {Place::heading, 0, heading},
    {Place::text, 1, "the peak-list file name (in apostrophes when it holds blanks)"},
    {Place::text, 1, "the prefix of the result files"},
    {Place::heading, 0, heading},
    {Place::integers, 3, "the first frame, the last frame and the frame step (three whole numbers, such as 1 -1 1)"},
    {Place::heading, 0, heading},
    {Place::heading, 0, heading},
    {Place::integers, 1, "the number of shell dispersion terms (a whole number from 0 to 5)"},
    {Place::integers, 1, "the number of core dispersion terms (a whole number from 0 to 5)"},
    {Place::heading, 0, heading},
    {Place::reals, 1, "the starting shell index (a number such as 1.333)"},
    {Place::reals, 1, "the starting core index (a number such as 1.333)"},
    {Place::heading, 0, heading},
    {Place::reals, 3, "the first ratio, the last ratio and the ratio step (three numbers, such as 1 1 0.01)"},
}};

constexpr const char* layout_line =
    "The fifteen lines, in order: 1, 2 headings; 3 the peak-list file; 4 the result prefix; 5 heading; 6 first "
    "frame, last frame, frame step; 7, 8 headings; 9, 10 shell and core dispersion terms; 11 heading; 12, 13 "
    "starting shell and core index; 14 heading; 15 first ratio, last ratio, ratio step. quolin init writes a "
    "commented template.";

}  // namespace

void for_each_settings_line(const std::string& file, const std::function<bool(const std::string&)>& visit) {
  // Closed however the visit ends (a refusal it throws included).
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_handle(std::fopen(file.c_str(), "rb"), std::fclose);
  std::FILE* in = file_handle.get();
  if (in == nullptr) return;
  std::string line;
  bool open_line = false, going = true;
  for (int c; going && (c = std::fgetc(in)) != EOF;) {
    if (c == '\n' || c == '\r') {
      going = visit(line);
      line.clear();
      open_line = false;
      if (c == '\r') {
        const int next = std::fgetc(in);
        if (next != '\n' && next != EOF) std::ungetc(next, in);
      }
    } else {
      if (line.size() < textio::max_line_length) line += static_cast<char>(c);
      open_line = true;
    }
  }
  if (going && open_line) visit(line);
}

namespace {

// The first lines of the file, up to two more than the layout; nothing when it cannot be
// opened.
std::vector<std::string> first_lines(const std::string& file) {
  std::vector<std::string> lines;
  for_each_settings_line(file, [&](const std::string& line) {
    lines.push_back(line);
    return lines.size() < layout.size() + 2;
  });
  return lines;
}

// The values of a line as the list-directed read separates them (a quoted value is one),
// up to a slash.
std::vector<std::string_view> values_of(std::string_view line) {
  std::vector<std::string_view> values;
  std::size_t i = 0;
  const auto separator = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == ';'; };
  while (i < line.size()) {
    while (i < line.size() && separator(line[i])) ++i;
    if (i == line.size() || line[i] == '/') break;
    const std::size_t start = i;
    if (line[i] == '\'' || line[i] == '"') {
      const std::size_t close = line.find(line[i], i + 1);
      i = close == std::string_view::npos ? line.size() : close + 1;
    }
    while (i < line.size() && !separator(line[i]) && line[i] != '/') ++i;
    values.push_back(line.substr(start, i - start));
  }
  return values;
}

bool all_numbers(const std::vector<std::string_view>& values) {
  for (const auto value : values)
    if (!textio::real_value(value)) return false;
  return !values.empty();
}

// Whether the line could stand in the place: a heading holds anything but numbers alone;
// a file name stands alone (a name with blanks is quoted); other value lines hold their
// values first, of their type.
bool fits(const std::string& line, const LineOfLayout& place) {
  const auto values = values_of(line);
  if (place.place == Place::heading) return !all_numbers(values);
  if (place.place == Place::text) return values.size() == 1;
  if (values.size() < static_cast<std::size_t>(place.values)) return false;
  for (int i = 0; i < place.values; ++i) {
    const auto value = values[static_cast<std::size_t>(i)];
    if (place.place == Place::integers && !textio::integer_value(value)) return false;
    if (place.place == Place::reals && !textio::real_value(value)) return false;
  }
  return true;
}

// Whether lines [from, to) (positions from 0) fit the places `shift` further down.
bool fit_shifted(const std::vector<std::string>& lines, std::size_t from, std::size_t to, int shift) {
  for (std::size_t i = from; i < to; ++i) {
    const auto place = static_cast<std::ptrdiff_t>(i) + shift;
    if (place < 0 || place >= static_cast<std::ptrdiff_t>(layout.size()) ||
        !fits(lines[i], layout[static_cast<std::size_t>(place)]))
      return false;
  }
  return true;
}

// Whether some line of [from, to) is a value line at its place `shift` further down: lines
// that fit only headings there (almost any text does) are no sign of a shift.
bool values_shifted(std::size_t from, std::size_t to, int shift) {
  for (std::size_t i = from; i < to; ++i) {
    const auto place = static_cast<std::ptrdiff_t>(i) + shift;
    if (place >= 0 && place < static_cast<std::ptrdiff_t>(layout.size()) &&
        layout[static_cast<std::size_t>(place)].place != Place::heading)
      return true;
  }
  return false;
}

// The line as the message shows it: bytes that are not printable as '?', cut to 60.
std::string shown(const std::string& line) {
  std::string text;
  for (const char c : line.substr(0, 60)) text += (c >= ' ' && c <= '~') ? c : '?';
  return "'" + text + (line.size() > 60 ? "...'" : "'");
}

std::string number(std::size_t position) { return std::to_string(position + 1); }

}  // namespace

std::vector<std::string> settings_layout_notes(const std::string& file) {
  const std::vector<std::string> lines = first_lines(file);
  const std::size_t read = std::min(lines.size(), layout.size());
  std::size_t first = 0;
  while (first < read && fits(lines[first], layout[first])) ++first;
  std::vector<std::string> notes;
  if (first == read) {
    if (read < layout.size())
      notes.push_back(file + " ends after line " + std::to_string(read) + "; line " + number(read) + " should hold " +
                      layout[read].holds);
    notes.push_back(layout_line);
    return notes;
  }
  const std::string& found = lines[first];
  const bool blank = values_of(found).empty();
  const bool values_in_heading = layout[first].place == Place::heading;
  notes.push_back("Line " + number(first) + " should hold " + layout[first].holds + "; it holds " +
                  (blank ? std::string("nothing") : (values_in_heading ? "the values " : "") + shown(found)));

  // One line missing: the lines from here on fit one place further down; it is missing at
  // `from` or later, back as far as the lines before fit one place down too.
  const std::size_t compared = std::min(lines.size(), layout.size() - 1);
  if (first < compared && values_shifted(first, compared, 1) && fit_shifted(lines, first, compared, 1)) {
    std::size_t from = first;
    while (from > 0 && fit_shifted(lines, from - 1, first, 1)) --from;
    notes.push_back(from == first ? "It and the lines after it hold what the line below each should: a line is "
                                    "missing just above line " +
                                        number(first) + " (a heading line must be there, even empty)"
                                  : "Lines " + number(from) + " to " + number(first) +
                                        " and those after them hold what the line below each should: a line is "
                                        "missing above line " +
                                        number(first) + ", at line " + number(from) +
                                        " or later (a heading line must be there, even empty)");
  } else if (const std::size_t end = std::min(lines.size(), layout.size() + 1);
             values_shifted(first + 1, end, -1) && fit_shifted(lines, first + 1, end, -1)) {
    // One line too many: the lines after it fit one place further up.
    std::size_t from = first;
    while (from > 0 && fit_shifted(lines, from, first + 1, -1)) --from;
    notes.push_back(from == first ? "The lines after it hold what the line above each should: line " + number(first) +
                                        " is one line too many"
                                  : "The lines after it hold what the line above each should: one of lines " +
                                        number(from) + " to " + number(first) + " is one line too many");
  } else if (blank && !values_in_heading) {
    notes.push_back("A value line left empty makes the read take its values from the lines after it");
  }
  notes.push_back(layout_line);
  return notes;
}

}  // namespace quolin
