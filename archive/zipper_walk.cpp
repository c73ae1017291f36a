// CZipper: the folder walk. Its rules are written once, in two halves:
//
// - the walk makes the decisions that follow from the folders' listings, in walk order:
//   depth-first and pre-order in the order the search delivers names, the entry names, the
//   facts, folders that cannot be named (not entered) and files too large to be added;
// - the writer carries them out in that order and makes the decisions that follow from
//   writing: a folder whose entry cannot be written is not entered (nothing below it is
//   written), the counters, the entry cap.
//
// An engine executes them (engine/): on the calling thread alone, or with folders read
// ahead by helper threads, the walk on a thread of its own and files deflated on workers
// ahead of the writer. A failing item does not go unnoticed: the walk goes on with the
// next one, and the folder's result is false.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/zipper.h"
#include "archive/zipper_state.h"
#include "platform/services/last_failure.h"
#include "engine/deflate_engine.h"
#include "engine/folder_prefetch.h"
#include "engine/step_pipeline.h"

namespace {

// Output and input in flight ahead of the writer: the budget of the parallel engine. About
// two pieces a worker on a machine of 15 processors, which keeps them all busy; the memory
// of a run stays the same whatever the size of its largest file.
constexpr size_t kMemoryBudget = 64u << 20;
// Steps the walk may make ahead of the writer: far enough for the files of many small
// folders to be read ahead.
constexpr size_t kStepsAhead = 16384;
// Steps handed on together.
constexpr size_t kBatch = 64;
// Threads that read folders ahead of the walk.
constexpr unsigned kListingHelpers = 4;

}  // namespace

struct CZipper::WalkStep {
  // FolderUnnamed: a folder that cannot be named as an entry (not entered). ItemRefused: a
  // file that cannot be named as an entry, or a folder that could not be read to its end.
  // Either fails the walk, and its note says why.
  enum class Kind { FolderEntry, FolderUnnamed, FolderEnd, File, FileTooLarge, ItemRefused };
  Kind kind = Kind::File;
  char entryName[MAX_PATH] = {};
  SourceFacts facts = {};
  std::shared_ptr<DeflateJob> job;  // for File: null without memory for one
  std::string sourcePath;           // for File and the refusals
  const char* refusal = nullptr;    // for the refusals: what could not be done, and why
  DWORD error = 0;
};

class CZipper::Walk {
 public:
  using Prefetch = FolderPrefetch<WalkStep>;

  Walk(CZipper& zipper, bool flattenPaths) : zipper_(zipper), flattenPaths_(flattenPaths) {}

  bool Run(const char* fullFolderPath) {
    unsigned workers = CZipper::WorkerCount();
    if (workers > 1) {
      std::unique_ptr<DeflateEngine> engine =
          MakeParallelDeflateEngine(workers, kMemoryBudget, CZipper::kMaxFileBytes);
      if (engine) return RunParallel(*engine, std::min(workers, kListingHelpers), fullFolderPath);
    }
    DeflateEngine* serial = zipper_.SerialEngine();
    if (serial == nullptr) return false;
    return RunSerial(*serial, fullFolderPath);
  }

 private:
  // Everything on the calling thread.
  bool RunSerial(DeflateEngine& engine, const char* fullFolderPath) {
    Begin(engine);
    Prefetch prefetch(0, kStepsAhead, ListFunction());
    Prefetch::NodePtr root = prefetch.Root(fullFolderPath);
    StepFunctions<WalkStep> steps =
        Functions([&](StepOutlet<WalkStep>& outlet) { return Sequence(prefetch, *root, outlet); });
    return RunSerialSteps(steps) && written_;
  }

  // Files deflated on the engine's workers. The top folder is listed here first: a walk
  // of one folder hands its files over at once and starts no thread for its steps or its
  // listings; a deeper one runs on a thread of its own with folders read ahead.
  bool RunParallel(DeflateEngine& engine, unsigned listingHelpers, const char* fullFolderPath) {
    Begin(engine);
    Prefetch prefetch(listingHelpers, kStepsAhead, ListFunction());
    Prefetch::NodePtr root = prefetch.Root(fullFolderPath);
    Prefetch::Listing listing;
    std::vector<Prefetch::NodePtr> children;
    prefetch.Take(*root, listing, children);
    StepFunctions<WalkStep> steps = Functions([&](StepOutlet<WalkStep>& outlet) {
      bool ok = SequenceListed(prefetch, listing, children, outlet);
      prefetch.Stop();
      return ok;
    });
    bool walked;
    if (children.empty()) {
      walked = RunCollectedSteps(steps);
    } else {
      ParallelSteps<WalkStep> parallel(steps, kStepsAhead, kBatch);
      // Without a thread for the walk, its steps are made one by one here.
      walked = parallel.Start() ? parallel.Consume() : RunSerialSteps(steps);
      if (!walked) engine.DropAll();
    }
    prefetch.Stop();
    return walked && written_;
  }

