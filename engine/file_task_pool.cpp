#include "engine/file_task_pool.h"

#include <utility>

#include "engine/copy_observer.h"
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

std::mutex settingsLock;  // the test knob only
std::optional<PoolSettings> chosen;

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
  return chosen ? *chosen : DefaultPoolSettings();
}

}  // namespace

PoolSettings DefaultPoolSettings() {
  const unsigned processors = UsableProcessorCount();
  return PoolSettings{processors <= 1 ? 0 : std::min(processors, kMostWorkers), kInlineCalls};
}

std::optional<PoolSettings> SetPoolSettings(std::optional<PoolSettings> settings) {
  std::lock_guard<std::mutex> guard(settingsLock);
  return std::exchange(chosen, settings);
}

unsigned LiveWorkerThreads() { return liveWorkers.load(); }
unsigned long long StartedWorkerThreads() { return startedWorkers.load(); }

bool RunFileOperation(FileOperation operation, const std::string& from, const std::string& to) {
  switch (operation) {
    case FileOperation::kCopy:
      if (!held_files::Copy(from.c_str(), to.c_str(), FALSE)) return false;
      copy_observer::Copied(to);
      return true;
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
  FileTaskPool::Hold h(pool_.queue_);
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
      capacity_(std::max<size_t>(1, workerCount_ * kQueuedPerWorker)),
      crew_(workerCount_) {}

FileTaskPool::~FileTaskPool() {
  {
    Hold h(queue_);
    stopped_.store(true);
    DropQueued(h);
    h->quitting = true;
    h.Mark(thread_kit::kEveryone, kWork);
  }
  const unsigned launched = crew_.Launched();
  crew_.JoinAll();
  liveWorkers.fetch_sub(launched);
}

TaskLane* FileTaskPool::OpenLane() {
  KeptLastError kept;
  return new TaskLane;
}

void FileTaskPool::CloseLane(TaskLane* lane) {
  KeptLastError kept;
  Hold h(queue_);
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
      Hold h(queue_);
      RecordFailure(group, position, error);
    }
    return;
  }
  Hold h(queue_);
  if (h->queued >= capacity_ && !stopped_.load()) {
    h->walkWaits = true;
    h.WaitFor([this](Queue& q) { return q.queued < capacity_ || stopped_.load(); }, kRoom);
    h->walkWaits = false;
  }
  if (stopped_.load()) return;
  ++group.pending_;
  ++h->queued;
  Task task{&group, operation, position, from, to};
  if (lane == nullptr) {
    h->ready.push_back(Ready{nullptr, std::move(task)});
    h.Mark(1, kWork);
    return;
  }
  lane->tasks_.push_back(std::move(task));
  // A lane already waiting or running takes the call along.
  if (!lane->ready && !lane->running) {
    lane->ready = true;
    h->ready.push_back(Ready{lane, Task{}});
    h.Mark(1, kWork);
  }
}

TaskGroup* FileTaskPool::OpenChild(TaskGroup& parent) {
  KeptLastError kept;
  TaskGroup* child = new TaskGroup(*this, &parent);
  Hold h(queue_);
  ++parent.pending_;
  return child;
}

void FileTaskPool::Seal(TaskGroup* child, const std::string& removeFolder) {
  KeptLastError kept;
  Hold h(queue_);
  child->sealed_ = true;
  child->removal_ = removeFolder;
  // Its place in walk order: after everything below the folder.
  child->removalAt_ = submitted_++;
  if (child->pending_ == 0) Settle(h, *child);
}

void FileTaskPool::Settle(Hold& h, TaskGroup& child) {
  TaskGroup& parent = *child.parent_;
  const bool remove = !child.removal_.empty() && !child.Failed() && !stopped_.load();
  if (remove && !threaded_) {
    // No threads: at once, as the walk would without a pool (nothing else runs now).
    if (!RunFileOperation(FileOperation::kRemoveFolder, child.removal_, std::string()))
      RecordFailure(parent, child.removalAt_, GetLastError());
  } else if (remove) {
    // The parent's count already holds this call.
    ++h->queued;
    h->ready.push_back(Ready{nullptr, Task{&parent, FileOperation::kRemoveFolder, child.removalAt_,
                                           std::move(child.removal_), std::string()}});
    h.Mark(1, kWork);
    delete &child;
    return;
  }
  delete &child;
  FinishOne(h, parent);
}

