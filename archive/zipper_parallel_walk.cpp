// CZipper: a folder walk whose files are deflated on worker threads. Helper threads read
// the folders ahead (archive/folder_prefetch.h) and make each item's entry name and
// deflate job there; one thread keeps the walk order and hands the items on in batches;
// the workers deflate the files ahead of the writer (in walk order, large ones early:
// archive/deflate_pool.h); the calling thread writes every entry in walk order through
// minizip's raw interface, with the names, times, attributes, CRCs and sizes that the walk
// on one thread gives, so the archive's bytes are the same. The writer replays the walk's
// decisions: a folder whose entry cannot be written is not entered, the counters count
// what the one-thread walk counts, and a file that the workers cannot take is added on
// the calling thread.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive/deflate_pool.h"
#include "archive/folder_prefetch.h"
#include "archive/zipper.h"

namespace {

// Compressed output waiting for the writer, beyond the job at the head of the line. It
// never exceeds the archive itself; a product whose large files lie side by side in one
// folder needs this much to deflate them all at once.
constexpr size_t kMemoryBudget = 512u << 20;
// Items the walk may list ahead of the writer: far enough for the large files of a
// product to be found and started early.
constexpr size_t kItemsAhead = 16384;
// Files handed on together.
constexpr size_t kBatch = 64;
// Threads that read folders ahead of the walk.
constexpr unsigned kListingHelpers = 4;

}  // namespace

class CZipper::ParallelWalk {
 public:
  ParallelWalk(CZipper& zipper, bool flattenPaths, unsigned workers)
      : zipper_(zipper),
        flattenPaths_(flattenPaths),
        pool_(workers, kMemoryBudget, CZipper::kMaxFileBytes),
        prefetch_(std::min(workers, kListingHelpers), kItemsAhead,
                  [this](const std::string& folder, Prefetch::Listing& out) { List(folder, out); }) {}

  ~ParallelWalk() { prefetch_.Stop(); }

  // started: false when no worker or walker thread could be started; nothing was done.
  bool Run(const char* fullFolderPath, bool& started) {
    started = false;
    if (pool_.Workers() == 0) return false;
    std::thread walker;
    try {
      walker = std::thread([this, fullFolderPath] { Walk(fullFolderPath); });
    } catch (const std::exception&) {
      return false;
    }
    started = true;
    bool ok = false;
    try {
      ok = Write();
    } catch (const std::exception&) {
      Cancel();
    }
    walker.join();
    return ok && walkOk_;
  }

 private:
  enum class Kind { FolderEntry, FolderRefused, FolderDone, File };

  struct Item {
    Kind kind = Kind::File;
    char entryName[MAX_PATH] = {};
    SourceFacts facts = {};
    bool refusedForSize = false;
    std::shared_ptr<DeflateJob> job;  // null without memory for one: the writer adds it
    std::string sourcePath;           // for that case only; otherwise the job's
  };

  using Prefetch = FolderPrefetch<Item>;

  void Walk(const char* fullFolderPath) {
    bool ok = false;
    try {
      ok = Sequence(*prefetch_.Root(fullFolderPath));
      ok = Flush() && ok;
    } catch (const std::exception&) {
      ok = false;
    }
    prefetch_.Stop();
    std::lock_guard<std::mutex> l(lock_);
    walkOk_ = ok;
    walkDone_ = true;
    itemReady_.notify_one();
  }

