// `quolin merge PREFIX PART_PREFIX...`: the results of several runs over disjoint frame
// ranges of one peak list and one set of settings, joined into the files that one run over
// all of their frames would have written.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace quolin {

// `args` are the words after "merge": the prefix of the merged results, then the prefixes
// of the parts (one or more, in any order). Writes the merged report, index-and-radius
// table, summary, ratios file and run record, and copies every fitted frame's S-versus-r
// file under the merged name. Returns 0 when merged; 2, with one line on `err` and no file
// written or changed, when the parts cannot be merged or the arguments are wrong.
int merge_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace quolin
