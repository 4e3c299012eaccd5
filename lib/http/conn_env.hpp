#pragma once
// What every connection of one server shares: the handler, the limits, the notice sink,
// and the shutdown signal. Owned by the server; outlives its connections. Read-only while
// serving, apart from `closing`.
#include <atomic>
#include <chrono>
#include <functional>
#include <string_view>

#include "lib/http/handler.hpp"

namespace http {

struct ConnEnv {
  Handler handler;
  std::chrono::milliseconds read_header_timeout{5000};
  // The server's own notices, one message each; called from any worker thread.
  std::function<void(std::string_view)> report;
  // Set once shutdown begins: answers then close their connections.
  std::atomic<bool> closing{false};
  // Readable once shutdown begins, for waits that may end early (see ConnIO::Read).
  int stop_fd = -1;
};

}  // namespace http
