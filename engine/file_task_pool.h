// The file copies and deletions of a folder walk, run by a few worker threads while the
// walk itself (searches, folder creation, recursion, message pumping, cancel polls) goes
// on in its own order on the calling thread. Per file the work is a handful of system
// calls, so on a tree of many small files the walk is mostly waiting for them one by one.
//
// A walk with few files, or a machine with one processor, starts no thread: every call
// then runs at once on the calling thread, exactly as a walk without a pool would.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/thread_kit.h"
#include "platform/win32.h"

namespace engine_tasks {

class FileTaskPool;

// The tasks of one part of a walk (one folder level of an emptying, a whole copy). A
// failed task marks its group; a group whose own task or whose parent group failed
// starts no further task, and the walk stops handing out entries for it.
//
// A walk's top group lives on its stack; the groups of subfolders come from
// FileTaskPool::OpenChild and go back with Seal, so that a subfolder's removal can wait
// for its deletions while the walk goes on.
class TaskGroup {
 public:
  explicit TaskGroup(FileTaskPool& pool);
  // Waits for the group's tasks: they refer to it.
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Returns when every task of the group has finished or was dropped.
  void Wait();
  // A task of this group failed (final once Wait returned).
  bool OwnFailure() const { return failed_.load(std::memory_order_acquire); }
  // This group or a group above it failed.
  bool Failed() const;
  // The error left by the group's failed task that came first in walk order.
  DWORD FirstError() const;

 private:
  friend class FileTaskPool;

  TaskGroup(FileTaskPool& pool, TaskGroup* parent);

  FileTaskPool& pool_;
  TaskGroup* const parent_;
  const bool owned_;  // made by OpenChild, deleted by the pool once settled
  // The fields below are guarded by the pool's lock.
  size_t pending_ = 0;  // calls not over, and children not settled
  bool sealed_ = false;
  std::string removal_;  // the folder to remove once the group is over
  unsigned long long removalAt_ = 0;
  unsigned long long failedAt_ = 0;
  DWORD error_ = 0;
  std::atomic<bool> failed_{false};
};

// Calls that run one after another, in order, on one thread at a time: one folder's
// copies or deletions. Threads creating or removing names in one folder wait for the
// folder's lock in the kernel, and our POSIX layer keeps per thread a listing of the
// folders it writes to (for case-insensitive name matching) which it reads again whenever
// another thread changed the folder. Different folders still run side by side.
class TaskLane;

// Each rides out another process's brief hold on its file (platform/services/held_files.h).
enum class FileOperation {
  kCopy,          // CopyFileA(from, to, FALSE)
  kDelete,        // DeleteFileA(from)
  kRemoveFolder,  // RemoveDirectoryA(from)
};

class FileTaskPool {
 public:
  FileTaskPool();
  // Drops what has not started, lets running calls finish and joins every thread.
  ~FileTaskPool();
  FileTaskPool(const FileTaskPool&) = delete;
  FileTaskPool& operator=(const FileTaskPool&) = delete;

  // Hands one call to the workers (blocking while the queue is full), or, while the
  // walk is still small, runs it at once. Calls start in the order they are submitted,
  // a lane's calls when their lane's turn comes.
  void Submit(TaskGroup& group, FileOperation operation, const std::string& from,
              const std::string& to = std::string(), TaskLane* lane = nullptr);
  // A lane for Submit, owned by the pool; after CloseLane it takes no more calls and goes
  // away once its calls are over.
  TaskLane* OpenLane();
  void CloseLane(TaskLane* lane);
  // A group for a subfolder's calls, below parent, which does not end before the
  // child is sealed and over.
  TaskGroup* OpenChild(TaskGroup& parent);
  // The walk is done with child (which it must not touch again). With a folder named, the
  // folder is removed as a call of the parent's group once every call of child is over,
  // unless one of them, or one of a group above, failed.
  void Seal(TaskGroup* child, const std::string& removeFolder = std::string());
  // Cancel: no queued task starts any more; running ones finish.
  void Stop();

 private:
  friend class TaskGroup;
  friend class TaskLane;

  struct Task {
    TaskGroup* group;
    FileOperation operation;
    unsigned long long position;  // in walk order
    std::string from;
    std::string to;
  };

  // What the workers take, in order: a call of its own, or a lane with calls waiting.
  struct Ready {
    TaskLane* lane;
    Task task;
  };

  struct Queue {
    std::deque<Ready> ready;
    size_t queued = 0;  // calls not yet started, in lanes or not
    bool quitting = false;
    bool walkWaits = false;  // for room or for a group
  };
  using Hold = thread_kit::Guarded<Queue, 3>::Hold;
  // The lock's channels: workers wait for calls, the walk for room and for its groups.
  static constexpr size_t kWork = 0;
  static constexpr size_t kRoom = 1;
  static constexpr size_t kDone = 2;

  void StartWorkers();
  void WorkerLoop();
  // Runs what was taken from the ready queue; the hold is possessed on entry and on return.
  void RunReady(Hold& h, Ready& ready);
  void RunLane(Hold& h, TaskLane& lane);
  // Runs (or drops) a task taken from the queue, outside the lock; true when it ran or
  // was dropped without failing, false after a failure (recorded).
  void RunTaken(Task& task);
  void RecordFailure(TaskGroup& group, unsigned long long position, DWORD error);
  // One call or child of group is over; a sealed child group that is over is settled.
  void FinishOne(Hold& h, TaskGroup& group);
  // Hands a sealed child group's removal on (or drops it) and deletes the group.
  void Settle(Hold& h, TaskGroup& child);
  void WaitFor(TaskGroup& group);
  // Dropping the queue: its groups get their counts back.
  void DropQueued(Hold& h);
  void Took(Hold& h, size_t calls);

  const unsigned workerCount_;
  const size_t inlineLimit_;
  const size_t capacity_;
  unsigned long long submitted_ = 0;
  bool started_ = false;   // the workers were asked for
  bool threaded_ = false;  // and some are there

  // Also guards the groups' counts.
  thread_kit::Guarded<Queue, 3> queue_;
  std::atomic<bool> stopped_{false};
  thread_kit::Crew crew_;
};

// A lane for the lifetime of the object.
class LaneScope {
 public:
  explicit LaneScope(FileTaskPool& pool) : pool_(pool), lane_(pool.OpenLane()) {}
  ~LaneScope() { pool_.CloseLane(lane_); }
  LaneScope(const LaneScope&) = delete;
  LaneScope& operator=(const LaneScope&) = delete;
  TaskLane* get() const { return lane_; }

 private:
  FileTaskPool& pool_;
  TaskLane* lane_;
};

// Runs one call as a task would; false leaves the call's error as the thread's last error.
bool RunFileOperation(FileOperation operation, const std::string& from, const std::string& to);

// How many worker threads a pool starts, and after how many calls of a walk it starts
// them. The product keeps the defaults (one thread per processor, at most eight; none on
// one processor); tests choose their own to drive both ways through small trees.
struct PoolSettings {
  unsigned workers;
  size_t inlineCalls;
};
PoolSettings DefaultPoolSettings();
// Settings for the pools made from now on; none returns to the defaults. Returns the
// settings it replaces (none when they were the defaults).
std::optional<PoolSettings> SetPoolSettings(std::optional<PoolSettings> settings);

// Worker threads started and not yet joined, in every pool of the process; and every
// worker thread ever started. For tests that check that no walk leaves a thread behind.
unsigned LiveWorkerThreads();
unsigned long long StartedWorkerThreads();

}  // namespace engine_tasks
