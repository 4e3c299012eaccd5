/*
 * Keeps a connection in the busy or the idle list of the part its I/O thread index selects. Moving
 * or forgetting one locks that part alone, and the emptiness checks lock the parts in turn. The
 * two shedding methods hold every part's lock at once, because they compare connections across
 * parts.
 */
#include "lib/http/detail/conn_book.hpp"

#include <algorithm>

namespace http::detail {

ConnBook::ConnBook(std::size_t parts) {
  // At least one part is made, since PartOf takes an index modulo their number.
  for (std::size_t i = 0; i < std::max<std::size_t>(parts, 1); ++i) {
    parts_.push_back(std::make_unique<Part>());
  }
}

bool ConnBook::Idle(Conn* c) {
  Part& p = PartOf(c);
  std::lock_guard lock(p.mu);
  const bool was_busy = p.busy.Remove(c);
  // A connection that is already idle keeps its place and time, so a repeated call does not make
  // it the newest.
  if (!p.idle.Holds(c)) p.idle.Add(c, std::chrono::steady_clock::now());
  return was_busy;
}

void ConnBook::Busy(Conn* c) {
  const auto now = std::chrono::steady_clock::now();
  Part& p = PartOf(c);
  std::lock_guard lock(p.mu);
  p.idle.Remove(c);
  if (!p.busy.Holds(c)) p.busy.Add(c, now);
}

bool ConnBook::Remove(Conn* c) {
  Part& p = PartOf(c);
  std::lock_guard lock(p.mu);
  return p.busy.Remove(c) || p.idle.Remove(c);
}

bool ConnBook::NoneBusy() const {
  return std::ranges::all_of(parts_, [](const auto& p) {
    std::lock_guard lock(p->mu);
    return p->busy.Empty();
  });
}

bool ConnBook::Empty() const {
  return std::ranges::all_of(parts_, [](const auto& p) {
    std::lock_guard lock(p->mu);
    return p->busy.Empty() && p->idle.Empty();
  });
}

bool ConnBook::ShedOldestIdle() {
  // Every part locked at once, in their order, so that the oldest found is still there.
  std::vector<std::unique_lock<std::mutex>> locks;
  for (auto& p : parts_) locks.emplace_back(p->mu);
  Part* from = nullptr;
  for (auto& p : parts_) {
    if (p->idle.Empty()) continue;
    // Each list is ordered oldest first, so comparing the heads of the parts is enough.
    if (!from || ConnList::Since(p->idle.Oldest()) < ConnList::Since(from->idle.Oldest())) {
      from = p.get();
    }
  }
  if (!from) return false;
  Conn* oldest = from->idle.Oldest();
  from->idle.Remove(oldest);
  oldest->Interrupt();
  return true;
}

std::int64_t ConnBook::ShedLongestWaiting() {
  std::vector<std::unique_lock<std::mutex>> locks;
  for (auto& p : parts_) locks.emplace_back(p->mu);
  Conn* longest = nullptr;
  for (auto& p : parts_) {
    // The first match is the part's longest busy connection that can be shed.
    Conn* c = p->busy.First([](const Conn* c) { return c->Sheddable(); });
    if (c && (!longest || ConnList::Since(c) < ConnList::Since(longest))) longest = c;
  }
  return longest ? longest->Shed() : 0;
}

}  // namespace http::detail