  // A folder's items as the one-thread walk meets them, read by a listing helper: entry
  // names, facts and deflate jobs made there, so that the walk itself only keeps the order.
  void List(const std::string& folder, Prefetch::Listing& out) {
    std::vector<ListedItem> listed;
    out.ok = zipper_.ListFolder(folder.c_str(), listed);
    out.entries.reserve(listed.size());
    for (ListedItem& found : listed) {
      Item item;
      item.facts = found.facts;
      if (found.facts.attributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (zipper_.FolderEntryName(found.path.c_str(), flattenPaths_, found.facts,
                                    item.entryName)) {
          item.kind = Kind::FolderEntry;
          out.subfolders.push_back(std::move(found.path));
        } else {
          item.kind = Kind::FolderRefused;  // not entered
        }
      } else {
        if (!zipper_.EntryNameFor(found.path.c_str(), found.path.c_str(), flattenPaths_,
                                  item.entryName)) {
          out.ok = false;
          continue;
        }
        item.kind = Kind::File;
        item.refusedForSize = found.facts.sizeKnown && found.facts.size > CZipper::kMaxFileBytes;
        if (!item.refusedForSize) {
          item.job = DeflatePool::MakeJob(found.path, found.facts.size);
          if (!item.job) item.sourcePath = std::move(found.path);  // added by the writer itself
        }
      }
      out.entries.push_back(std::move(item));
    }
  }

  // The walker's side: what the one-thread walk would do, in its order, for the writer.
  // Items are handed on in batches, so that the threads meet once per batch.
  bool Sequence(Prefetch::Node& node) {
    if (!Flush()) return false;  // the writer gets what there is before the walk may wait
    Prefetch::Listing listing;
    std::vector<Prefetch::NodePtr> children;
    prefetch_.Take(node, listing, children);
    bool ok = listing.ok;
    size_t child = 0;
    for (Item& item : listing.entries) {
      Kind kind = item.kind;
      pending_.push_back(std::move(item));
      if (kind == Kind::FolderRefused) ok = false;
      if (kind == Kind::FolderEntry) {
        ok = Sequence(*children[child++]) && ok;
        if (stopped_) return false;
        Item done;
        done.kind = Kind::FolderDone;
        pending_.push_back(std::move(done));
      }
      if (pending_.size() >= kBatch && !Flush()) return false;
    }
    prefetch_.Consumed(listing.entries.size());
    return ok;
  }

  // The items listed since the last hand-over: their jobs to the workers, then the items to
  // the writer. False once the writer gave up.
  bool Flush() {
    if (stopped_) return false;
    if (pending_.empty()) return true;
    jobs_.clear();
    for (Item& item : pending_) {
      if (item.job) jobs_.push_back(item.job);
    }
    pool_.Submit(jobs_);
    jobs_.clear();
    std::vector<Item> batch;
    batch.swap(pending_);
    pending_.reserve(kBatch);
    size_t count = batch.size();
    std::unique_lock<std::mutex> l(lock_);
    roomReady_.wait(l, [this] { return cancelled_ || queuedItems_ < kItemsAhead; });
    if (cancelled_) {
      stopped_ = true;
      return false;
    }
    batches_.push_back(std::move(batch));
    queuedItems_ += count;
    if (batches_.size() == 1) itemReady_.notify_one();  // the writer waits only on none
    return true;
  }

  // False once the walk is over and every item was taken.
  bool PopBatch(std::vector<Item>& batch) {
    std::unique_lock<std::mutex> l(lock_);
    itemReady_.wait(l, [this] { return walkDone_ || !batches_.empty(); });
    if (batches_.empty()) return false;
    batch = std::move(batches_.front());
    batches_.pop_front();
    bool wasFull = queuedItems_ >= kItemsAhead;
    queuedItems_ -= batch.size();
    if (wasFull) roomReady_.notify_one();
    return true;
  }

  void Cancel() {
    {
      std::lock_guard<std::mutex> l(lock_);
      cancelled_ = true;
      roomReady_.notify_all();
    }
    pool_.AbandonAll();
  }

  bool Write() {
    bool ok = true;
    int skipDepth = 0;  // inside a folder whose entry failed: the one-thread walk never went there
    std::vector<Item> batch;
    while (PopBatch(batch)) {
      for (Item& item : batch) Write(item, ok, skipDepth);
      batch.clear();  // lets go of the jobs
    }
    return ok;
  }

