#include "engine/file_task_pool.h"

#include "platform/services/held_files.h"
#include "platform/services/processor_count.h"

#include <algorithm>

namespace engine_tasks {

namespace {

// More threads than this gain nothing on one disk: measured on a tree of 60,000 small
// files, the copy and the deletion are as fast with eight as with fourteen.
constexpr unsigned kMostWorkers = 8;
// A walk of fewer files than this is over before threads would pay for themselves.
constexpr size_t kInlineCalls = 64;
// Queued calls per worker: enough that the walk runs several folders (lanes) ahead of the
// workers; a failure or a cancel drops what is queued, so only running calls go on.
constexpr size_t kQueuedPerWorker = 256;

std::mutex settingsLock;
bool overridden = false;
PoolSettings chosen{0, 0};

std::atomic<unsigned> liveWorkers{0};
std::atomic<unsigned long long> startedWorkers{0};

// The walk reads the last error of its own failed steps after calls into the pool, whose
// locks and waits may change it on some systems: every call from the walk keeps it.
class KeptLastError {
 public:
  KeptLastError() : error_(GetLastError()) {}
  ~KeptLastError() { SetLastError(error_); }
  KeptLastError(const KeptLastError&) = delete;
  KeptLastError& operator=(const KeptLastError&) = delete;
  void Keep(DWORD error) { error_ = error; }

 private:
  DWORD error_;
};

PoolSettings CurrentSettings() {
  std::lock_guard<std::mutex> guard(settingsLock);
  return overridden ? chosen : DefaultPoolSettings();
}

}  // namespace

PoolSettings DefaultPoolSettings() {
  const unsigned processors = UsableProcessorCount();
  return PoolSettings{processors <= 1 ? 0 : std::min(processors, kMostWorkers), kInlineCalls};
}

void OverridePoolSettings(const PoolSettings* settings) {
  std::lock_guard<std::mutex> guard(settingsLock);
  overridden = settings != nullptr;
  if (settings != nullptr) chosen = *settings;
}

unsigned LiveWorkerThreads() { return liveWorkers.load(); }
unsigned long long StartedWorkerThreads() { return startedWorkers.load(); }

bool RunFileOperation(FileOperation operation, const std::string& from, const std::string& to) {
  switch (operation) {
    case FileOperation::kCopy:
      return held_files::Copy(from.c_str(), to.c_str(), FALSE);
    case FileOperation::kDelete:
      return held_files::Delete(from.c_str());
    case FileOperation::kRemoveFolder:
      return held_files::RemoveFolder(from.c_str());
  }
  return false;
}

TaskGroup::TaskGroup(FileTaskPool& pool) : pool_(pool), parent_(nullptr), owned_(false) {}

TaskGroup::TaskGroup(FileTaskPool& pool, TaskGroup* parent)
    : pool_(pool), parent_(parent), owned_(true) {}

TaskGroup::~TaskGroup() {
  if (!owned_) Wait();
}

void TaskGroup::Wait() {
  KeptLastError kept;
  pool_.WaitFor(*this);
}

bool TaskGroup::Failed() const {
  for (const TaskGroup* g = this; g != nullptr; g = g->parent_)
    if (g->OwnFailure()) return true;
  return false;
}

DWORD TaskGroup::FirstError() const {
  KeptLastError kept;
  std::lock_guard<std::mutex> guard(pool_.lock_);
  return error_;
}

class TaskLane {
 private:
  friend class FileTaskPool;
  std::deque<FileTaskPool::Task> tasks_;
  bool ready = false;    // waiting in the ready queue
  bool running = false;  // a thread is running its calls
  bool closed = false;
};

FileTaskPool::FileTaskPool()
    : workerCount_(CurrentSettings().workers),
      inlineLimit_(CurrentSettings().inlineCalls),
      capacity_(std::max<size_t>(1, workerCount_ * kQueuedPerWorker)) {}

FileTaskPool::~FileTaskPool() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopped_ = true;
    DropQueuedLocked();
    quitting_ = true;
  }
  work_.notify_all();
  for (std::thread& worker : workers_) {
    worker.join();
    liveWorkers.fetch_sub(1);
  }
}

TaskLane* FileTaskPool::OpenLane() {
  KeptLastError kept;
  return new TaskLane;
}

void FileTaskPool::CloseLane(TaskLane* lane) {
  KeptLastError kept;
  std::lock_guard<std::mutex> guard(lock_);
  lane->closed = true;
  if (!lane->ready && !lane->running) delete lane;
}

void FileTaskPool::Submit(TaskGroup& group, FileOperation operation, const std::string& from,
                          const std::string& to, TaskLane* lane) {
  KeptLastError kept;
  const unsigned long long position = submitted_++;
  if (!started_ && position >= inlineLimit_) StartWorkers();
  if (!threaded_) {
    if (!RunFileOperation(operation, from, to)) {
      const DWORD error = GetLastError();
      kept.Keep(error);
      std::lock_guard<std::mutex> guard(lock_);
      RecordFailure(group, position, error);
    }
    return;
  }
  bool wake = true;
  {
    std::unique_lock<std::mutex> lock(lock_);
    space_.wait(lock, [&] { return queued_ < capacity_ || stopped_; });
    if (stopped_) return;
    ++group.pending_;
    ++queued_;
    Task task{&group, operation, position, from, to};
    if (lane == nullptr) {
      ready_.push_back(Ready{nullptr, std::move(task)});
    } else {
      lane->tasks_.push_back(std::move(task));
      // A lane already waiting or running takes the call along.
      wake = !lane->ready && !lane->running;
      if (wake) {
        lane->ready = true;
        ready_.push_back(Ready{lane, Task{}});
      }
    }
  }
  if (wake) work_.notify_one();
}

