// Folder listings read ahead of a depth-first walk on helper threads. On trees of many
// small files reading the folders (a search and a status query per item) is most of the
// walk, and it would otherwise run on the one thread that has to keep the walk order.
//
// The walk takes the listings in its own order. A listing that is done is handed over; one
// under way is waited for; one not begun is read by the walk itself, so the walk never
// waits for a helper that is not working for it. Helpers take the folder that comes first
// in walk order, and stop reading while `entriesAhead` listed entries wait for the walk.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

template <class Entry>
class FolderPrefetch {
 public:
  struct Listing {
    bool ok = true;
    std::vector<Entry> entries;
    // The folders among the entries that the walk enters, in order: their listings are
    // read ahead.
    std::vector<std::string> subfolders;
  };
  // Fills a listing; runs on helper threads and on the walk's.
  using ListFunction = std::function<void(const std::string& folder, Listing& out)>;

  class Node {
   public:
    explicit Node(std::string path, std::vector<uint32_t> position)
        : path_(std::move(path)), position_(std::move(position)) {}

   private:
    friend class FolderPrefetch;
    enum class State { Waiting, Reading, Done };
    const std::string path_;
    const std::vector<uint32_t> position_;  // indices from the root: orders by walk order
    State state_ = State::Waiting;
    Listing listing_;
    std::vector<std::shared_ptr<Node>> children_;
  };
  using NodePtr = std::shared_ptr<Node>;

  FolderPrefetch(unsigned helpers, size_t entriesAhead, ListFunction list)
      : entriesAhead_(entriesAhead), list_(std::move(list)) {
    try {
      for (unsigned i = 0; i < helpers; ++i) helpers_.emplace_back(&FolderPrefetch::Help, this);
    } catch (const std::exception&) {
      // Fewer helpers: the walk reads what they do not.
    }
  }

  ~FolderPrefetch() {
    Stop();
    for (std::thread& t : helpers_) t.join();
  }
  FolderPrefetch(const FolderPrefetch&) = delete;
  FolderPrefetch& operator=(const FolderPrefetch&) = delete;

  NodePtr Root(const std::string& folder) {
    NodePtr root = std::make_shared<Node>(folder, std::vector<uint32_t>{});
    std::lock_guard<std::mutex> l(lock_);
    Queue(root);
    return root;
  }

  // The node's listing and the nodes of its subfolders, in order. Call Consumed with the
  // number of entries once they are dealt with.
  void Take(Node& node, Listing& listing, std::vector<NodePtr>& children) {
    std::unique_lock<std::mutex> l(lock_);
    if (node.state_ == Node::State::Waiting) {
      auto queued = waiting_.find(&node);
      if (queued != waiting_.end()) waiting_.erase(queued);
      node.state_ = Node::State::Reading;
      l.unlock();
      Read(node);
      l.lock();
    } else {
      done_.wait(l, [&node] { return node.state_ == Node::State::Done; });
    }
    listing = std::move(node.listing_);
    children = std::move(node.children_);
    node.listing_ = Listing{};
    node.children_.clear();
  }

  void Consumed(size_t entries) {
    std::lock_guard<std::mutex> l(lock_);
    ahead_ -= entries < ahead_ ? entries : ahead_;
    room_.notify_all();
  }

  // Helpers finish what they read and take nothing more.
  void Stop() {
    std::lock_guard<std::mutex> l(lock_);
    stopping_ = true;
    room_.notify_all();
  }

 private:
  struct ByPosition {
    using is_transparent = void;
    bool operator()(const NodePtr& a, const NodePtr& b) const {
      return a->position_ < b->position_;
    }
    bool operator()(const Node* a, const NodePtr& b) const { return a->position_ < b->position_; }
    bool operator()(const NodePtr& a, const Node* b) const { return a->position_ < b->position_; }
  };

  // Reads a node marked Reading, outside the lock, and publishes the listing; one that
  // could not be made (no memory) is published as failed.
  void Read(Node& node) {
    Listing listing;
    std::vector<NodePtr> children;
    try {
      list_(node.path_, listing);
      children.reserve(listing.subfolders.size());
      for (size_t i = 0; i < listing.subfolders.size(); ++i) {
        std::vector<uint32_t> position = node.position_;
        position.push_back(static_cast<uint32_t>(i));
        children.push_back(std::make_shared<Node>(listing.subfolders[i], std::move(position)));
      }
    } catch (const std::exception&) {
      Publish(node, Listing{false, {}, {}}, {});  // the walk fails when it takes it
      return;
    }
    Publish(node, std::move(listing), std::move(children));
  }

  void Publish(Node& node, Listing listing, std::vector<NodePtr> children) {
    std::lock_guard<std::mutex> l(lock_);
    ahead_ += listing.entries.size();
    node.listing_ = std::move(listing);
    node.children_ = std::move(children);
    node.state_ = Node::State::Done;
    done_.notify_all();
    room_.notify_all();
    try {
      for (const NodePtr& child : node.children_) Queue(child);
    } catch (const std::exception&) {
      // Children not queued are read by the walk when it meets them.
    }
  }

  void Queue(const NodePtr& node) { waiting_.insert(node); }

  void Help() {
    std::unique_lock<std::mutex> l(lock_);
    for (;;) {
      room_.wait(l, [this] { return stopping_ || (!waiting_.empty() && ahead_ < entriesAhead_); });
      if (stopping_) return;
      NodePtr node = *waiting_.begin();
      waiting_.erase(waiting_.begin());
      node->state_ = Node::State::Reading;
      l.unlock();
      Read(*node);
      l.lock();
    }
  }

  const size_t entriesAhead_;
  const ListFunction list_;

  std::mutex lock_;
  std::condition_variable done_;           // the walk waits for a listing
  std::condition_variable room_;           // helpers wait for work and room
  std::set<NodePtr, ByPosition> waiting_;  // kept alive here until taken
  size_t ahead_ = 0;                       // entries listed, not yet consumed
  bool stopping_ = false;

  std::vector<std::thread> helpers_;
};
