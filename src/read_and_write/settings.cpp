// The run settings: reading parameters.in, refusing settings the run cannot use, the
// start-up lines on the console and the formula texts of the dispersion models.
#include <cmath>
#include <cstdint>
#include <ostream>

#include "read_and_write.hpp"
#include "read_and_write/ratio_grid.hpp"
#include "read_and_write/refusal.hpp"
#include "ri_functions.hpp"
#include "textio/textio.hpp"

namespace quolin {
namespace {

// Shared by the check in readinput and by rifunctiontext, so both change with it. At 5 the longest
// formula, the shell's, has 64 characters; a longer one must still fit ritext_length or fitted
// cuts its tail.
constexpr int_t max_dispersion_terms = 5;

// The text cut or blank-padded to a field of `length` characters.
std::string fitted(std::string text, std::size_t length) {
  text.resize(length, ' ');
  return text;
}

// Does not return, so the checks below need no else branch and readinput stops at the first bad
// setting.
[[noreturn]] void refuse_setting(std::int64_t line, const std::string& what) {
  refuse(parameters_file, line, what);
}

// The constant m0 is not counted, so 0 is valid and means an index that does not vary with v.
void check_dispersion_terms(const char* name, const char* material, int_t value, std::int64_t line) {
  if (value < 0 || value > max_dispersion_terms)
    refuse_setting(line, std::string(name) + " is " + std::to_string(value) + "; the number of " + material +
                     " dispersion terms after the constant must be 0 to " + std::to_string(max_dispersion_terms));
}

void check_finite(const char* name, const char* meaning, real_t value, std::int64_t line) {
  if (!std::isfinite(value))
    refuse_setting(line, std::string(name) + " is " + value_text(value) + "; " + meaning + " must be a finite number");
}

// A starting index outside the range the fit accepts would stay there (the fit resets an
// index to its start), and the continuation from the core index to it could take forever.
void check_start_index(const char* name, const char* meaning, real_t value, std::int64_t line) {
  // Both bounds are accepted. The negated form also refuses NaN, which `value < ri_lb || value >
  // ri_ub` would let through.
  if (!(value >= ri_lb && value <= ri_ub))
    refuse_setting(line, std::string(name) + " is " + value_text(value) + "; " + meaning + " must lie between " +
                             value_text(ri_lb) + " and " + value_text(ri_ub) + ", the indices the fit accepts");
}

}  // namespace

// Counts both ends of the grid: 1 to 3 in steps of 0.5 gives round(4) + 1 = 5. The result stays a
// real_t so that the caller can test its range before any conversion to an integer. r_i must not
// be 0.
real_t ratio_count(real_t r_min, real_t r_max, real_t r_i) {
  return std::round((r_max - r_min) / r_i) + 1.0;
}

// A text is replaced only when its count is in range; otherwise the caller's string stays as it
// was. With k_c = 2 the core text is "RICore = m0c + m1c*v^2 + m2c*v^4", blank-padded.
void rifunctiontext(int_t k_c, int_t k_s, std::string& ricoretext, std::string& rishelltext) {
  const auto formula = [](const char* prefix, char material, int_t count) {
    std::string text = prefix;
    text += "m0";
    text += material;
    for (int_t j = 1; j <= count; ++j)
      text += " + m" + std::to_string(j) + material + "*v^" + std::to_string(2 * j);
    return fitted(text, ritext_length);
  };
  if (k_s >= 0 && k_s <= max_dispersion_terms) rishelltext = formula("RIShell = ", 's', k_s);
  if (k_c >= 0 && k_c <= max_dispersion_terms) ricoretext = formula("RICore = ", 'c', k_c);
}

// Fills its arguments from the file, checks them, then prints the notes. outputname is read as a
// bare prefix and leaves with ".txt" added; altoutputname is derived from the same prefix.
void readinput(std::string& peaklistname, std::string& outputname, std::string& altoutputname,
               int_t& sframe, int_t& fframe, int_t& iframe, int_t& k_s, int_t& k_c,
               real_t& guess_s, real_t& guess_c, real_t& r_min, real_t& r_max, real_t& r_i,
               std::ostream& console) {
  using textio::TextTarget;
  textio::write_console_line(console, "Running Quolin");
  textio::write_console_line(console, "Reading parameters.in...");

  // Kept outside the reader's block because the checks run after the reader is gone and name the
  // line of the refused value.
  std::int64_t frames_line, k_s_line, k_c_line, guess_s_line, guess_c_line, ratios_line;
  {
    // The sequence of reads is the layout of parameters.in, so reordering or dropping one,
    // including a read_a1 whose result is unused, shifts the values after it.
    textio::ListReader in(parameters_file);
    in.read_a1();
    in.read_a1();
    in.read({TextTarget{&peaklistname, peaklistname_length}});
    in.read({TextTarget{&outputname, outputname_length}});
    in.read_a1();
    in.read({&sframe, &fframe, &iframe});
    // Taken straight after its read, before the next one moves the reader on.
    frames_line = in.statement_line();
    in.read_a1();
    in.read_a1();
    in.read({&k_s});
    k_s_line = in.statement_line();
    in.read({&k_c});
    k_c_line = in.statement_line();
    in.read_a1();
    in.read({&guess_s});
    guess_s_line = in.statement_line();
    in.read({&guess_c});
    guess_c_line = in.statement_line();
    in.read_a1();
    in.read({&r_min, &r_max, &r_i});
    ratios_line = in.statement_line();
  }

  // Settings outside what the run can use are refused before anything else happens.
  if (iframe == 0)
    refuse_setting(frames_line, "iframe is 0; the frame step must be a whole number other than 0");
  check_dispersion_terms("k_s", "shell", k_s, k_s_line);
  check_dispersion_terms("k_c", "core", k_c, k_c_line);
  // Finiteness comes before the range, so NaN or infinity is reported as such and not as an index
  // out of range.
  check_finite("guess_s", "the starting shell index", guess_s, guess_s_line);
  check_finite("guess_c", "the starting core index", guess_c, guess_c_line);
  check_start_index("guess_s", "the starting shell index", guess_s, guess_s_line);
  check_start_index("guess_c", "the starting core index", guess_c, guess_c_line);
  check_finite("r_min", "the first ratio", r_min, ratios_line);
  check_finite("r_max", "the last ratio", r_max, ratios_line);
  check_finite("r_i", "the ratio step", r_i, ratios_line);
  // Must precede ratio_count, which divides by r_i.
  if (r_i == 0.0) refuse_setting(ratios_line, "r_i is 0; the ratio step must not be 0");
  const real_t count = ratio_count(r_min, r_max, r_i);
  const std::string grid =
      "r_min " + value_text(r_min) + ", r_max " + value_text(r_max) + " and r_i " + value_text(r_i);
  // A count of 1, r_min alone, is allowed. With r_min 1 and r_i 1, r_max 0.75 still gives 1, while
  // 0.5 gives round(-0.5) + 1 = 0, since std::round takes halves away from zero.
  if (!(count >= 1.0))
    refuse_setting(ratios_line, grid + " give no ratio; r_max must not lie half a step or more from r_min "
                                       "against the sign of r_i");
  // Also catches an infinite count, from a tiny step or an overflowing difference.
  if (count > static_cast<real_t>(INT32_MAX))
    refuse_setting(ratios_line, grid + " give " + value_text(count) + " ratios; the grid can hold at most " +
                                    std::to_string(INT32_MAX));

  const std::string listname = trimmed_right(peaklistname);
  textio::write_console_line(console, "");
  textio::write_console_line(console, "Note that the formatting of " + listname + " should be:");
  textio::write_console_line(console,
                             "[Frame number] [Resonance wavelength] [Mode number] [Mode order] [Polarization]");
  textio::write_console_line(console, "Use 0 for TE modes and 1 for TM modes in the Polarization column");
  textio::write_console_line(console, "");

  // Trimmed first, or the endings would follow the field's padding blanks and could be cut off by
  // fitted.
  const std::string prefix = trimmed_right(outputname);
  altoutputname = fitted(prefix + "-IndexAndRadius.txt", altoutputname_length);
  outputname = fitted(prefix + ".txt", outputname_length);

  std::string ricoretext(ritext_length, ' ');
  std::string rishelltext(ritext_length, ' ');
  // Core comes first here, though the file gives shell first; both counts are int_t, so a swap
  // would compile.
  rifunctiontext(k_c, k_s, ricoretext, rishelltext);
  textio::write_console_line(console, trimmed_right(ricoretext));
  textio::write_console_line(console, trimmed_right(rishelltext));
  textio::write_console_line(console, "");
}

}  // namespace quolin
