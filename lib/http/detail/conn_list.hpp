#pragma once
// An intrusive list of connections, oldest first: adding, removing and finding the oldest
// allocate nothing, so the server can move a connection between its lists on every request.
// A connection is in at most one list at a time. Not thread-safe: the owner's lock guards it.
#include <chrono>
#include <cstddef>

#include "lib/http/detail/conn.hpp"

namespace http::detail {

class ConnList {
 public:
  bool Holds(const Conn* c) const { return c->links_.list == this; }
  bool Empty() const { return head_ == nullptr; }
  Conn* Oldest() const { return head_; }

  // Appends c, which must be in no list, as added at `since`.
  void Add(Conn* c, std::chrono::steady_clock::time_point since) {
    c->links_ = {tail_, nullptr, this, since};
    (tail_ ? tail_->links_.next : head_) = c;
    tail_ = c;
  }
  // Takes c out if this list holds it; true if it did.
  bool Remove(Conn* c) {
    if (!Holds(c)) return false;
    auto& l = c->links_;
    (l.prev ? l.prev->links_.next : head_) = l.next;
    (l.next ? l.next->links_.prev : tail_) = l.prev;
    l = {};
    return true;
  }
  // When the list holding c added it.
  static std::chrono::steady_clock::time_point Since(const Conn* c) { return c->links_.since; }
  // The oldest connection for which pred holds, or nullptr.
  template <typename P>
  Conn* First(const P& pred) const {
    for (Conn* c = head_; c; c = c->links_.next) {
      if (pred(c)) return c;
    }
    return nullptr;
  }
  template <typename F>
  void Each(const F& f) const {
    for (Conn* c = head_; c; c = c->links_.next) f(c);
  }

 private:
  Conn* head_ = nullptr;
  Conn* tail_ = nullptr;
};

}  // namespace http::detail
