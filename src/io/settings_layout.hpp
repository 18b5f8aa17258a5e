// What a parameters.in that cannot be read holds against the fifteen lines the run reads:
// the first line that does not fit its place (a heading where values belong, values where
// a heading belongs, a line missing or one too many), for the message that refuses it.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace quolin {

// The lines that explain a read failure of the settings file `file`: the first of its
// fifteen lines that does not hold what its place needs, with what it holds; whether the
// lines from there on fit the places one below (a line missing) or one above (a line too
// many); and the layout of the fifteen lines. A file whose lines all fit (or that cannot
// be opened) gets only the layout.
std::vector<std::string> settings_layout_notes(const std::string& file);

// The lines of the file (at most `most`), split at LF, CR LF or a CR alone as the reader
// splits them, each cut to the reader's longest line; nothing when it cannot be opened.
std::vector<std::string> settings_file_lines(const std::string& file,
                                             std::size_t most = std::numeric_limits<std::size_t>::max());

}  // namespace quolin
