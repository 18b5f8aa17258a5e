// Fuzz target: one-character line reads and list-directed reads of arbitrary bytes, with
// statements of every shape the program's files use (single texts, integers and reals, the
// three-value lines of parameters.in, the five-value peak-list rows, the one-character
// line count) and mixed ones, taken in turn. A RunFailure (malformed value, end of file) is
// the expected refusal; a crash, undefined behaviour or a hang is a fault, and so is a
// text item of the wrong length, a statement line that goes backwards or lies beyond the
// file, or a failure report that is not the two lines naming the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_files.hpp"
#include "textio/textio.hpp"

namespace {

using quolin::int_t;
using quolin::real_t;
using quolin::textio::ListReader;
using quolin::textio::TextTarget;

struct Items {
  int_t i1 = 0, i2 = 0, i3 = 0;
  real_t r1 = 0.0, r2 = 0.0, r3 = 0.0;
  std::string name, letter, word;
};

// Statement number `shape` (taken in turn) into the items; false at the end of the file
// for the shapes read with a status.
bool read_statement(ListReader& reader, int shape, Items& v) {
  const TextTarget name{&v.name, 100}, letter{&v.letter, 1}, word{&v.word, 7};
  switch (shape) {
    case 0:
      reader.read_a1();
      return true;
    case 1:
      reader.read({name});
      return true;
    case 2:
      reader.read({&v.i1, &v.i2, &v.i3});
      return true;
    case 3:
      reader.read({&v.r1, &v.r2, &v.r3});
      return true;
    case 4:
      return reader.read_or_end({letter});
    case 5:
      return reader.read_or_end({&v.r1, &v.r2, &v.i1, &v.i2, &v.i3});
    case 6:
      reader.read({&v.i1});
      return true;
    default:
      return reader.read_or_end({word, &v.r1, name, &v.i1, letter});
  }
}
constexpr int shapes = 8;

// Line ends the reader counts: LF, CR LF (one end) and a CR alone.
std::int64_t line_ends(const std::uint8_t* data, std::size_t size) {
  std::int64_t ends = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n')
      ++ends;
    else if (data[i] == '\r' && (i + 1 == size || data[i + 1] != '\n'))
      ++ends;
  }
  return ends;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzing::ScratchFile file("list_reader.txt", data, size);
  const std::int64_t lines = line_ends(data, size) + 1;
  Items v;
  try {
    ListReader reader(file.path());
    std::int64_t previous_line = 0;
    for (int statement = 0; statement < 64; ++statement) {
      const bool read = read_statement(reader, statement % shapes, v);
      if (!read) break;
      if (reader.statement_line() < previous_line || reader.statement_line() > lines)
        fuzzing::fault("statement line out of order or beyond the file");
      previous_line = reader.statement_line();
      if ((!v.name.empty() && v.name.size() != 100) || (!v.letter.empty() && v.letter.size() != 1) ||
          (!v.word.empty() && v.word.size() != 7))
        fuzzing::fault("text item not of its declared length");
    }
  } catch (const quolin::RunFailure& failure) {
    const auto& report = failure.lines();
    if (report.size() != 2 || report[0].rfind("Error in file '" + file.path() + "', line ", 0) != 0 ||
        report[1].rfind("Run-time error: ", 0) != 0)
      fuzzing::fault("failure report is not the two lines naming file, line and message");
  }
  return 0;
}
