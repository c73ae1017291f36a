// How many threads deflate in a folder walk. The product keeps the default: one per
// processor it may run on.
#include <atomic>

#include "archive/zipper.h"
#include "platform/services/processor_count.h"

namespace {

std::atomic<unsigned> chosenWorkers{0};

}  // namespace

unsigned CZipper::SetWorkerCount(unsigned count) { return chosenWorkers.exchange(count); }

unsigned CZipper::WorkerCount() {
  unsigned chosen = chosenWorkers.load();
  return chosen != 0 ? chosen : UsableProcessorCount();
}
