#include "platform/base/scoped_handle.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Handles are small numbers; 0 holds nothing. Every close is recorded.
std::vector<int> closed;

struct CountedTraits {
  using Handle = int;
  static Handle None() { return 0; }
  static void Close(Handle handle) { closed.push_back(handle); }
};
using Counted = ScopedHandle<CountedTraits>;

TEST(ScopedHandle, EachHandleIsClosedExactlyOnceWhateverWayItLeaves) {
  closed.clear();
  {
    Counted empty;
    EXPECT_FALSE(empty.valid());
    Counted a(1);
    Counted b(std::move(a));  // ownership moves: a closes nothing
    EXPECT_FALSE(a.valid());
    EXPECT_EQ(b.get(), 1);
    Counted c(2);
    c = std::move(b);  // 2 is closed, 1 now belongs to c
    EXPECT_EQ(closed, std::vector<int>{2});
    c.reset(3);  // 1 is closed
    Counted d(4);
    EXPECT_EQ(d.release(), 4);  // given up: never closed here
  }
  EXPECT_EQ(closed, (std::vector<int>{2, 1, 3}));
}

}  // namespace