  void Begin(DeflateEngine& engine) {
    engine_ = &engine;
    skipDepth_ = 0;
    written_ = true;
  }

  Prefetch::ListFunction ListFunction() {
    return [this](const std::string& folder, Prefetch::Listing& out) { List(folder, out); };
  }

  StepFunctions<WalkStep> Functions(std::function<bool(StepOutlet<WalkStep>&)> produce) {
    StepFunctions<WalkStep> steps;
    steps.produce = std::move(produce);
    steps.announce = [this](std::vector<WalkStep>& batch) { Announce(batch); };
    steps.consume = [this](WalkStep& step) { Apply(step); };
    return steps;
  }

  // The walk's half, part one: a folder's items as steps, read on a listing helper or on
  // the walk's own thread.
  void List(const std::string& folder, Prefetch::Listing& out) {
    std::vector<ListedItem> listed;
    const bool read = zipper_.ListFolder(folder.c_str(), listed);
    // Taken at once: the error belongs to this thread, and the note to the writer's.
    const DWORD readError = read ? 0 : GetLastError();
    out.ok = read;
    out.entries.reserve(listed.size() + 1);
    for (ListedItem& found : listed) {
      WalkStep step;
      step.facts = found.facts;
      step.refusal = "cannot name an archive entry for";
      if (found.facts.attributes & FILE_ATTRIBUTE_DIRECTORY) {
        step.sourcePath = found.path;  // for the failure note, should this folder fail
        if (!found.pathTooLong && zipper_.FolderEntryName(found.path.c_str(), flattenPaths_,
                                                          found.facts, step.entryName)) {
          step.kind = WalkStep::Kind::FolderEntry;
          out.subfolders.push_back(std::move(found.path));
        } else {
          step.kind = WalkStep::Kind::FolderUnnamed;  // not entered
          step.error = found.pathTooLong ? ERROR_FILENAME_EXCED_RANGE : GetLastError();
        }
      } else {
        if (found.pathTooLong || !zipper_.EntryNameFor(found.path.c_str(), found.path.c_str(),
                                                       flattenPaths_, step.entryName)) {
          step.kind = WalkStep::Kind::ItemRefused;
          step.error = found.pathTooLong ? ERROR_FILENAME_EXCED_RANGE : GetLastError();
          step.sourcePath = std::move(found.path);
          out.ok = false;
          out.entries.push_back(std::move(step));
          continue;
        }
        if (found.facts.sizeKnown && found.facts.size > CZipper::kMaxFileBytes) {
          step.kind = WalkStep::Kind::FileTooLarge;
        } else {
          step.kind = WalkStep::Kind::File;
          step.job = engine_->MakeJob(found.path, found.facts.sizeKnown, found.facts.size);
        }
        step.sourcePath = std::move(found.path);
      }
      out.entries.push_back(std::move(step));
    }
    if (!read) {
      WalkStep step;
      step.kind = WalkStep::Kind::ItemRefused;
      step.refusal = "cannot read the folder";
      step.error = readError;
      step.sourcePath = folder;
      out.entries.push_back(std::move(step));
    }
  }

  // The walk's half, part two: the steps in walk order, each folder's contents after its
  // entry and closed by a FolderEnd.
  bool Sequence(Prefetch& prefetch, Prefetch::Node& node, StepOutlet<WalkStep>& outlet) {
    if (!outlet.Flush()) return false;  // the writer gets what there is before the walk may wait
    Prefetch::Listing listing;
    std::vector<Prefetch::NodePtr> children;
    prefetch.Take(node, listing, children);
    return SequenceListed(prefetch, listing, children, outlet);
  }

