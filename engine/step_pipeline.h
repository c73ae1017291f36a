// Steps made in order by a producer (a walk) and applied in that order by a consumer on
// the calling thread (the writer), one execution strategy or the other:
//
// - serial: each step is applied as soon as it is made, on the calling thread;
// - parallel: the producer runs on a thread of its own and hands the steps over in
//   batches, so that the two threads meet once per batch, with at most `ahead` steps
//   waiting for the consumer.
//
// Either way the consumer sees the same steps in the same order. Before a batch is handed
// over, `handOver` sees it on the producer's side (to queue its work with an engine).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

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
  std::function<void(std::vector<Step>&)> handOver;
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
      f_.handOver(one_);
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

// The producer on a thread of its own. started: false when that thread could not be
// started, and nothing was done. False also when the consumer threw: the producer is
// stopped and the rest is not consumed.
template <class Step>
class ParallelSteps : private StepOutlet<Step> {
 public:
  ParallelSteps(const StepFunctions<Step>& f, size_t ahead, size_t batch)
      : f_(f), ahead_(ahead), batch_(batch) {}

  bool Run(bool& started) {
    started = false;
    std::thread producer;
    try {
      producer = std::thread([this] { Produce(); });
    } catch (const std::exception&) {
      return false;
    }
    started = true;
    bool consumed = true;
    try {
      std::vector<Step> batch;
      while (Pop(batch)) {
        for (Step& step : batch) f_.consume(step);
        batch.clear();
      }
    } catch (const std::exception&) {
      consumed = false;
      std::lock_guard<std::mutex> l(lock_);
      cancelled_ = true;
      room_.notify_all();
    }
    producer.join();
    return consumed && produced_;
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
    std::lock_guard<std::mutex> l(lock_);
    produced_ = ok;
    done_ = true;
    ready_.notify_one();
  }

  bool Put(Step&& step) override {
    if (stopped_) return false;
    pending_.push_back(std::move(step));
    return pending_.size() < batch_ || Flush();
  }

  bool Flush() override {
    if (stopped_) return false;
    if (pending_.empty()) return true;
    f_.handOver(pending_);
    std::vector<Step> batch;
    batch.swap(pending_);
    pending_.reserve(batch_);
    size_t count = batch.size();
    std::unique_lock<std::mutex> l(lock_);
    room_.wait(l, [this] { return cancelled_ || waiting_ < ahead_; });
    if (cancelled_) {
      stopped_ = true;
      return false;
    }
    batches_.push_back(std::move(batch));
    waiting_ += count;
    if (batches_.size() == 1) ready_.notify_one();  // the consumer waits only on none
    return true;
  }

  // False once the producer is done and every batch was taken.
  bool Pop(std::vector<Step>& batch) {
    std::unique_lock<std::mutex> l(lock_);
    ready_.wait(l, [this] { return done_ || !batches_.empty(); });
    if (batches_.empty()) return false;
    batch = std::move(batches_.front());
    batches_.pop_front();
    bool wasFull = waiting_ >= ahead_;
    waiting_ -= batch.size();
    if (wasFull) room_.notify_one();
    return true;
  }

  const StepFunctions<Step>& f_;
  const size_t ahead_;
  const size_t batch_;

  std::mutex lock_;
  std::condition_variable ready_;  // the consumer waits for a batch
  std::condition_variable room_;   // the producer waits for room
  std::deque<std::vector<Step>> batches_;
  size_t waiting_ = 0;
  bool done_ = false;
  bool produced_ = false;
  bool cancelled_ = false;
  // The producer's own.
  std::vector<Step> pending_;
  bool stopped_ = false;
};
