// The last line of the refusal of a parameters.in that cannot be read: its layout.
#pragma once

#include <string>

namespace quolin::test {

inline const std::string settings_layout_line =
    "The fifteen lines, in order: 1, 2 headings; 3 the peak-list file; 4 the result prefix; 5 heading; 6 first "
    "frame, last frame, frame step; 7, 8 headings; 9, 10 shell and core dispersion terms; 11 heading; 12, 13 "
    "starting shell and core index; 14 heading; 15 first ratio, last ratio, ratio step. quolin init writes a "
    "commented template.";

}  // namespace quolin::test
