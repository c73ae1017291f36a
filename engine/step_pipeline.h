// Steps made in order by a producer (a walk) and applied in that order by a consumer on
// the calling thread (the writer), by one of three strategies:
//
// - serial: each step is applied as soon as it is made, on the calling thread;
// - collected: every step is made first, on the calling thread, then handed over at once
//   and applied (a small walk: no thread is started for it);
// - parallel: the producer runs on a thread of its own and hands the steps over in
//   batches, so that the two threads meet once per batch, with at most `ahead` steps
//   waiting for the consumer.
//
// Either way the consumer sees the same steps in the same order. Before a batch is handed
// over, `announce` sees it on the producer's side (to queue its work with an engine).
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <vector>

#include "platform/base/thread_kit.h"

template <class Step>
class StepOutlet {
 public:
  // Hands a step on; false once the consumer gave up, and the producer should stop.
  virtual bool Put(Step&& step) = 0;
  // Hands on what is pending: the producer may wait for a while now.
  virtual bool Flush() = 0;

 protected:
  ~StepOutlet() = default;
};

template <class Step>
struct StepFunctions {
  // Makes every step; its result is the producer's own (true: nothing went wrong there).
  std::function<bool(StepOutlet<Step>&)> produce;
  std::function<void(std::vector<Step>&)> announce;
  std::function<void(Step&)> consume;
};

// Everything on the calling thread.
template <class Step>
bool RunSerialSteps(const StepFunctions<Step>& f) {
  class Outlet : public StepOutlet<Step> {
   public:
    explicit Outlet(const StepFunctions<Step>& f) : f_(f) { one_.reserve(1); }
    bool Put(Step&& step) override {
      one_.push_back(std::move(step));
      f_.announce(one_);
      f_.consume(one_.front());
      one_.clear();
      return true;
    }
    bool Flush() override { return true; }

   private:
    const StepFunctions<Step>& f_;
    std::vector<Step> one_;
  };
  Outlet outlet(f);
  return f.produce(outlet);
}

// Everything on the calling thread, the steps collected first and handed over as one
// batch: for a walk known to be small, whose files the engine then has all at once.
template <class Step>
bool RunCollectedSteps(const StepFunctions<Step>& f) {
  class Outlet : public StepOutlet<Step> {
   public:
    bool Put(Step&& step) override {
      steps.push_back(std::move(step));
      return true;
    }
    bool Flush() override { return true; }
    std::vector<Step> steps;
  };
  Outlet outlet;
  const bool produced = f.produce(outlet);
  f.announce(outlet.steps);
  for (Step& step : outlet.steps) f.consume(step);
  return produced;
}

// The producer on a thread of its own, the steps handed over in batches through a bounded
// queue, so that the two threads meet once per batch, with at most about `ahead` steps
// waiting for the consumer. Consume returns false also when the consumer threw: the
// producer is stopped and the rest is not consumed.
template <class Step>
class ParallelSteps : private StepOutlet<Step> {
 public:
  ParallelSteps(const StepFunctions<Step>& f, size_t ahead, size_t batch)
      : f_(f), batch_(batch), queue_(ahead / batch), crew_(1) {}
  ~ParallelSteps() {
    queue_.Close(true);
    crew_.JoinAll();
  }
  ParallelSteps(const ParallelSteps&) = delete;
  ParallelSteps& operator=(const ParallelSteps&) = delete;

  // False when the producer's thread could not be started: nothing was done.
  bool Start() {
    return crew_.Launch([this] { Produce(); });
  }

  // After Start: applies every step as it comes, in order.
  bool Consume() {
    bool consumed = true;
    try {
      std::vector<Step> batch;
      while (queue_.Pop(batch)) {
        for (Step& step : batch) f_.consume(step);
        batch.clear();
      }
    } catch (const std::exception&) {
      consumed = false;
      queue_.Close(true);
    }
    crew_.JoinAll();
    return consumed && produced_.load();
  }

 private:
  void Produce() {
    bool ok = false;
    try {
      ok = f_.produce(*this);
      ok = Flush() && ok;
    } catch (const std::exception&) {
      ok = false;
    }
    produced_.store(ok);
    queue_.Close();
  }

  bool Put(Step&& step) override {
    if (stopped_) return false;
    pending_.push_back(std::move(step));
    return pending_.size() < batch_ || Flush();
  }

  bool Flush() override {
    if (stopped_) return false;
    if (pending_.empty()) return true;
    f_.announce(pending_);
    std::vector<Step> batch;
    batch.swap(pending_);
    pending_.reserve(batch_);
    if (!queue_.Push(std::move(batch))) stopped_ = true;
    return !stopped_;
  }

  const StepFunctions<Step>& f_;
  const size_t batch_;
  thread_kit::BoundedQueue<std::vector<Step>> queue_;
  thread_kit::Crew crew_;
  std::atomic<bool> produced_{false};
  // The producer's own.
  std::vector<Step> pending_;
  bool stopped_ = false;
};