  // skipDepth: inside a folder whose entry failed, where the one-thread walk never went.
  void Write(Item& item, bool& ok, int& skipDepth) {
    switch (item.kind) {
      case Kind::FolderRefused:
        if (skipDepth == 0) ++zipper_.info.folderCount;
        break;
      case Kind::FolderEntry:
        if (skipDepth > 0) {
          ++skipDepth;
        } else {
          ++zipper_.info.folderCount;
          if (!zipper_.WriteFolderEntry(item.entryName, item.facts)) {
            ok = false;
            skipDepth = 1;
          }
        }
        break;
      case Kind::FolderDone:
        if (skipDepth > 0) --skipDepth;
        break;
      case Kind::File:
        if (skipDepth > 0) {
          if (item.job) pool_.Abandon(*item.job);
        } else {
          ok = WriteFile(item) && ok;
        }
        break;
    }
  }

  // CZipper::AddFileNamed, with the data from a worker.
  bool WriteFile(Item& item) {
    if (zipper_.entryCount >= CZipper::kMaxEntries) {
      // Every later entry is refused too: nothing more is worth deflating.
      pool_.AbandonAll();
      return false;
    }
    if (item.refusedForSize) return false;
    if (!item.job) return AddHere(item);
    DeflateJob& job = *item.job;
    DeflateStart start = pool_.WaitForStart(job);
    if (start.outOfMemory) {
      pool_.Abandon(job);
      pool_.WaitForEnd(job);  // the worker lets go of the file
      return AddHere(item);
    }
    if (!start.opened) return false;
    if (!zipper_.OpenRawEntry(item.entryName, item.facts, start.dataType == Z_TEXT)) {
      pool_.Abandon(job);
      return false;
    }
    ++zipper_.info.fileCount;

    bool written = true;
    DeflateBlock block;
    DeflateOutcome outcome;
    while (pool_.TakeBlock(job, block, outcome)) {
      if (zipWriteInFileInZip(zipper_.archiveHandle, block.data,
                              static_cast<unsigned>(block.used)) != ZIP_OK) {
        written = false;
        pool_.Release(block);
        pool_.Abandon(job);
        outcome = pool_.WaitForEnd(job);
        break;
      }
    }
    zipper_.info.uncompressedBytes += static_cast<uint32_t>(outcome.bytesRead);
    bool closed = zipCloseFileInZipRaw(zipper_.archiveHandle,
                                       static_cast<uLong>(outcome.bytesDeflated),
                                       static_cast<uLong>(outcome.crc)) == ZIP_OK;
    return written && outcome.complete && !outcome.stopped && closed;
  }

  bool AddHere(Item& item) {
    const std::string& path = item.job ? item.job->sourcePath : item.sourcePath;
    return zipper_.AddFileNamed(path.c_str(), item.entryName, &item.facts);
  }

  CZipper& zipper_;
  const bool flattenPaths_;
  DeflatePool pool_;

  std::mutex lock_;
  std::condition_variable itemReady_;
  std::condition_variable roomReady_;
  std::deque<std::vector<Item>> batches_;
  size_t queuedItems_ = 0;
  // The walker's own.
  std::vector<Item> pending_;
  std::vector<std::shared_ptr<DeflateJob>> jobs_;
  // Last, so that its helpers stop before the rest goes.
  Prefetch prefetch_;
  bool stopped_ = false;  // the walker saw the writer give up
  bool walkDone_ = false;
  bool walkOk_ = false;
  bool cancelled_ = false;
};

bool CZipper::WalkFolderInParallel(const char* fullFolderPath, bool flattenPaths, bool& started) {
  started = false;
  try {
    ParallelWalk walk(*this, flattenPaths, WorkerCount());
    return walk.Run(fullFolderPath, started);
  } catch (const std::exception&) {
    return false;  // started stays false only when nothing was written
  }
}