  bool SequenceListed(Prefetch& prefetch, Prefetch::Listing& listing,
                      std::vector<Prefetch::NodePtr>& children, StepOutlet<WalkStep>& outlet) {
    bool ok = listing.ok;
    size_t child = 0;
    size_t count = listing.entries.size();
    for (WalkStep& step : listing.entries) {
      WalkStep::Kind kind = step.kind;
      if (kind == WalkStep::Kind::FolderUnnamed) ok = false;
      if (!outlet.Put(std::move(step))) return false;
      if (kind == WalkStep::Kind::FolderEntry) {
        ok = Sequence(prefetch, *children[child++], outlet) && ok;
        WalkStep end;
        end.kind = WalkStep::Kind::FolderEnd;
        if (!outlet.Put(std::move(end))) return false;
      }
    }
    prefetch.Consumed(count);
    return ok;
  }

  // Steps about to reach the writer: their files are queued with the engine, in order.
  void Announce(std::vector<WalkStep>& batch) {
    jobs_.clear();
    for (WalkStep& step : batch) {
      if (step.job) jobs_.push_back(step.job);
    }
    if (!jobs_.empty()) engine_->Queue(jobs_);
    jobs_.clear();
  }

  // The writer's half, on the calling thread.
  void Apply(WalkStep& step) {
    switch (step.kind) {
      case WalkStep::Kind::FolderUnnamed:
        if (skipDepth_ == 0) {
          ++zipper_.state->info.folderCount;
          last_failure::Note(step.refusal, step.sourcePath, step.error);
        }
        break;
      case WalkStep::Kind::ItemRefused:
        if (skipDepth_ == 0) last_failure::Note(step.refusal, step.sourcePath, step.error);
        break;
      case WalkStep::Kind::FolderEntry:
        if (skipDepth_ > 0) {
          ++skipDepth_;
        } else {
          ++zipper_.state->info.folderCount;
          if (!zipper_.WriteFolderEntry(step.entryName, step.facts)) {
            last_failure::NoteLastError("cannot write the folder entry of", step.sourcePath);
            written_ = false;
            skipDepth_ = 1;  // nothing below it is written
          }
        }
        break;
      case WalkStep::Kind::FolderEnd:
        if (skipDepth_ > 0) --skipDepth_;
        break;
      case WalkStep::Kind::FileTooLarge:
        if (skipDepth_ == 0) written_ = WriteFile(step) && written_;
        break;
      case WalkStep::Kind::File:
        if (skipDepth_ > 0) {
          if (step.job) engine_->Drop(*step.job);
        } else {
          written_ = WriteFile(step) && written_;
        }
        break;
    }
    step.job.reset();  // lets go of the job's memory at once
  }

  bool WriteFile(WalkStep& step) {
    if (zipper_.state->entryCount >= CZipper::kMaxEntries) {
      // Every later entry is refused too: nothing more is worth deflating.
      engine_->DropAll();
      last_failure::Note("cannot add", step.sourcePath, ERROR_FILE_TOO_LARGE,
                         "the archive holds " + std::to_string(CZipper::kMaxEntries) +
                             " entries, as many as a zip archive without zip64 can");
      return false;
    }
    if (step.kind == WalkStep::Kind::FileTooLarge) {
      last_failure::Note("cannot add", step.sourcePath, ERROR_FILE_TOO_LARGE);
      return false;
    }
    if (step.job) {
      bool outOfMemory = false;
      if (zipper_.WriteFileEntry(step.entryName, step.facts, *engine_, *step.job, outOfMemory)) {
        return true;
      }
      if (!outOfMemory) return false;
    }
    // No memory to deflate it ahead: the calling thread adds it on its own.
    return zipper_.AddFileNamed(step.sourcePath.c_str(), step.entryName, &step.facts);
  }

  CZipper& zipper_;
  const bool flattenPaths_;
  DeflateEngine* engine_ = nullptr;
  std::vector<std::shared_ptr<DeflateJob>> jobs_;  // the walk's own
  int skipDepth_ = 0;                              // the writer's own, as are the rest
  bool written_ = true;
};

bool CZipper::WalkFolder(const char* fullFolderPath, bool flattenPaths) {
  try {
    Walk walk(*this, flattenPaths);
    return walk.Run(fullFolderPath);
  } catch (const std::exception&) {
    return false;
  }
}
