// The run's files: the settings in parameters.in, the peak list, the result files
// (report, index-and-radius table, one S-versus-r file per frame) and the console
// lines of start-up and of each frame's status.
#pragma once

#include <iosfwd>
#include <string>

#include "arrays.hpp"
#include "working_precision.hpp"

namespace quolin {

// Declared lengths of the run's text settings (blank-padded).
inline constexpr std::size_t peaklistname_length = 100;
inline constexpr std::size_t outputname_length = 100;
inline constexpr std::size_t altoutputname_length = 115;
inline constexpr std::size_t svsr_outputname_length = 115;
inline constexpr std::size_t ritext_length = 200;

// Reads parameters.in in the working folder, prints the start-up lines on `console`
// and derives the two run-wide result-file names. Every argument but `console` is an
// output. Bad or missing input is a RunFailure (exit status 2).
void readinput(std::string& peaklistname, std::string& outputname, std::string& altoutputname,
               int_t& sframe, int_t& fframe, int_t& iframe, int_t& k_s, int_t& k_c,
               real_t& guess_s, real_t& guess_c, real_t& r_min, real_t& r_max, real_t& r_i,
               std::ostream& console);

// Formula texts of the core and shell dispersion models, blank-padded to 200 characters.
// Sets the shell text from k_s first, then the core text from k_c; a count outside 0..5
// leaves its text unchanged.
void rifunctiontext(int_t k_c, int_t k_s, std::string& ricoretext, std::string& rishelltext);

// Reads the peak list into the observed-mode table. obsmodes(i) is the wavenumber of
// data line i, known(i, 1..3) its mode number, mode order and polarization, nmodes(1, f)
// the line count of frame f and nmodes(2, f) the position of its first line (-1: none).
void formatinput(const std::string& peaklistname, Vector<real_t>& obsmodes, Matrix<int_t>& nmodes,
                 int_t& nframes, Matrix<int_t>& known);

// Creates (replacing) the index-and-radius file and the report file with their headings.
void writeheaders(const std::string& outputname, const std::string& altoutputname, int_t k_s,
                  int_t k_c);

// Appends the frame's row to the index-and-radius file and its block to the report file,
// both for the best ratio of the grid.
void writeoutput(const std::string& outputname, const std::string& altoutputname, int_t cframe,
                 int_t cmodes, int_t k, const Matrix<int_t>& modeset, const Vector<real_t>& v_exp,
                 const Matrix<real_t>& v_calc, const Matrix<real_t>& rpar, const Vector<real_t>& s,
                 const Vector<real_t>& r, int_t r_steps, int_t k_s, int_t k_c,
                 const Matrix<real_t>& y);

// Creates (replacing) the frame's S-versus-r file.
void writesvsr(const std::string& outputname, int_t cframe, const Vector<real_t>& s,
               const Vector<real_t>& r, int_t r_steps, int_t cmodes);

// Prints the status line of one frame: t is the processor time of a fitted frame in
// seconds, or -1 for a frame skipped for having too few modes.
void writestatus(int_t cframe, int_t nframes, real_t t, std::ostream& console);

}  // namespace quolin
