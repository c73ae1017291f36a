// The one worker and queue kit every thread of the system goes through, small on purpose,
// and header-only in platform/base/ so that the platform's own services use it as the
// engine does:
//
// - Guarded<T>: a lock carrying a value. A Hold possesses it; WaitFor releases it until
//   the value is as wanted; Mark asks for a wake of as many waiters as a change is for,
//   and they are woken when the hold lets go, so that none wakes into a held lock.
//   Waiters that wait for different things wait on different channels: a wake meant for
//   one kind never lands on the other.
// - Crew: threads launched when there is work for them, up to a limit, joined together.
// - BoundedQueue<T>: items handed from producers to consumers, at most `limit` waiting.
// - BufferPool: whole buffers kept for reuse, and the bytes charged against a budget with
//   a peak that tests read.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace thread_kit {

// How many waiters a wake is for.
constexpr size_t kEveryone = ~size_t{0};

template <class T, size_t Channels = 1>
class Guarded {
 public:
  template <class... A>
  explicit Guarded(A&&... args) : value_(std::forward<A>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  class Hold {
   public:
    explicit Hold(Guarded& g) : g_(g), lock_(g.mutex_) {}
    ~Hold() { Release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    T& operator*() { return g_.value_; }
    T* operator->() { return &g_.value_; }

    // Lets go until ready(value) holds; wakes marked so far are sent first.
    template <class Ready>
    void WaitFor(Ready ready, size_t channel = 0) {
      SendWakes();
      g_.changed_[channel].wait(lock_, [&] { return ready(g_.value_); });
    }
    // Asks for `count` of channel's waiters (kEveryone: all) to be woken once the hold
    // lets go.
    void Mark(size_t count, size_t channel = 0) {
      wakes_[channel] = count == kEveryone || count > kEveryone - wakes_[channel]
                            ? kEveryone
                            : wakes_[channel] + count;
    }
    void Release() {
      if (!lock_.owns_lock()) return;
      lock_.unlock();
      SendWakes();
    }
    void Possess() { lock_.lock(); }

   private:
    void SendWakes() {
      for (size_t c = 0; c < Channels; ++c) {
        if (wakes_[c] == kEveryone) {
          g_.changed_[c].notify_all();
        } else {
          for (size_t i = 0; i < wakes_[c]; ++i) g_.changed_[c].notify_one();
        }
        wakes_[c] = 0;
      }
    }

    Guarded& g_;
    std::unique_lock<std::mutex> lock_;
    size_t wakes_[Channels] = {};
  };

 private:
  std::mutex mutex_;
  std::condition_variable changed_[Channels];
  T value_;
};

// Threads of one mechanism. Launch starts one more unless `most` run already or the
// system has no thread to give: the ones there are then do the work. JoinAll waits for
// every one; the owner makes them end first.
class Crew {
 public:
  explicit Crew(unsigned most) : most_(most) {}
  ~Crew() { JoinAll(); }
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  bool Launch(const std::function<void()>& body) {
    if (launched_.load(std::memory_order_acquire) >= most_) return false;
    std::lock_guard<std::mutex> guard(mutex_);
    if (closed_ || threads_.size() >= most_) return false;
    try {
      threads_.reserve(most_);
      threads_.emplace_back(body);
    } catch (const std::exception&) {
      return false;
    }
    launched_.store(static_cast<unsigned>(threads_.size()), std::memory_order_release);
    Live().fetch_add(1);
    Ever().fetch_add(1);
    return true;
  }
  // Launches no more, then joins; a thread of the crew may still ask to launch meanwhile.
  void JoinAll() {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      closed_ = true;
      threads.swap(threads_);
    }
    for (std::thread& t : threads) {
      t.join();
      Live().fetch_sub(1);
    }
  }
  unsigned Launched() const { return launched_.load(std::memory_order_acquire); }
  unsigned Most() const { return most_; }

  // Every crew's threads in the process: running now, and ever launched (for tests that
  // check that a small job starts none and that nothing is left behind).
  static std::atomic<unsigned>& Live() {
    static std::atomic<unsigned> live{0};
    return live;
  }
  static std::atomic<unsigned long long>& Ever() {
    static std::atomic<unsigned long long> ever{0};
    return ever;
  }

 private:
  const unsigned most_;
  std::mutex mutex_;
  std::vector<std::thread> threads_;
  bool closed_ = false;
  std::atomic<unsigned> launched_{0};
};

// Items from producers to consumers in order, at most `limit` waiting. A push wakes one
// consumer and a pop one producer, and only when one waits: with several producers, a pop
// that wakes one only when the queue was full would leave the others asleep beside the room
// that later pops make.
template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(size_t limit) : limit_(std::max<size_t>(1, limit)) {}