void FileTaskPool::FinishOne(Hold& h, TaskGroup& group) {
  if (--group.pending_ != 0) return;
  if (h->walkWaits) h.Mark(1, kDone);  // only the walk waits for groups
  if (group.owned_ && group.sealed_) Settle(h, group);
}

void FileTaskPool::Stop() {
  KeptLastError kept;
  Hold h(queue_);
  stopped_.store(true);
  DropQueued(h);
}

void FileTaskPool::StartWorkers() {
  started_ = true;
  for (unsigned i = 0; i < workerCount_; ++i) {
    // Without more threads the ones there are do the work, or, with none, the walk's own
    // thread does it as without a pool.
    if (!crew_.Launch([this] { WorkerLoop(); })) break;
    liveWorkers.fetch_add(1);
    startedWorkers.fetch_add(1);
  }
  threaded_ = crew_.Launched() > 0;
}

void FileTaskPool::WorkerLoop() {
  Hold h(queue_);
  for (;;) {
    h.WaitFor([](Queue& q) { return !q.ready.empty() || q.quitting; }, kWork);
    if (h->ready.empty()) return;
    Ready ready = std::move(h->ready.front());
    h->ready.pop_front();
    RunReady(h, ready);
  }
}

void FileTaskPool::Took(Hold& h, size_t calls) {
  const bool wasFull = h->queued >= capacity_;
  h->queued -= calls;
  if (wasFull && h->walkWaits) h.Mark(1, kRoom);
}

void FileTaskPool::RunReady(Hold& h, Ready& ready) {
  if (ready.lane != nullptr) {
    RunLane(h, *ready.lane);
    return;
  }
  Took(h, 1);
  h.Release();
  RunTaken(ready.task);
  h.Possess();
  FinishOne(h, *ready.task.group);
}

void FileTaskPool::RunLane(Hold& h, TaskLane& lane) {
  lane.ready = false;
  lane.running = true;
  // The lane's calls are taken together and finished together: one hold of the lock for
  // a folder's worth of files, not two for each.
  std::deque<Task> batch;
  while (!lane.tasks_.empty()) {
    batch.swap(lane.tasks_);
    Took(h, batch.size());
    h.Release();
    for (Task& task : batch) RunTaken(task);
    h.Possess();
    for (Task& task : batch) FinishOne(h, *task.group);
    batch.clear();
  }
  lane.running = false;
  if (lane.closed) delete &lane;
}

void FileTaskPool::RunTaken(Task& task) {
  TaskGroup& group = *task.group;
  // After a cancel, or a failure of its own group or a group above it, the walk would not
  // have reached this call.
  if (stopped_.load() || group.Failed()) return;
  if (RunFileOperation(task.operation, task.from, task.to)) return;
  const DWORD error = GetLastError();
  Hold h(queue_);
  RecordFailure(group, task.position, error);
}

void FileTaskPool::RecordFailure(TaskGroup& group, unsigned long long position, DWORD error) {
  if (!group.OwnFailure() || position < group.failedAt_) {
    group.failedAt_ = position;
    group.error_ = error;
  }
  group.failed_.store(true, std::memory_order_release);
}

void FileTaskPool::WaitFor(TaskGroup& group) {
  Hold h(queue_);
  while (group.pending_ > 0) {
    if (h->ready.empty()) {
      h->walkWaits = true;
      h.WaitFor([&group](Queue& q) { return group.pending_ == 0 || !q.ready.empty(); }, kDone);
      h->walkWaits = false;
      continue;
    }
    // Rather than sleep, take the next call: the walk goes on once this group is done.
    Ready ready = std::move(h->ready.front());
    h->ready.pop_front();
    RunReady(h, ready);
  }
}

void FileTaskPool::DropQueued(Hold& h) {
  auto drop = [&](Task& task) {
    --h->queued;
    FinishOne(h, *task.group);
  };
  for (Ready& ready : h->ready) {
    if (ready.lane == nullptr) {
      drop(ready.task);
      continue;
    }
    for (Task& task : ready.lane->tasks_) drop(task);
    ready.lane->tasks_.clear();
    ready.lane->ready = false;
    if (ready.lane->closed) delete ready.lane;
  }
  h->ready.clear();
  // A running lane's calls are dropped by its thread as it reaches them.
  h.Mark(thread_kit::kEveryone, kRoom);
}

}  // namespace engine_tasks
