// Folder listings read ahead of a depth-first walk on helper threads. On trees of many
// small files reading the folders (a search and a status query per item) is most of the
// walk, and it would otherwise run on the one thread that has to keep the walk order.
//
// The walk takes the listings in its own order. A listing that is done is handed over; one
// under way is waited for; one not begun is read by the walk itself, so the walk never
// waits for a helper that is not working for it. Helpers take the folder that comes first
// in walk order, and stop reading while `entriesAhead` listed entries wait for the walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/base/thread_kit.h"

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

  // Helpers are launched when folders wait to be read, up to `helpers`: a walk of one
  // folder starts none.
  FolderPrefetch(unsigned helpers, size_t entriesAhead, ListFunction list)
      : entriesAhead_(entriesAhead), list_(std::move(list)), crew_(helpers) {}

  ~FolderPrefetch() {
    Stop();
    crew_.JoinAll();
  }
  FolderPrefetch(const FolderPrefetch&) = delete;
  FolderPrefetch& operator=(const FolderPrefetch&) = delete;

  NodePtr Root(const std::string& folder) {
    NodePtr root = std::make_shared<Node>(folder, std::vector<uint32_t>{});
    Hold h(state_);
    h->waiting.insert(root);
    return root;
  }

  // The node's listing and the nodes of its subfolders, in order. Call Consumed with the
  // number of entries once they are dealt with.
  void Take(Node& node, Listing& listing, std::vector<NodePtr>& children) {
    Hold h(state_);
    if (node.state_ == Node::State::Waiting) {
      auto queued = h->waiting.find(&node);
      if (queued != h->waiting.end()) h->waiting.erase(queued);
      node.state_ = Node::State::Reading;
      h.Release();
      Read(node);
      h.Possess();
    } else {
      h->walkWaits = true;
      h.WaitFor([&node](State&) { return node.state_ == Node::State::Done; }, kWalk);
      h->walkWaits = false;
    }
    listing = std::move(node.listing_);
    children = std::move(node.children_);
    node.listing_ = Listing{};
    node.children_.clear();
  }

  void Consumed(size_t entries) {
    Hold h(state_);
    const bool wasFull = h->ahead >= entriesAhead_;
    h->ahead -= entries < h->ahead ? entries : h->ahead;
    if (wasFull && h->ahead < entriesAhead_) h.Mark(h->waiting.size(), kHelpers);
  }

  // Helpers finish what they read and take nothing more.
  void Stop() {
    Hold h(state_);
    h->stopping = true;
    h.Mark(thread_kit::kEveryone, kHelpers);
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

  struct State {
    std::set<NodePtr, ByPosition> waiting;  // kept alive here until taken
    size_t ahead = 0;                       // entries listed, not yet consumed
    bool walkWaits = false;
    bool stopping = false;
  };
  using Hold = typename thread_kit::Guarded<State, 2>::Hold;
  // The lock's channels: the walk waits for a listing, helpers for work and room.
  static constexpr size_t kWalk = 0;
  static constexpr size_t kHelpers = 1;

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
    size_t queued = 0;
    {
      Hold h(state_);
      h->ahead += listing.entries.size();
      node.listing_ = std::move(listing);
      node.children_ = std::move(children);
      node.state_ = Node::State::Done;
      if (h->walkWaits) h.Mark(1, kWalk);
      try {
        for (const NodePtr& child : node.children_) {
          h->waiting.insert(child);
          ++queued;
        }
      } catch (const std::exception&) {
        // Children not queued are read by the walk when it meets them.
      }
      if (queued == 0 || h->stopping || h->ahead >= entriesAhead_) return;
      h.Mark(queued, kHelpers);
    }
    // Folders wait to be read: helpers for them, up to the limit.
    for (size_t i = crew_.Launched(); i < queued && i < crew_.Most(); ++i) {
      if (!crew_.Launch([this] { Help(); })) break;
    }
  }

  void Help() {
    Hold h(state_);
    for (;;) {
      h.WaitFor(
          [this](State& s) {
            return s.stopping || (!s.waiting.empty() && s.ahead < entriesAhead_);
          },
          kHelpers);
      if (h->stopping) return;
      NodePtr node = *h->waiting.begin();
      h->waiting.erase(h->waiting.begin());
      node->state_ = Node::State::Reading;
      h.Release();
      Read(*node);
      h.Possess();
    }
  }

  const size_t entriesAhead_;
  const ListFunction list_;
  thread_kit::Guarded<State, 2> state_;
  thread_kit::Crew crew_;
};
