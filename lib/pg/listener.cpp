/*
 * Keeps a LISTEN session going on one thread: each pass of the outer loop connects, optionally
 * checks that the session is direct, issues LISTEN and proves delivery with an echo before it
 * reports success. An inner loop then alternates between waiting for notices and repeating the
 * echo until an error or a stop ends it. Every wait on that thread uses a context derived from
 * `stop_`, so one Cancel ends them all. A connection lives for one pass, so any failure starts
 * again with a new session.
 */
#include "lib/pg/listener.hpp"

#include <fmt/format.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <optional>
#include <random>

#include "lib/pg/conn.hpp"
#include "lib/pg/wait.hpp"

namespace pg {

namespace {

// The name goes into the LISTEN text unquoted, so only characters that need no quoting pass. The
// cap of 40 leaves room for the echo channel: 40 + 5 for "_eco_" + 16 hex digits = 61 bytes,
// within PostgreSQL's usual 63-byte limit for names.
bool Identifier(std::string_view s) {
  if (s.empty() || s.size() > 40) return false;
  if (!(s[0] == '_' || (s[0] >= 'a' && s[0] <= 'z'))) return false;
  return std::ranges::all_of(
      s, [](char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

std::string RandomHex() {
  std::random_device rd;
  return fmt::format("{:08x}{:08x}", rd(), rd());
}

// The session's own channel for the echo, so that other sessions never see it.
struct Echo {
  std::string channel;
  std::uint64_t sent = 0;
};

// Sends the echo and waits for it within `timeout`, handing on every other notice meanwhile.
std::expected<void, Error> CheckEcho(Conn& conn, Echo& echo, const ctx::Context& stop,
                                     std::chrono::milliseconds timeout, const std::string& channel,
                                     const std::function<void(std::string_view)>& notified) {
  const ctx::Context c = stop.WithTimeout(timeout);
  // A new number per check keeps a late echo from passing for the current one: if "1" arrives
  // while "2" is awaited, it is dropped.
  const std::string token = std::to_string(++echo.sent);
  if (auto ok = conn.Exec(c, "SELECT pg_notify($1, $2)", {echo.channel, token}); !ok) {
    return std::unexpected(ok.error());
  }
  for (;;) {
    auto got = conn.WaitNotifications(c);
    if (!got) return std::unexpected(got.error());
    bool back = false;
    // The whole batch is read even after the token is found, so notices behind it still reach
    // `notified`.
    for (const auto& n : *got) {
      if (n.channel == echo.channel) {
        back = back || n.payload == token;
      } else if (n.channel == channel && notified) {
        notified(n.payload);
      }
    }
    if (back) return {};
    if (auto err = c.Err()) return std::unexpected(Error("pg: listen echo not received"));
  }
}

}  // namespace

std::expected<void, Error> CheckDirect(const ctx::Context& ctx, Conn& conn) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getsockname(conn.Socket(), reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
    return std::unexpected(Error("pg: getsockname failed"));
  }
  char host[INET6_ADDRSTRLEN] = {};
  int port = 0;
  if (ss.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
    ::inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
    port = ntohs(a->sin_port);
  } else if (ss.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    ::inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    port = ntohs(a->sin6_port);
  } else {
    return {};
  }
  // Optionals, because a NULL address or port reads as empty and then differs from the local
  // value, giving ErrNotDirect rather than a scan error.
  std::optional<std::string> seenHost;
  std::optional<int> seenPort;
  auto ok = conn.QueryRow(ctx, "SELECT host(inet_client_addr()), inet_client_port()", {})
                .Scan(seenHost, seenPort);
  if (!ok) return std::unexpected(ok.error());
  if (seenHost != std::string(host) || seenPort != port) return std::unexpected(ErrNotDirect);
  return {};
}

std::expected<void, Error> CheckListenable(const ctx::Context& ctx, const Config& cfg) {
  auto conn = Conn::Connect(ctx, cfg);
  if (!conn) return std::unexpected(conn.error());
  return CheckDirect(ctx, **conn);
}

// `thread_` is declared last, so Run() starts only after every field it reads is built.
Listener::Listener(Config cfg, std::string channel, Events events, Options options)
    : cfg_(std::move(cfg)),
      channel_(std::move(channel)),
      events_(std::move(events)),
      options_(options),
      stop_(ctx::Context().WithCancel()),
      thread_([this] { Run(); }) {}

Listener::~Listener() {
  stop_.Cancel();
  if (thread_.joinable()) thread_.join();
}

void Listener::Run() {
  if (!Identifier(channel_)) return;
  auto pause = options_.backoffMin;
  // With fd -1 there is no socket to watch, so this is a sleep that a Cancel cuts short. The
  // default pauses run 100, 200, 400 ms and so on, up to 5000.
  auto wait = [&] {
    (void)WaitSocket(stop_.WithTimeout(pause), -1, 0);
    pause = std::min(pause * 2, options_.backoffMax);
  };
  while (!stop_.Done()) {
    auto conn = Conn::Connect(stop_.WithTimeout(options_.connectTimeout), cfg_);
    if (!conn) {
      wait();
      continue;
    }
    Echo echo{fmt::format("{}_eco_{}", channel_, RandomHex())};
    // Starts as success, so with requireDirect off the LISTEN step still runs.
    std::expected<void, Error> ok;
    if (options_.requireDirect)
      ok = CheckDirect(stop_.WithTimeout(options_.connectTimeout), **conn);
    if (ok) {
      ok = (*conn)->Exec(stop_.WithTimeout(options_.connectTimeout),
                         fmt::format("LISTEN {}; LISTEN {}", channel_, echo.channel));
    }
    if (ok) {
      ok = CheckEcho(**conn, echo, stop_, options_.checkTimeout, channel_, events_.notified);
    }
    if (!ok) {
      wait();
      continue;
    }
    listening_.store(true, std::memory_order_release);
    if (events_.listening) events_.listening();
    pause = options_.backoffMin;
    std::optional<Error> why;
    while (!why && !stop_.Done()) {
      const ctx::Context until = stop_.WithTimeout(options_.checkEvery);
      while (!why && !until.Done()) {
        auto got = (*conn)->WaitNotifications(until);
        if (!got) {
          why = got.error();
          break;
        }
        for (const auto& n : *got) {
          if (n.channel == channel_ && events_.notified) events_.notified(n.payload);
        }
      }
      if (why || stop_.Done()) break;
      if (auto checked =
              CheckEcho(**conn, echo, stop_, options_.checkTimeout, channel_, events_.notified);
          !checked) {
        why = checked.error();
      }
    }
    // Cleared before `lost` runs, so a handler that asks Listening() gets false.
    listening_.store(false, std::memory_order_release);
    if (stop_.Done()) break;
    if (events_.lost) events_.lost(why.value_or(Error("pg: listener stopped")));
    wait();
  }
}

}  // namespace pg
