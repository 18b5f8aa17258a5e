#include "thread_count.hpp"

#include <sched.h>

#include <cstdlib>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace quolin {

int default_thread_count() {
#ifdef _OPENMP
  // OMP_NUM_THREADS, or what omp_set_num_threads chose (one thread in a forked child).
  const int chosen = omp_get_max_threads();
  const char* setting = std::getenv("OMP_NUM_THREADS");
  if (setting != nullptr && *setting != '\0') return chosen;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int processors = sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0
                             ? CPU_COUNT(&allowed)
                             : omp_get_num_procs();
  return processors < chosen ? processors : chosen;
#else
  return 1;
#endif
}

}  // namespace quolin
