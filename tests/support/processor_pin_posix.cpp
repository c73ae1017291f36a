/*
 * Cuts the affinity of the calling thread, which its later threads inherit, to the lowest-numbered
 * processors it already has, and restores the saved mask on destruction.
 */
#include <sched.h>

#include <cstring>

#include "tests/support/processor_pin.h"

namespace testing_support {

static_assert(sizeof(cpu_set_t) <= 128, "the saved affinity must fit");

unsigned ProcessorPin::Allowed() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return static_cast<unsigned>(CPU_COUNT(&set));
}

ProcessorPin::ProcessorPin(unsigned count) {
  cpu_set_t before;
  CPU_ZERO(&before);
  if (sched_getaffinity(0, sizeof before, &before) != 0) return;
  std::memcpy(saved_, &before, sizeof before);
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  unsigned taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &chosen);
      ++taken;
    }
  }
  // With fewer than count processors available the affinity is left as it was and pinned_ stays
  // false, so the destructor restores nothing.
  pinned_ = taken == count && sched_setaffinity(0, sizeof chosen, &chosen) == 0;
}

ProcessorPin::~ProcessorPin() {
  if (!pinned_) return;
  cpu_set_t before;
  std::memcpy(&before, saved_, sizeof before);
  sched_setaffinity(0, sizeof before, &before);
}

}  // namespace testing_support
