// Fuzz target: list-directed reads of arbitrary bytes into every kind of item.
// A RunFailure (malformed value, end of file) is the expected refusal; anything else
// (a crash, undefined behaviour, an endless loop) is a fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_files.hpp"
#include "textio/textio.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzing::ScratchFile file("list_reader.txt", data, size);
  try {
    quolin::textio::ListReader reader(file.path());
    quolin::int_t i1 = 0, i2 = 0;
    quolin::real_t r1 = 0.0, r2 = 0.0;
    std::string text;
    char c = reader.read_a1();
    (void)c;
    for (int statement = 0; statement < 64; ++statement) {
      if (!reader.read_or_end({&r1, &r2, &i1, &i2, quolin::textio::TextTarget{&text, 7}})) break;
    }
  } catch (const quolin::RunFailure&) {
  }
  return 0;
}
