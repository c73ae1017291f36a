/*
 * Cuts the affinity mask of the whole process to its lowest set bits, one per processor, and puts
 * the saved mask back on destruction.
 */
#include <windows.h>

#include <cstring>

#include "tests/support/processor_pin.h"

namespace testing_support {

unsigned ProcessorPin::Allowed() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 0;
  unsigned count = 0;
  // Each step clears the lowest set bit, so the loop runs once per processor: binary 1011 goes to
  // 1010, 1000 and 0, which counts 3.
  for (; process != 0; process &= process - 1) ++count;
  return count;
}

ProcessorPin::ProcessorPin(unsigned count) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return;
  std::memcpy(saved_, &process, sizeof process);
  DWORD_PTR chosen = 0;
  unsigned taken = 0;
  for (unsigned bit = 0; bit < 8 * sizeof process && taken < count; ++bit) {
    const DWORD_PTR mask = DWORD_PTR{1} << bit;
    if (process & mask) {
      chosen |= mask;
      ++taken;
    }
  }
  // Too few processors leave the mask unchanged and pinned_ false.
  pinned_ = taken == count && SetProcessAffinityMask(GetCurrentProcess(), chosen);
}

ProcessorPin::~ProcessorPin() {
  if (!pinned_) return;
  DWORD_PTR before = 0;
  std::memcpy(&before, saved_, sizeof before);
  SetProcessAffinityMask(GetCurrentProcess(), before);
}

}  // namespace testing_support
