// The frames whose assignment `quolin assign` marked ambiguous: it writes the word
// "ambiguous" after the polarization on every line of such a frame, a field the peak
// list's read of five values per line passes over.
#pragma once

#include <set>
#include <string>

#include "working_precision.hpp"

namespace quolin {

// The frame numbers of the peak list's lines that carry the mark. A file that cannot be
// read gives no marks (reading the peak list itself reports it).
std::set<int_t> frames_marked_ambiguous(const std::string& peak_list);

}  // namespace quolin
