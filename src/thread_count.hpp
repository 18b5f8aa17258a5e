// How many threads the program's parallel work uses by default.
#pragma once

namespace quolin {

// OMP_NUM_THREADS when it is set; otherwise the processors the process may run on (its
// affinity mask, which taskset, cgroups and batch schedulers narrow), not every processor
// of the machine. Without OpenMP, 1.
int default_thread_count();

}  // namespace quolin
