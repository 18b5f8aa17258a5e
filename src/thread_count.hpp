// How many threads the program's parallel work uses by default.
#pragma once

namespace quolin {

// OMP_NUM_THREADS when it is set; otherwise the processors the process may run on (its
// affinity mask, which taskset, cgroups and batch schedulers narrow), not every processor
// of the machine, or fewer where omp_set_num_threads asked for fewer (a forked child's one
// thread). Without OpenMP, 1.
int default_thread_count();

}  // namespace quolin
