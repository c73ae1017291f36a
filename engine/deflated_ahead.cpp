#include "engine/deflated_ahead.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <unordered_map>
#include <utility>

#include <libdeflate.h>

#include "engine/piece_deflate.h"
#include "platform/base/dbcs_text.h"
#include "platform/base/scoped_win32.h"
#include "platform/base/thread_kit.h"
#include "platform/win32.h"

namespace {

// Copies waiting for a helper at most; later ones are not deflated ahead.
constexpr size_t kMostWaiting = 1u << 16;
// A sleeping helper is woken for this many copies, and takes as many at once: a wake is
// a system call, which the copying thread would otherwise make for every file.
constexpr size_t kBatch = 16;
// What an entry costs beside its deflated bytes and its name: the table's node and the
// allocations' own heads.
constexpr size_t kEntryUpkeep = 96;

struct FreeBytes {
  void operator()(unsigned char* p) const { free(p); }
};
using Bytes = std::unique_ptr<unsigned char[], FreeBytes>;

Bytes Allocate(size_t size) { return Bytes(static_cast<unsigned char*>(malloc(size))); }

// The copy names a file by its folded full path and the archive by the path of its walk:
// both are looked up by their full path, in one case. Two names that this folds together
// only cost a miss: an entry is used only for the very bytes it holds.
std::string KeyOf(const std::string& path) {
  char full[MAX_PATH];
  const DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  std::string key = length > 0 && length < MAX_PATH ? std::string(full, length) : path;
  for (size_t i = 0; i < key.size();) {
    const size_t n = dbcs::CharLength(key.c_str() + i);
    if (n == 1 && key[i] >= 'a' && key[i] <= 'z') key[i] = static_cast<char>(key[i] - 'a' + 'A');
    i += n;
  }
  return key;
}

struct Entry {
  Bytes deflated;
  size_t deflatedSize = 0;
  size_t size = 0;  // of the file's data
  uint32_t crc = 0;
  size_t charge = 0;  // against the budget
};

// Reads the whole file at `path` if it is one piece and not small, and deflates it as the
// engines deflate a file's last piece. Its size is asked first, which costs less than an
// open; it is opened sharing everything, so that a copy or a removal of the file meets no
// hold of ours.
bool DeflateFile(const std::string& path, PieceDeflater& deflater, Entry& entry) {
  WIN32_FILE_ATTRIBUTE_DATA facts;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &facts) ||
      facts.nFileSizeHigh != 0 || facts.nFileSizeLow < kSmallestDeflatedAhead ||
      facts.nFileSizeLow > kDeflatePieceBytes) {
    return false;
  }
  ScopedFileHandle file(CreateFileA(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LARGE_INTEGER fileSize;
  if (!GetFileSizeEx(file.get(), &fileSize) ||
      fileSize.QuadPart < static_cast<LONGLONG>(kSmallestDeflatedAhead) ||
      fileSize.QuadPart > static_cast<LONGLONG>(kDeflatePieceBytes)) {
    return false;
  }
  const size_t size = static_cast<size_t>(fileSize.QuadPart);
  const Bytes data = Allocate(size);
  if (!data) return false;
  size_t filled = 0;
  while (filled < size) {
    DWORD got = 0;
    if (!ReadFile(file.get(), data.get() + filled, static_cast<DWORD>(size - filled), &got,
                  nullptr) ||
        got == 0) {
      return false;
    }
    filled += got;
  }
  // Let go before the deflate: a later copy over the file may want it to itself.
  file.reset();
  const size_t room = PieceDeflater::Bound(size);
  Bytes out = Allocate(room);
  if (!out) return false;
  entry.deflatedSize = deflater.Deflate(data.get(), size, true, out.get(), room);
  if (entry.deflatedSize == 0) return false;
  // Kept at its own size: the budget counts what is kept.
  entry.deflated = Allocate(entry.deflatedSize);
  if (!entry.deflated) return false;
  memcpy(entry.deflated.get(), out.get(), entry.deflatedSize);
  entry.size = size;
  entry.crc = libdeflate_crc32(0, data.get(), size);
  return true;
}

// The entry's stream inflates to exactly data[0, size), to its last byte.
bool HoldsExactly(const Entry& entry, const unsigned char* data, size_t size, uint32_t crc) {
  if (entry.size != size || entry.crc != crc) return false;
  const Bytes inflated = Allocate(size);
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  bool same = false;
  if (inflated && decompressor != nullptr) {
    size_t in = 0, out = 0;
    same =
        libdeflate_deflate_decompress_ex(decompressor, entry.deflated.get(), entry.deflatedSize,
                                         inflated.get(), size, &in, &out) == LIBDEFLATE_SUCCESS &&
        in == entry.deflatedSize && out == size && memcmp(inflated.get(), data, size) == 0;
  }
  if (decompressor != nullptr) libdeflate_free_decompressor(decompressor);
  return same;
}

}  // namespace

struct DeflatedAhead::State {
  State(unsigned helpers, size_t budget) : crew(helpers), budget(budget) {}

  struct Shared {
    std::deque<std::string> waiting;
    std::unordered_map<std::string, Entry> entries;
    size_t bytes = 0;
    size_t peakBytes = 0;
    unsigned idle = 0;  // helpers waiting for a copy
    bool stopping = false;
  };
  using Hold = thread_kit::Guarded<Shared>::Hold;

