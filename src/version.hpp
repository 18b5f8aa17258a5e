// The program's version, as `quolin --version` and the run record give it.
#pragma once

namespace quolin {

inline constexpr const char* quolin_version = "0.2.0";

}  // namespace quolin