TaskGroup* FileTaskPool::OpenChild(TaskGroup& parent) {
  KeptLastError kept;
  TaskGroup* child = new TaskGroup(*this, &parent);
  std::lock_guard<std::mutex> guard(lock_);
  ++parent.pending_;
  return child;
}

void FileTaskPool::Seal(TaskGroup* child, const std::string& removeFolder) {
  KeptLastError kept;
  std::lock_guard<std::mutex> guard(lock_);
  child->sealed_ = true;
  child->removal_ = removeFolder;
  // Its place in walk order: after everything below the folder.
  child->removalAt_ = submitted_++;
  if (child->pending_ == 0) SettleLocked(*child);
}

void FileTaskPool::SettleLocked(TaskGroup& child) {
  TaskGroup& parent = *child.parent_;
  const bool remove = !child.removal_.empty() && !child.Failed() && !stopped_;
  if (remove && !threaded_) {
    // No threads: at once, as the walk would without a pool (nothing else runs now).
    if (!RunFileOperation(FileOperation::kRemoveFolder, child.removal_, std::string()))
      RecordFailure(parent, child.removalAt_, GetLastError());
  } else if (remove) {
    // The parent's count already holds this call.
    ++queued_;
    ready_.push_back(Ready{nullptr, Task{&parent, FileOperation::kRemoveFolder, child.removalAt_,
                                         std::move(child.removal_), std::string()}});
    work_.notify_one();
    delete &child;
    return;
  }
  delete &child;
  FinishOneLocked(parent);
}

void FileTaskPool::FinishOneLocked(TaskGroup& group) {
  if (--group.pending_ != 0) return;
  done_.notify_all();
  if (group.owned_ && group.sealed_) SettleLocked(group);
}

void FileTaskPool::Stop() {
  KeptLastError kept;
  std::lock_guard<std::mutex> guard(lock_);
  stopped_ = true;
  DropQueuedLocked();
}

void FileTaskPool::StartWorkers() {
  started_ = true;
  std::lock_guard<std::mutex> guard(lock_);
  for (unsigned i = 0; i < workerCount_; ++i) {
    try {
      workers_.emplace_back([this] { WorkerLoop(); });
    } catch (...) {
      // No more threads to be had: the ones there are do the work, or, with none, the
      // walk's own thread does it as without a pool.
      break;
    }
    liveWorkers.fetch_add(1);
    startedWorkers.fetch_add(1);
  }
  threaded_ = !workers_.empty();
}

void FileTaskPool::WorkerLoop() {
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    work_.wait(lock, [&] { return !ready_.empty() || quitting_; });
    if (ready_.empty()) return;
    Ready ready = std::move(ready_.front());
    ready_.pop_front();
    RunReady(lock, ready);
  }
}

void FileTaskPool::RunReady(std::unique_lock<std::mutex>& lock, Ready& ready) {
  if (ready.lane != nullptr) {
    RunLane(lock, *ready.lane);
    return;
  }
  --queued_;
  space_.notify_one();
  RunTaken(lock, ready.task);
}

void FileTaskPool::RunLane(std::unique_lock<std::mutex>& lock, TaskLane& lane) {
  lane.ready = false;
  lane.running = true;
  while (!lane.tasks_.empty()) {
    Task task = std::move(lane.tasks_.front());
    lane.tasks_.pop_front();
    --queued_;
    space_.notify_one();
    RunTaken(lock, task);
  }
  lane.running = false;
  if (lane.closed) delete &lane;
}

void FileTaskPool::RunTaken(std::unique_lock<std::mutex>& lock, Task& task) {
  TaskGroup& group = *task.group;
  // After a failure of its own group, or of a group above it, the walk would not have
  // reached this call.
  if (!stopped_ && !group.Failed()) {
    lock.unlock();
    const bool ok = RunFileOperation(task.operation, task.from, task.to);
    const DWORD error = ok ? 0 : GetLastError();
    lock.lock();
    if (!ok) RecordFailure(group, task.position, error);
  }
  FinishOneLocked(group);
}

void FileTaskPool::RecordFailure(TaskGroup& group, unsigned long long position, DWORD error) {
  if (!group.OwnFailure() || position < group.failedAt_) {
    group.failedAt_ = position;
    group.error_ = error;
  }
  group.failed_.store(true, std::memory_order_release);
}

void FileTaskPool::WaitFor(TaskGroup& group) {
  std::unique_lock<std::mutex> lock(lock_);
  while (group.pending_ > 0) {
    if (ready_.empty()) {
      done_.wait(lock);
      continue;
    }
    // Rather than sleep, take the next call: the walk goes on once this group is done.
    Ready ready = std::move(ready_.front());
    ready_.pop_front();
    RunReady(lock, ready);
  }
}

void FileTaskPool::DropQueuedLocked() {
  auto drop = [&](Task& task) {
    --queued_;
    FinishOneLocked(*task.group);
  };
  for (Ready& ready : ready_) {
    if (ready.lane == nullptr) {
      drop(ready.task);
      continue;
    }
    for (Task& task : ready.lane->tasks_) drop(task);
    ready.lane->tasks_.clear();
    ready.lane->ready = false;
    if (ready.lane->closed) delete ready.lane;
  }
  ready_.clear();
  // A running lane's calls are dropped by its thread, one by one, as it reaches them.
  space_.notify_all();
}

}  // namespace engine_tasks
