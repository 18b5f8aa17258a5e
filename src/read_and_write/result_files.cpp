// The result files: the report, the index-and-radius table and the S-versus-r file of
// each frame. Every file is opened for one group of lines and closed again, so a run
// that stops early keeps everything written for earlier frames.
#include <cmath>
#include <fstream>
#include <string>
#include <string_view>

#include "read_and_write.hpp"
#include "read_and_write/refusal.hpp"
#include "ri_functions.hpp"
#include "textio/run_failure.hpp"
#include "textio/textio.hpp"

namespace quolin {

namespace {

constexpr char tab = '\t';

// Opens a result file, replacing it (std::ios::trunc) or appending to it (std::ios::app).
// The name is used without its trailing blanks.
std::ofstream open_result_file(const std::string& name, std::ios::openmode mode) {
  std::ofstream file(trimmed_right(name), std::ios::out | std::ios::binary | mode);
  if (!file) {
    throw RunFailure({"Result file " + trimmed_right(name), "Cannot open the file for writing"});
  }
  return file;
}

void close_result_file(std::ofstream& file, const std::string& name) {
  file.close();
  if (file.fail()) {
    throw RunFailure({"Result file " + trimmed_right(name), "Cannot write to the file"});
  }
}

// A record of text items only: they follow each other without separators.
void write_text_record(std::ostream& file, std::string_view text) {
  textio::write_record(file, textio::list_record({text}));
}

void write_empty_record(std::ostream& file) { textio::write_record(file, textio::list_record({})); }

// Position of the smallest fit error; of equal values the first; values that are not
// numbers are passed over; 1 when every value is not a number.
int_t min_posn_of(const Vector<real_t>& s, int_t r_steps) {
  int_t min_posn = 1;
  bool found = false;
  for (int_t i = 1; i <= r_steps; ++i) {
    if (std::isnan(s(i))) continue;
    if (!found || s(i) < s(min_posn)) {
      min_posn = i;
      found = true;
    }
  }
  return min_posn;
}

}  // namespace

void writeheaders(const std::string& outputname, const std::string& altoutputname, int_t k_s,
                  int_t k_c) {
  std::string heading = "Frame\tOuter Radius\tInner Radius\tr\t";
  for (int_t j = 0; j <= k_c; ++j) heading += std::string("mc") + textio::digit_field(j) + tab;
  for (int_t j = 0; j <= k_s; ++j) heading += std::string("ms") + textio::digit_field(j) + tab;
  heading += "S wavenumber^2\tS wavelength^2\tS wavenumber^2/J\tS wavelength^2/J";
  std::ofstream table = open_result_file(altoutputname, std::ios::trunc);
  write_text_record(table, heading);
  close_result_file(table, altoutputname);

  std::string ricoretext(ritext_length, ' ');
  std::string rishelltext(ritext_length, ' ');
  rifunctiontext(k_c, k_s, ricoretext, rishelltext);
  std::ofstream report = open_result_file(outputname, std::ios::trunc);
  write_text_record(report,
                    "Note: to change the RI function into one of wavelength replace v with 1/wavelength.");
  write_empty_record(report);
  write_text_record(report, trimmed_right(ricoretext));
  write_text_record(report, trimmed_right(rishelltext));
  close_result_file(report, outputname);
}

void writeoutput(const std::string& outputname, const std::string& altoutputname, int_t cframe,
                 int_t cmodes, int_t k, const Matrix<int_t>& modeset, const Vector<real_t>& v_exp,
                 const Matrix<real_t>& v_calc, const Matrix<real_t>& rpar, const Vector<real_t>& s,
                 const Vector<real_t>& r, int_t r_steps, int_t k_s, int_t k_c,
                 const Matrix<real_t>& y) {
  using textio::number_text;
  const int_t min_posn = min_posn_of(s, r_steps);

  Vector<std::string> par_out(k);
  for (int_t j = 1; j <= k; ++j) par_out(j) = number_text(rpar(min_posn, j));

  real_t s_v = 0.0;
  real_t s_wav = 0.0;
  for (int_t i = 1; i <= cmodes; ++i) {
    const real_t error_v = v_exp(i) - v_calc(min_posn, i);
    const real_t error_wav = 1.0 / v_exp(i) - 1.0 / v_calc(min_posn, i);
    s_v += error_v * error_v;
    s_wav += error_wav * error_wav;
  }

  const real_t j_count = static_cast<real_t>(cmodes);
  const std::string frame_text = number_text(cframe);
  const std::string inner_radius_text = number_text(r(min_posn) * rpar(min_posn, 1));
  const std::string ratio_text = number_text(r(min_posn));
  const std::string s_v_text = number_text(s_v);
  const std::string s_wav_text = number_text(s_wav);
  const std::string s_v_per_mode_text = number_text(s_v / j_count);
  const std::string s_wav_per_mode_text = number_text(s_wav / j_count);

  std::string row = frame_text + tab + par_out(1) + tab + inner_radius_text + tab + ratio_text + tab;
  for (int_t j = 2; j <= k; ++j) row += par_out(j) + tab;
  row += s_v_text + tab + s_wav_text + tab + s_v_per_mode_text + tab + s_wav_per_mode_text;
  std::ofstream table = open_result_file(altoutputname, std::ios::app);
  write_text_record(table, row);
  close_result_file(table, altoutputname);

  std::ofstream report = open_result_file(outputname, std::ios::app);
  write_empty_record(report);
  write_text_record(report, "Frame:\t" + frame_text);
  write_text_record(report, "Outer radius, inner radius, and ratio:\t" + par_out(1) + tab +
                                inner_radius_text + tab + ratio_text);
  std::string core = "Core parameters:";
  for (int_t j = 2; j <= k_c + 2; ++j) core += tab + par_out(j);
  write_text_record(report, core);
  std::string shell = "Shell parameters:";
  for (int_t j = k_c + 3; j <= k; ++j) shell += tab + par_out(j);
  write_text_record(report, shell);
  write_empty_record(report);
  write_text_record(report, "Mode assignment");
  write_text_record(report,
                    "Mode number\tMode order\tPolarization\tWavenumber (Obs.)\tWavenumber (Calc.)\t"
                    "Error\tWavelength (Obs.)\tWavelength (Calc.)\tError\tCore RI\tShell RI\t"
                    "Linewidth (wavenumber)\tLinewidth (wavelength)");

  const real_t a = rpar(min_posn, 1);
  for (int_t i = 1; i <= cmodes; ++i) {
    const real_t v_obs = v_exp(i);
    const real_t v_fit = v_calc(min_posn, i);
    const real_t ver = std::abs(v_obs - v_fit);
    const real_t wer = std::abs(1.0 / v_obs - 1.0 / v_fit);
    const real_t curr_ric = cauchy_ri(k_c, &rpar(min_posn, 2), v_obs);
    const real_t curr_ris = cauchy_ri(k_s, &rpar(min_posn, k_c + 3), v_obs);
    const std::string_view mtype = modeset(i, 3) == 0 ? "TE" : "TM";
    const real_t x = two_pi * a * v_fit;
    const real_t vm = (x + y(min_posn, i)) / (two_pi * a);
    const real_t vp = (x - y(min_posn, i)) / (two_pi * a);
    const real_t line_v = vp - vm;
    const real_t line_w = 1.0 / vm - 1.0 / vp;

    std::string resonance = number_text(modeset(i, 1)) + tab + number_text(modeset(i, 2)) + tab;
    resonance += std::string(mtype) + tab;
    for (real_t value : {v_obs, v_fit, ver, 1.0 / v_obs, 1.0 / v_fit, wer, curr_ric, curr_ris, line_v,
                         line_w}) {
      resonance += number_text(value) + tab;
    }
    write_text_record(report, resonance);
  }

  write_empty_record(report);
  write_text_record(report, "S -- Wavenumber^2:\t" + s_v_text + "\tWavelength^2:\t" + s_wav_text);
  write_text_record(report, "S/J -- Wavenumber^2:\t" + s_v_per_mode_text + "\tWavelength^2:\t" +
                                s_wav_per_mode_text);
  close_result_file(report, outputname);
}

void writesvsr(const std::string& outputname, int_t cframe, const Vector<real_t>& s,
               const Vector<real_t>& r, int_t r_steps, int_t cmodes) {
  // "Svsr-", the frame, "-" and the blank-padded report file name, held in 115 characters.
  // The frame part goes in front of the file's own name, inside the folder of the prefix,
  // so that a prefix such as results/run1 gives results/Svsr-3-run1.txt.
  const std::size_t name_start = outputname.find_last_of('/') + 1;  // 0 when there is no folder
  std::string svsr_outputname = outputname.substr(0, name_start) + "Svsr-" + textio::number_text(cframe) +
                                "-" + outputname.substr(name_start);
  svsr_outputname.resize(svsr_outputname_length, ' ');

  std::ofstream file = open_result_file(svsr_outputname, std::ios::trunc);
  write_text_record(file, "r\tS/J Wavenumber^2");
  const std::string_view tab_item(&tab, 1);
  for (int_t i = 1; i <= r_steps; ++i) {
    // Ratios without a finite fit error are left out.
    if (std::isfinite(s(i)) && s(i) < largest_real) {
      textio::write_record(file, textio::list_record({r(i), tab_item, s(i) / static_cast<real_t>(cmodes)}));
    }
  }
  close_result_file(file, svsr_outputname);
}

}  // namespace quolin