  thread_kit::Guarded<Shared> shared;
  thread_kit::Crew crew;
  // Keeps the entry if the budget has room for it.
  void Keep(Shared& s, std::string&& key, Entry&& entry) {
    if (s.bytes + entry.charge > budget) return;
    const size_t charge = entry.charge;
    try {
      Entry& kept = s.entries[key];
      s.bytes -= kept.charge;  // a later copy of the same file replaces it
      kept = std::move(entry);
    } catch (const std::bad_alloc&) {
      return;
    }
    s.bytes += charge;
    s.peakBytes = std::max(s.peakBytes, s.bytes);
  }

  const size_t budget;
  std::atomic<size_t> given{0};
  std::atomic<size_t> refused{0};
};

DeflatedAhead::DeflatedAhead(unsigned helpers, size_t budget)
    : state_(new State(helpers, budget)) {}

DeflatedAhead::~DeflatedAhead() {
  StopDeflating();
  Clear();
}

// Fewer than half: more helpers would deflate no more before the copy ends (the budget
// is full by then on a large tree), and would slow the copy's own threads.
unsigned DeflatedAhead::HelpersFor(unsigned processors) {
  return processors > 1 ? (processors - 1) / 2 : 0;
}

void DeflatedAhead::Copied(const std::string& target) {
  if (state_->crew.Most() == 0) return;
  bool launch = false;
  {
    State::Hold h(state_->shared);
    if (h->stopping || h->waiting.size() >= kMostWaiting || h->bytes >= state_->budget) return;
    try {
      h->waiting.push_back(target);
    } catch (const std::bad_alloc&) {
      return;
    }
    if (h->waiting.size() % kBatch != 0) return;
    if (h->idle > 0) {
      h.Mark(1);
    } else {
      launch = state_->crew.Launched() < state_->crew.Most();
    }
  }
  if (launch) state_->crew.Launch([this] { Work(); });
}

void DeflatedAhead::StopDeflating(bool finishWaiting) {
  bool launch = false;
  {
    State::Hold h(state_->shared);
    h->stopping = true;
    if (!finishWaiting) h->waiting.clear();
    // Fewer copies than a batch may have woken nobody yet.
    launch = !h->waiting.empty() && state_->crew.Launched() == 0 && state_->crew.Most() > 0;
    h.Mark(thread_kit::kEveryone);
  }
  if (launch) state_->crew.Launch([this] { Work(); });
  state_->crew.JoinAll();
}

size_t DeflatedAhead::Take(const std::string& path, const unsigned char* data, size_t size,
                           uint32_t crc, unsigned char* out, size_t room) {
  // Nothing was kept, or nothing of this size: no need to look.
  if (state_->crew.Launched() == 0 || size < kSmallestDeflatedAhead) return 0;
  Entry entry;
  try {
    const std::string key = KeyOf(path);
    State::Hold h(state_->shared);
    auto it = h->entries.find(key);
    if (it == h->entries.end()) return 0;
    entry = std::move(it->second);
    h->entries.erase(it);
    h->bytes -= entry.charge;
  } catch (const std::bad_alloc&) {
    return 0;  // deflated as if never kept
  }
  if (entry.deflatedSize > room || !HoldsExactly(entry, data, size, crc)) {
    state_->refused.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  state_->given.fetch_add(1, std::memory_order_relaxed);
  memcpy(out, entry.deflated.get(), entry.deflatedSize);
  return entry.deflatedSize;
}

void DeflatedAhead::Clear() {
  std::unordered_map<std::string, Entry> entries;
  State::Hold h(state_->shared);
  entries.swap(h->entries);
  h->bytes = 0;
}

DeflatedAhead::Counters DeflatedAhead::Read() {
  State::Hold h(state_->shared);
  Counters c;
  c.entries = h->entries.size();
  c.bytes = h->bytes;
  c.peakBytes = h->peakBytes;
  c.helpersLaunched = state_->crew.Launched();
  c.given = state_->given.load();
  c.refused = state_->refused.load();
  return c;
}

void DeflatedAhead::Work() {
  PieceDeflater deflater;
  if (!deflater.ready()) return;  // the others, or the archive, deflate the files
  std::string paths[kBatch];
  State::Hold h(state_->shared);
  for (;;) {
    if (h->waiting.empty()) {
      if (h->stopping) return;
      ++h->idle;
      h.WaitFor([](State::Shared& s) { return s.stopping || !s.waiting.empty(); });
      --h->idle;
      continue;
    }
    size_t count = std::min(kBatch, h->waiting.size());
    for (size_t i = 0; i < count; ++i) {
      paths[i] = std::move(h->waiting.front());
      h->waiting.pop_front();
    }
    h.Release();
    for (size_t i = 0; i < count; ++i) {
      Entry entry;
      std::string key;
      try {
        if (DeflateFile(paths[i], deflater, entry)) key = KeyOf(paths[i]);
      } catch (const std::bad_alloc&) {
        continue;
      }
      if (key.empty()) continue;
      entry.charge = entry.deflatedSize + key.size() + kEntryUpkeep;
      h.Possess();
      state_->Keep(*h, std::move(key), std::move(entry));
      h.Release();
    }
    h.Possess();
  }
}
