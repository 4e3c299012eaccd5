#pragma once
// The server's record of its open connections: the ones in the middle of a request (busy)
// and the ones waiting for a request to begin (idle), oldest idle first. A keep-alive
// connection moves from one to the other twice per request, so the record is kept in parts,
// one per I/O thread, each under a lock of its own: a connection only takes its own thread's
// part, which no other I/O thread contends for. Thread-safe.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "lib/http/detail/conn.hpp"
#include "lib/http/detail/conn_list.hpp"

namespace http::detail {

class ConnBook {
 public:
  explicit ConnBook(std::size_t parts);
  std::size_t Parts() const { return parts_.size(); }

  // Moves c (kept in the part of its I/O thread) to the idle connections, newest; true if
  // it was busy.
  bool Idle(Conn* c);
  // Moves c to the busy connections.
  void Busy(Conn* c);
  // Forgets c; true if it was busy or idle.
  bool Remove(Conn* c);

  bool NoneBusy() const;
  bool Empty() const;
  // Forgets the connection that has been idle longest and ends its wait (while it cannot
  // close); false when none is idle.
  bool ShedOldestIdle();
  // Sheds the connection busy longest of those waiting for their clients in the reactor;
  // gives the bytes its buffers held (0 when none waits).
  std::int64_t ShedLongestWaiting();
  // Calls f(c) for every idle connection, under the lock of its part.
  template <typename F>
  void EachIdle(const F& f) {
    for (auto& p : parts_) {
      std::lock_guard lock(p->mu);
      p->idle.Each(f);
    }
  }

 private:
  struct Part {
    mutable std::mutex mu;
    ConnList busy, idle;
  };
  Part& PartOf(const Conn* c) { return *parts_[c->IOIndex() % parts_.size()]; }

  std::vector<std::unique_ptr<Part>> parts_;
};

}  // namespace http::detail
