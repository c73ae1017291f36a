// final_block_speed: how fast FindFinalBlock walks the deflate output of 1 MiB pieces, the
// work the parallel engine does for every piece of a large file but its last.
//
//   final_block_speed [-r ROUNDS] [-m MIB] [KIND=FOLDER ...]
//
// Each kind reads the regular files under its folders (sorted by path, up to MIB MiB, 32 by
// default), cuts them into 1 MiB pieces as the engine does and deflates each with libdeflate
// at the engine's level. It then prints the walk's speed (best of ROUNDS, 5 by default) in
// MiB of piece data per second, beside libdeflate's inflate and deflate of the same pieces
// for scale. Without arguments: text (/usr/include) and binaries (/usr/lib/x86_64-linux-gnu).
//
// Built with -DFINAL_BLOCK_BASELINE=FILE (another final_block.cpp, say the one on main), it
// times that walk too, in the same run, and checks that both give the same answer on every
// piece.
#include <libdeflate.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/final_block.h"
#include "engine/piece_deflate.h"

#ifdef FINAL_BLOCK_BASELINE
bool BaselineFindFinalBlock(const unsigned char* data, size_t size, FinalBlockBits* found);
#endif

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

struct Kind {
  std::string name;
  std::vector<std::string> folders;
};

struct Piece {
  Bytes data;
  Bytes deflated;
};

// The files under `folders` in path order, concatenated up to `limit` bytes.
Bytes ReadFiles(const std::vector<std::string>& folders, size_t limit) {
  std::vector<fs::path> paths;
  for (const std::string& folder : folders) {
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                        error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (it->is_regular_file(error) && !it->is_symlink(error)) paths.push_back(it->path());
    }
  }
  std::sort(paths.begin(), paths.end());
  Bytes all;
  for (const fs::path& path : paths) {
    if (all.size() >= limit) break;
    std::ifstream in(path, std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    all.insert(all.end(), file.begin(), file.begin() + std::min(file.size(), limit - all.size()));
  }
  return all;
}

std::vector<Piece> MakePieces(const Bytes& all) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(kDeflateLevel);
  std::vector<Piece> pieces;
  for (size_t at = 0; at + kDeflatePieceBytes <= all.size(); at += kDeflatePieceBytes) {
    Piece p;
    p.data.assign(all.begin() + at, all.begin() + at + kDeflatePieceBytes);
    p.deflated.resize(libdeflate_deflate_compress_bound(compressor, p.data.size()));
    p.deflated.resize(libdeflate_deflate_compress(compressor, p.data.data(), p.data.size(),
                                                  p.deflated.data(), p.deflated.size()));
    pieces.push_back(std::move(p));
  }
  libdeflate_free_compressor(compressor);
  return pieces;
}

// The best of `rounds` runs of `work` over every piece, in MiB of piece data per second.
template <typename Work>
double Speed(const std::vector<Piece>& pieces, int rounds, Work work) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const auto begin = std::chrono::steady_clock::now();
    for (const Piece& p : pieces) work(p);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
    best = std::min(best, took.count());
  }
  return static_cast<double>(pieces.size()) * kDeflatePieceBytes / (1 << 20) / best;
}

volatile uint64_t sink;  // keeps the timed calls from being dropped

bool Walk(const Piece& p, bool (*find)(const unsigned char*, size_t, FinalBlockBits*),
          FinalBlockBits* found) {
  return find(p.deflated.data(), p.deflated.size(), found);
}

int Measure(const Kind& kind, size_t limit, int rounds) {
  const std::vector<Piece> pieces = MakePieces(ReadFiles(kind.folders, limit));
  if (pieces.empty()) {
    printf("%-10s no whole piece\n", kind.name.c_str());
    return 0;
  }
  size_t deflated = 0;
  for (const Piece& p : pieces) deflated += p.deflated.size();
  int failed = 0;
  for (const Piece& p : pieces) {
    FinalBlockBits found;
    if (!Walk(p, FindFinalBlock, &found)) ++failed;
#ifdef FINAL_BLOCK_BASELINE
    FinalBlockBits baseline;
    const bool same =
        Walk(p, BaselineFindFinalBlock, &baseline) == Walk(p, FindFinalBlock, &found) &&
        baseline.start == found.start && baseline.end == found.end;
    if (!same) ++failed;
#endif
  }
  const double walk = Speed(pieces, rounds, [](const Piece& p) {
    FinalBlockBits found;
    sink = sink + Walk(p, FindFinalBlock, &found) + found.end;
  });
#ifdef FINAL_BLOCK_BASELINE
  const double baseline = Speed(pieces, rounds, [](const Piece& p) {
    FinalBlockBits found;
    sink = sink + Walk(p, BaselineFindFinalBlock, &found) + found.end;
  });
#endif
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  Bytes out(kDeflatePieceBytes);
  const double inflate = Speed(pieces, rounds, [&](const Piece& p) {
    size_t got = 0;
    libdeflate_deflate_decompress(decompressor, p.deflated.data(), p.deflated.size(), out.data(),
                                  out.size(), &got);
    sink = sink + got;
  });
  libdeflate_free_decompressor(decompressor);
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(kDeflateLevel);
  Bytes room(libdeflate_deflate_compress_bound(compressor, kDeflatePieceBytes));
  const double deflate = Speed(pieces, 1, [&](const Piece& p) {
    sink = sink + libdeflate_deflate_compress(compressor, p.data.data(), p.data.size(), room.data(),
                                              room.size());
  });
  libdeflate_free_compressor(compressor);

  printf("%-10s %3zu pieces, deflated to %4.1f%%: walk %6.0f MiB/s", kind.name.c_str(),
         pieces.size(), 100.0 * deflated / (pieces.size() * kDeflatePieceBytes), walk);
#ifdef FINAL_BLOCK_BASELINE
  printf(" (baseline %6.0f, %.2fx)", baseline, walk / baseline);
#endif
  printf(", inflate %5.0f, deflate %4.0f; walk/deflate %.1f%%", inflate, deflate,
         100.0 * deflate / walk);
  printf(failed != 0 ? "; %d pieces FAILED\n" : "\n", failed);
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  size_t mib = 32;
  std::vector<Kind> kinds;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-r") == 0 && i + 1 < argc) {
      rounds = std::max(1, atoi(argv[++i]));
    } else if (strcmp(argv[i], "-m") == 0 && i + 1 < argc) {
      mib = static_cast<size_t>(std::max(1, atoi(argv[++i])));
    } else if (const char* eq = strchr(argv[i], '='); eq != nullptr && argv[i][0] != '-') {
      kinds.push_back({std::string(argv[i], static_cast<size_t>(eq - argv[i])), {eq + 1}});
    } else {
      fprintf(stderr, "usage: final_block_speed [-r ROUNDS] [-m MIB] [KIND=FOLDER ...]\n");
      return 2;
    }
  }
  if (kinds.empty()) {
    kinds = {{"text", {"/usr/include"}}, {"binaries", {"/usr/lib/x86_64-linux-gnu"}}};
  }
  int failed = 0;
  for (const Kind& kind : kinds) failed += Measure(kind, mib << 20, rounds);
  return failed != 0 ? 1 : 0;
}
