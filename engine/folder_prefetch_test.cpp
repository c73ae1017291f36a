// Listings read ahead reach the walk whole, once each and in walk order, whatever the
// number of helpers and however little may be read ahead; a listing that throws fails.
#include "engine/folder_prefetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

using Prefetch = FolderPrefetch<std::string>;

// A synthetic tree: folder "r" has `width` entries, every third of them a folder, down to
// `depth` levels.
class Tree {
 public:
  Tree(int width, int depth) : width_(width), depth_(depth) {}

  void List(const std::string& folder, Prefetch::Listing& out) {
    {
      std::lock_guard<std::mutex> l(lock_);
      ++reads_[folder];
    }
    if (folder.find("bad") != std::string::npos) throw std::bad_alloc();
    int level = static_cast<int>(std::count(folder.begin(), folder.end(), '\\'));
    for (int i = 0; i < width_; ++i) {
      std::string item = folder + "\\" + std::to_string(i);
      if (level == 1 && i == 4) item = folder + "\\bad";
      bool isFolder = level < depth_ && i % 3 == 0;
      if (level == 1 && i == 4) isFolder = true;
      out.entries.push_back((isFolder ? "D " : "F ") + item);
      if (isFolder) out.subfolders.push_back(item);
    }
  }

  // The walk on one thread: the order the prefetching walk must give.
  void Expected(const std::string& folder, std::vector<std::string>& out) {
    Prefetch::Listing listing;
    try {
      List(folder, listing);
    } catch (const std::bad_alloc&) {
      out.push_back("failed " + folder);
      return;
    }
    size_t child = 0;
    for (const std::string& e : listing.entries) {
      out.push_back(e);
      if (e[0] == 'D') Expected(listing.subfolders[child++], out);
    }
  }

  std::map<std::string, int> reads_;

 private:
  int width_;
  int depth_;
  std::mutex lock_;
};

void Walk(Prefetch& prefetch, Prefetch::Node& node, const std::string& path,
          std::vector<std::string>& out) {
  Prefetch::Listing listing;
  std::vector<Prefetch::NodePtr> children;
  prefetch.Take(node, listing, children);
  if (!listing.ok) {
    out.push_back("failed " + path);
    return;
  }
  ASSERT_EQ(children.size(), listing.subfolders.size());
  size_t child = 0;
  for (const std::string& e : listing.entries) {
    out.push_back(e);
    if (e[0] == 'D') {
      Walk(prefetch, *children[child], listing.subfolders[child], out);
      ++child;
    }
  }
  prefetch.Consumed(listing.entries.size());
}

TEST(FolderPrefetchTest, WalkOrderAndEveryFolderReadOnce) {
  for (unsigned helpers : {0u, 1u, 3u, 8u}) {
    for (size_t ahead : {size_t{1}, size_t{7}, size_t{100000}}) {
      SCOPED_TRACE(std::to_string(helpers) + " helpers, " + std::to_string(ahead) + " ahead");
      Tree expectedTree(9, 3);
      std::vector<std::string> expected;
      expectedTree.Expected("r", expected);

      Tree tree(9, 3);
      std::vector<std::string> walked;
      {
        Prefetch prefetch(
            helpers, ahead,
            [&tree](const std::string& folder, Prefetch::Listing& out) { tree.List(folder, out); });
        Prefetch::NodePtr root = prefetch.Root("r");
        Walk(prefetch, *root, "r", walked);
      }
      EXPECT_EQ(walked, expected);
      EXPECT_EQ(tree.reads_.size(), expectedTree.reads_.size());
      for (auto& read : tree.reads_) EXPECT_EQ(read.second, 1) << read.first;
    }
  }
}

TEST(FolderPrefetchTest, StoppingEarlyLeavesNothingRunning) {
  Tree tree(50, 4);
  Prefetch prefetch(4, 1000, [&tree](const std::string& folder, Prefetch::Listing& out) {
    tree.List(folder, out);
  });
  Prefetch::NodePtr root = prefetch.Root("r");
  Prefetch::Listing listing;
  std::vector<Prefetch::NodePtr> children;
  prefetch.Take(*root, listing, children);
  EXPECT_EQ(listing.entries.size(), 50u);
  prefetch.Stop();  // the walk gave up: helpers end, the destructor joins them
}

}  // namespace
