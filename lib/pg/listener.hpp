#pragma once
// One session that LISTENs on a channel, on a thread of its own, for as long as the Listener
// lives: it connects, LISTENs, and hands every notice on the channel to `notified`; when the
// session is lost (the server restarted, the backend was terminated, the network failed) it
// says so at once (`lost`) and reconnects with a growing pause, then says `listening` again.
// Notices sent while no session listened are gone: a consumer that needs all of them must
// treat `lost` as "anything may have changed".
//
// `listening` is called only once notices are known to arrive: after LISTEN, the session
// sends a notice to a channel of its own and waits for it. The same echo runs every
// `checkEvery`, so a session that stopped receiving (a network that drops packets silently, a
// transaction pooler that hands the session's server connection to others) is found within
// `checkEvery` + `checkTimeout` and counts as lost. A transaction pooler (PgBouncer in
// transaction mode) cannot carry LISTEN: give it a direct address.
//
// With requireDirect, a session through a pooler is refused (ErrNotDirect, see CheckDirect)
// and tried again after the pause, like an unreachable server.
//
// The events are called from the listener's thread, one at a time, in order; none once the
// listener is being destroyed. The channel must
// be a lowercase identifier ([a-z_][a-z0-9_]*), else the listener never connects.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "lib/ctx/context.hpp"
#include "lib/pg/config.hpp"
#include "lib/pg/error.hpp"

namespace pg {
class Conn;
}

namespace pg {

// A session whose server sees another client address or port than this end of its socket:
// something (a pooler, a proxy) stands between, and a LISTEN there cannot be relied on.
inline const errors::Error ErrNotDirect =
    errors::Error::Sentinel("pg: the session is not direct (a pooler or proxy is in between)");

// Whether `conn` is a direct session to the server: over TCP, the address and port the server
// reports for its client (inet_client_addr, inet_client_port) are this end of the socket.
// Over a unix socket it cannot tell a pooler listening on one, and passes. ErrNotDirect, or the
// query's error.
std::expected<void, Error> CheckDirect(const ctx::Context& ctx, Conn& conn);

// Connects with `cfg` within ctx and runs CheckDirect; for a start-up that wants to say at once
// whether notices can be heard at that address.
std::expected<void, Error> CheckListenable(const ctx::Context& ctx, const Config& cfg);

class Listener {
 public:
  struct Options {
    std::chrono::milliseconds connectTimeout{5000};
    std::chrono::milliseconds checkEvery{1000};
    std::chrono::milliseconds checkTimeout{2000};
    // Refuse a session that CheckDirect finds is not direct; off when the address is known to
    // be direct (a NAT in between would make CheckDirect refuse it).
    bool requireDirect = true;
    std::chrono::milliseconds backoffMin{100};
    std::chrono::milliseconds backoffMax{5000};
  };
  struct Events {
    std::function<void()> listening;
    std::function<void(const Error& why)> lost;
    std::function<void(std::string_view payload)> notified;
  };

  Listener(Config cfg, std::string channel, Events events, Options options);
  Listener(Config cfg, std::string channel, Events events)
      : Listener(std::move(cfg), std::move(channel), std::move(events), Options{}) {}
  // Stops and waits for the thread (at most about one connect timeout).
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  bool Listening() const { return listening_.load(std::memory_order_acquire); }

 private:
  void Run();

  Config cfg_;
  std::string channel_;
  Events events_;
  Options options_;
  ctx::Context stop_;
  std::atomic<bool> listening_{false};
  std::thread thread_;
};

}  // namespace pg
