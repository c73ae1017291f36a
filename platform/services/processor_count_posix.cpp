#include <sched.h>

#include <thread>

#include "platform/services/processor_count.h"

unsigned UsableProcessorCount() {
  unsigned count = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = static_cast<unsigned>(CPU_COUNT(&set));
  unsigned online = std::thread::hardware_concurrency();
  if (count == 0 || (online != 0 && online < count)) count = online;
  return count == 0 ? 1 : count;
}
