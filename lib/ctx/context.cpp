/*
 * Implements a context as a chain of nodes: each With call adds a node pointing to its parent and
 * leaves the original Context unchanged. Deadline, hangup descriptor and blocking permission are
 * copied into the new node, so reading them takes one step, while cancellation and values are
 * found by walking towards the root. Cancelling a context therefore reaches those derived from it,
 * but not its parents.
 */
#include "lib/ctx/context.hpp"

#include <atomic>

namespace ctx {

struct Context::Node {
  std::shared_ptr<const Node> parent;
  std::optional<Clock::time_point> deadline;  // effective: already the minimum along the chain
  // Mutable because nodes are shared as const; atomic because one thread may cancel while others
  // check.
  mutable std::atomic<bool> cancelled{false};
  int hangup_fd = -1;
  bool may_block = true;
  std::string key;
  std::string value;
};

struct NodeAccess {
  using Node = Context::Node;
};

namespace {
using Node = NodeAccess::Node;

std::shared_ptr<Node> Child(const std::shared_ptr<const Node>& parent) {
  auto n = std::make_shared<Node>();
  n->parent = parent;
  if (parent) {
    n->deadline = parent->deadline;
    n->hangup_fd = parent->hangup_fd;
    n->may_block = parent->may_block;
  }
  return n;
}
}  // namespace

Context::Context() = default;

Context Context::WithCancel() const { return Context(Child(node_)); }

Context Context::WithDeadline(Clock::time_point at) const {
  auto n = Child(node_);
  // A child can only shorten the deadline: asking for 10 s under a parent with 5 s left keeps the
  // 5 s.
  if (!n->deadline || at < *n->deadline) n->deadline = at;
  return Context(std::move(n));
}

Context Context::WithHangupFd(int fd) const {
  auto n = Child(node_);
  n->hangup_fd = fd;
  return Context(std::move(n));
}

Context Context::WithoutBlocking() const {
  auto n = Child(node_);
  n->may_block = false;
  return Context(std::move(n));
}

Context Context::WithValue(std::string_view key, std::string value) const {
  auto n = Child(node_);
  n->key = key;
  n->value = std::move(value);
  return Context(std::move(n));
}

// Does nothing on a default Context, which has no node to mark.
void Context::Cancel() const {
  if (node_) node_->cancelled.store(true, std::memory_order_release);
}

std::optional<Clock::time_point> Context::Deadline() const {
  return node_ ? node_->deadline : std::nullopt;
}

std::optional<errors::Error> Context::Err() const {
  for (const Node* n = node_.get(); n; n = n->parent.get()) {
    // Cancellation is checked before the deadline, so it wins when both apply.
    if (n->cancelled.load(std::memory_order_acquire)) return ErrCanceled;
  }
  if (node_ && node_->deadline && Clock::now() >= *node_->deadline) return ErrDeadlineExceeded;
  return std::nullopt;
}

bool Context::Done() const { return Err().has_value(); }

bool Context::MayBlock() const { return !node_ || node_->may_block; }

int Context::HangupFd() const { return node_ ? node_->hangup_fd : -1; }

std::string_view Context::Value(std::string_view key) const {
  for (const Node* n = node_.get(); n; n = n->parent.get()) {
    // The nearest match wins, and nodes without a key are skipped. The returned view points into
    // the node, so it is valid only while some Context keeps the chain alive.
    if (!n->key.empty() && n->key == key) return n->value;
  }
  return {};
}

}  // namespace ctx
