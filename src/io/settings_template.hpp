// Writing a parameters.in: the fifteen lines the run reads, with headings that say what
// each value line holds, and notes below them (which the run never reads) on the meaning,
// units and choice of each value. `quolin init` writes a template for a water droplet;
// `quolin assign` writes one for the peak list it made.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "io/settings.hpp"

namespace quolin {

// The settings `quolin init` proposes: a homogeneous water droplet (index 1.333 at visible
// wavelengths) with one dispersion term, fitted at the single ratio 1.
Settings water_droplet_settings();

// The text of a parameters.in that the run reads back as `settings` (peak-list name and
// prefix quoted where they hold a separator). `title` is its first line; `remarks` are
// put at the top of the notes.
std::string settings_file_text(const Settings& settings, const std::string& title,
                               const std::vector<std::string>& remarks = {});

// Writes the text to `file` under a unique temporary name in the same folder and moves it
// into place, so the file is never seen half-written. With `replace` false an existing
// file of that name is left as it is and false is returned (the name is taken atomically:
// no race can lose a file). A failure to write is a RunFailure naming the file.
bool write_settings_file(const std::string& file, const std::string& text, bool replace);

// `quolin init`: writes the water-droplet template as parameters.in in the working folder,
// refusing (exit status 2) when one exists.
int init_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace quolin
