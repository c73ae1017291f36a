// The thread kit: every item handed over arrives once and in each producer's order, a close
// frees every waiter, a wake marked before a wait is sent, crews stop at their limit and are
// joined, and the buffer pool keeps only whole buffers and counts its peak.
#include "platform/base/thread_kit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

using thread_kit::BoundedQueue;
using thread_kit::BufferPool;
using thread_kit::Crew;
using thread_kit::Guarded;

TEST(BoundedQueue, EveryItemArrivesOnceInItsProducersOrder) {
  constexpr int kProducers = 4, kItems = 2000;
  for (int consumers : {1, 3}) {
    SCOPED_TRACE(consumers);
    BoundedQueue<std::pair<int, int>> queue(3);
    std::vector<std::vector<std::pair<int, int>>> got(consumers);
    {
      Crew crew(kProducers + consumers);
      for (int c = 0; c < consumers; ++c) {
        ASSERT_TRUE(crew.Launch([&, c] {
          std::pair<int, int> item;
          while (queue.Pop(item)) got[c].push_back(item);
        }));
      }
      Crew producers(kProducers);
      for (int p = 0; p < kProducers; ++p) {
        ASSERT_TRUE(producers.Launch([&, p] {
          for (int i = 0; i < kItems; ++i) ASSERT_TRUE(queue.Push({p, i}));
        }));
      }
      producers.JoinAll();
      queue.Close();
    }
    std::set<std::pair<int, int>> all;
    for (const auto& mine : got) {
      std::vector<int> last(kProducers, -1);
      for (const auto& item : mine) {
        EXPECT_GT(item.second, last[item.first]);
        last[item.first] = item.second;
        EXPECT_TRUE(all.insert(item).second);
      }
    }
    EXPECT_EQ(all.size(), static_cast<size_t>(kProducers * kItems));
  }
}

TEST(BoundedQueue, CloseFreesEveryWaiterAndKeepsOrDropsWhatIsLeft) {
  for (bool drop : {false, true}) {
    SCOPED_TRACE(drop);
    BoundedQueue<int> queue(2);
    ASSERT_TRUE(queue.Push(1));
    ASSERT_TRUE(queue.Push(2));
    bool third = true;
    Crew crew(1);
    ASSERT_TRUE(crew.Launch([&] { third = queue.Push(3); }));  // waits: the queue is full
    queue.Close(drop);
    crew.JoinAll();
    EXPECT_FALSE(third);
    EXPECT_FALSE(queue.Push(4));
    std::vector<int> left;
    int item = 0;
    while (queue.Pop(item)) left.push_back(item);
    EXPECT_EQ(left, (drop ? std::vector<int>() : std::vector<int>{1, 2}));
  }
  BoundedQueue<int> empty(1);
  bool popped = true;
  {
    Crew crew(1);
    ASSERT_TRUE(crew.Launch([&] {
      int item;
      popped = empty.Pop(item);  // waits: the queue is empty
    }));
    empty.Close();
  }
  EXPECT_FALSE(popped);
}

// Two threads taking turns, each marking the other's channel and then waiting on its own:
// the wake marked under the hold must reach the other before this one sleeps.
TEST(Guarded, TurnsHandedOnOtherChannelsAreNeverLost) {
  struct Turns {
    int next = 0;  // whose turn: 0 or 1
    int taken = 0;
  };
  using Hold = Guarded<Turns, 2>::Hold;
  Guarded<Turns, 2> turns;
  constexpr int kRounds = 5000;
  const auto player = [&](int me) {
    Hold h(turns);
    for (int i = 0; i < kRounds; ++i) {
      h.WaitFor([me](Turns& t) { return t.next == me; }, me);
      ++h->taken;
      h->next = 1 - me;
      h.Mark(1, 1 - me);
    }
  };
  {
    Crew crew(2);
    ASSERT_TRUE(crew.Launch([&] { player(0); }));
    ASSERT_TRUE(crew.Launch([&] { player(1); }));
  }
  Hold h(turns);
  EXPECT_EQ(h->taken, 2 * kRounds);
}

TEST(Crew, LaunchesUpToItsLimitAlsoFromItsOwnThreadsAndJoinsThemAll) {
  const unsigned long long before = Crew::Ever().load();
  std::atomic<int> ran{0};
  {
    Crew crew(4);
    // Each thread asks for the next; the fifth ask is refused.
    std::function<void()> body = [&] {
      ++ran;
      crew.Launch(body);
    };
    ASSERT_TRUE(crew.Launch(body));
    while (crew.Launched() < 4) std::this_thread::yield();
    EXPECT_FALSE(crew.Launch(body));
    crew.JoinAll();
    EXPECT_EQ(Crew::Live().load(), 0u);
    EXPECT_FALSE(crew.Launch(body));  // a joined crew launches no more
  }
  EXPECT_EQ(ran.load(), 4);
  EXPECT_EQ(Crew::Ever().load() - before, 4u);
  Crew none(0);
  EXPECT_FALSE(none.Launch([] {}));
}

TEST(BufferPool, KeepsWholeBuffersUpToItsSparesAndCountsThePeak) {
  BufferPool pool(4096, 1, 10000);
  unsigned char* whole = pool.Take(4096);
  unsigned char* other = pool.Take(4096);
  unsigned char* small = pool.Take(100);
  ASSERT_TRUE(whole && other && small);
  pool.Give(whole, 4096);
  pool.Give(other, 4096);  // past the one spare: freed
  pool.Give(small, 100);   // not whole: freed
  EXPECT_EQ(pool.Take(4096), whole);
  pool.Give(whole, 4096);

  EXPECT_TRUE(pool.Fits(10000));
  pool.Charge(6000);
  EXPECT_FALSE(pool.Fits(4001));
  pool.Charge(6000);  // past the budget when the caller says so
  pool.Refund(6000);
  EXPECT_EQ(pool.used(), 6000u);
  EXPECT_EQ(pool.peak(), 12000u);
  EXPECT_EQ(pool.overRefunded(), 0u);
  pool.Refund(7000);  // never below nothing, and the excess is seen
  EXPECT_EQ(pool.used(), 0u);
  EXPECT_EQ(pool.overRefunded(), 1000u);
  EXPECT_TRUE(pool.Fits(10000));
}

}  // namespace
