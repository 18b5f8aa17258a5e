// What a parameters.in that cannot be read holds against the fifteen lines the run reads:
// the first line that does not fit its place (a heading where values belong, values where
// a heading belongs, a line missing or one too many), for the message that refuses it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quolin {

// The lines that explain a read failure of the settings file `file`: the first of its
// fifteen lines that does not hold what its place needs, with what it holds; whether the
// lines from there on fit the places one below (a line missing) or one above (a line too
// many); and the layout of the fifteen lines. A file whose lines all fit (or that cannot
// be opened) gets only the layout.
std::vector<std::string> settings_layout_notes(const std::string& file);

// Calls `visit` with each line of the file in order, split at LF, CR LF or a CR alone as
// the reader splits them and cut to the reader's longest line, until it returns false;
// no call when the file cannot be opened. Only the line at hand is held.
void for_each_settings_line(const std::string& file, const std::function<bool(const std::string&)>& visit);

}  // namespace quolin
