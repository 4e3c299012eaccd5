/*
 * Drives an io_context from the calling thread: runs ready handlers, spins briefly, then blocks.
 */
#include "lib/http/detail/io_loop.hpp"

#include <sched.h>

namespace http::detail {

void RunIOLoop(boost::asio::io_context& io, std::chrono::microseconds spin) {
  using Clock = std::chrono::steady_clock;
  while (!io.stopped()) {
    if (io.poll() > 0) continue;
    if (spin.count() <= 0) {
      if (io.run_one() == 0) return;
      continue;
    }
    const auto until = Clock::now() + spin;
    bool ran = false;
    while (!ran && !io.stopped() && Clock::now() < until) {
      ran = io.poll() > 0;
      if (!ran) sched_yield();
    }
    // Zero from run_one means the context is stopped or out of work, so the loop ends.
    if (!ran && io.run_one() == 0) return;
  }
}

}  // namespace http::detail
