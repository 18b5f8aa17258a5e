#include "thread_count.hpp"

#include <sched.h>

#include <cstdlib>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace quolin {

int default_thread_count() {
#ifdef _OPENMP
  const char* setting = std::getenv("OMP_NUM_THREADS");
  if (setting != nullptr && *setting != '\0') return omp_get_max_threads();
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) return CPU_COUNT(&allowed);
  return omp_get_num_procs();
#else
  return 1;
#endif
}

}  // namespace quolin
