#pragma once
// Asking the server to cancel the statement a connection is running, without letting a server
// that does not answer hold the caller.
//
// libpq's cancel request waits until the server acknowledges it, and a server that is stopped
// (or a host that is unreachable) never does. So the request runs on a thread of its own and
// the caller waits for it only until `deadline`. A request still pending then is left to
// finish by itself (it reaches the server when the server resumes); the caller must give up
// the connection, since its reply may never come. At most a few requests are pending at
// once: beyond that, Cancel gives false without trying. Thread-safe.
#include <chrono>

struct pg_conn;

namespace pg {

// True when the server acknowledged the cancel request before `deadline`.
bool Cancel(pg_conn* conn, std::chrono::steady_clock::time_point deadline);

}  // namespace pg
