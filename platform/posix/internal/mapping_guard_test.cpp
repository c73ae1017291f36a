// The guard watches nothing until the program installs its handler; this test program
// installs it at its start, as main does (the source file tests rely on mappings).
#include "platform/posix/internal/mapping_guard.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

namespace {

class InstalledGuard : public ::testing::Environment {
 public:
  void SetUp() override { mapping_guard::InstallHandler(); }
};

// Installed before any test runs.
::testing::Environment* const installed = ::testing::AddGlobalTestEnvironment(new InstalledGuard);

TEST(MappingGuard, AWatchedRangeLosesNothingUntilAPageGoes) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* p = mmap(nullptr, 2 * page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  int slot = mapping_guard::Watch(p, 2 * page);
  ASSERT_GE(slot, 0);
  EXPECT_FALSE(mapping_guard::Lost(slot));
  mapping_guard::Forget(slot);
  munmap(p, 2 * page);
}

TEST(MappingGuard, SlotsRunOutAndComeBack) {
  static char range[4096];
  std::vector<int> slots;
  for (;;) {
    int slot = mapping_guard::Watch(range, sizeof range);
    if (slot < 0) break;
    slots.push_back(slot);
    ASSERT_LT(slots.size(), 1000u);
  }
  EXPECT_FALSE(slots.empty());
  mapping_guard::Forget(slots.back());
  int again = mapping_guard::Watch(range, sizeof range);
  EXPECT_EQ(again, slots.back());
  slots.back() = again;
  for (int slot : slots) mapping_guard::Forget(slot);
}

}  // namespace
