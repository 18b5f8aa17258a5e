// `quolin assign RAW OUT [--radius MIN:MAX] [--index MIN:MAX] [--orders L] [--dispersion K]`:
// assigns mode numbers, orders and polarizations to the raw peaks of every frame and writes
// them as a peak list the fit reads, with the best candidates of each frame beside it.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace quolin {

// args are the words after "assign". Progress and per-frame notes go to `out`, errors to
// `err`. Returns the exit status: 0 done, 2 bad arguments, input or output (nothing written).
int assign_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The companion file's name: OUT with "-candidates.csv" in place of its extension.
std::string candidates_file_name(const std::string& out_file);

}  // namespace quolin