  // Blocks while full; false once the queue is closed (the item is not taken).
  bool Push(T&& item) {
    Hold h(state_);
    Await(h, h->forRoom, kRoom, [this](State& s) { return s.closed || s.items.size() < limit_; });
    if (h->closed) return false;
    h->items.push_back(std::move(item));
    if (h->forItems > 0) h.Mark(1, kItems);
    return true;
  }
  // Blocks while empty; false once the queue is closed and empty.
  bool Pop(T& item) {
    Hold h(state_);
    Await(h, h->forItems, kItems, [](State& s) { return s.closed || !s.items.empty(); });
    if (h->items.empty()) return false;
    item = std::move(h->items.front());
    h->items.pop_front();
    if (h->forRoom > 0) h.Mark(1, kRoom);
    return true;
  }
  // No more pushes; pops take what is left. `drop` throws that away too.
  void Close(bool drop = false) {
    Hold h(state_);
    h->closed = true;
    if (drop) h->items.clear();
    h.Mark(kEveryone, kItems);
    h.Mark(kEveryone, kRoom);
  }

 private:
  static constexpr size_t kItems = 0;
  static constexpr size_t kRoom = 1;
  struct State {
    std::deque<T> items;
    bool closed = false;
    size_t forItems = 0;  // consumers waiting
    size_t forRoom = 0;   // producers waiting
  };
  using Hold = typename Guarded<State, 2>::Hold;

  // Waits on `channel` until ready, counted in `waiting` meanwhile.
  template <class Ready>
  static void Await(Hold& h, size_t& waiting, size_t channel, Ready ready) {
    if (ready(*h)) return;
    ++waiting;
    h.WaitFor(ready, channel);
    --waiting;
  }

  const size_t limit_;
  Guarded<State, 2> state_;
};

// Buffers of `wholeBytes` kept for reuse (up to `spares` of them) instead of being mapped
// and faulted in again, and bytes charged against a budget. Not locked: its owner's lock
// guards it.
class BufferPool {
 public:
  BufferPool(size_t wholeBytes, size_t spares, size_t budget)
      : wholeBytes_(wholeBytes), spareLimit_(spares), budget_(budget) {}
  ~BufferPool() {
    for (unsigned char* p : spares_) free(p);
  }
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  // A buffer of `size` bytes (a kept one when whole); null without memory.
  unsigned char* Take(size_t size) {
    if (size == wholeBytes_ && !spares_.empty()) {
      unsigned char* p = spares_.back();
      spares_.pop_back();
      return p;
    }
    return static_cast<unsigned char*>(malloc(size));
  }
  void Give(unsigned char* data, size_t size) {
    if (data == nullptr) return;
    if (size == wholeBytes_ && spares_.size() < spareLimit_) {
      try {
        spares_.push_back(data);
        return;
      } catch (const std::bad_alloc&) {
      }
    }
    free(data);
  }

  bool Fits(size_t bytes) const { return used_ + bytes <= budget_; }
  // Charges also past the budget: the caller decided it may.
  void Charge(size_t bytes) {
    used_ += bytes;
    peak_ = std::max(peak_, used_);
  }
  // Never below nothing; what goes back beyond the charges is counted, for the tests that
  // look for a room given back twice.
  void Refund(size_t bytes) {
    const size_t back = std::min(bytes, used_);
    overRefunded_ += bytes - back;
    used_ -= back;
  }

  size_t used() const { return used_; }
  size_t peak() const { return peak_; }
  size_t overRefunded() const { return overRefunded_; }
  size_t budget() const { return budget_; }

 private:
  const size_t wholeBytes_;
  const size_t spareLimit_;
  const size_t budget_;
  std::vector<unsigned char*> spares_;
  size_t used_ = 0;
  size_t peak_ = 0;
  size_t overRefunded_ = 0;
};

}  // namespace thread_kit
