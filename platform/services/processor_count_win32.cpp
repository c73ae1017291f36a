#include <windows.h>

#include <thread>

#include "platform/services/processor_count.h"

unsigned UsableProcessorCount() {
  unsigned count = 0;
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    for (; process != 0; process &= process - 1) ++count;
  }
  unsigned online = std::thread::hardware_concurrency();
  if (count == 0 || (online != 0 && online < count)) count = online;
  return count == 0 ? 1 : count;
}
