#include "lib/http/server.hpp"

#include <fmt/format.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "lib/http/detail/conn.hpp"
#include "lib/http/detail/conn_book.hpp"
#include "lib/http/detail/conn_env.hpp"
#include "lib/http/detail/io_loop.hpp"
#include "lib/http/detail/server_listen.hpp"
#include "lib/http/detail/worker_pool.hpp"

namespace http {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Workers only run handlers (no wait for a client holds one), so their number follows the
// work that blocks, the database above all, not the connections.
constexpr std::size_t kMaxWorkers = 128;
constexpr auto kWorkerIdleRetire = std::chrono::seconds(1);
constexpr auto kMaxAcceptBackoff = std::chrono::seconds(1);
constexpr auto kShutdownPoll = std::chrono::milliseconds(10);
constexpr auto kDestroyWait = std::chrono::milliseconds(200);
// How long a connection idle at shutdown may still bring a request. A proxy in front sends
// on its kept-alive connections without warning; one we close just then resets the request
// in flight, which the proxy cannot resend elsewhere if it is a POST. In this time the proxy
// either uses the connection (the answer closes it) or finds the listener gone and marks the
// instance down, and stops choosing it.
constexpr auto kIdleCloseGrace = std::chrono::seconds(1);
// After a burst: how often the memory is looked at, how much must have been freed for a
// trim, and about what an open connection costs beside its buffers.
constexpr auto kTrimCheck = std::chrono::seconds(1);
constexpr std::int64_t kTrimAfterFall = 16 << 20;
constexpr std::int64_t kConnBytes = 4096;

// One I/O thread per CPU this process may run on.
std::size_t IOThreads() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return std::max(1, CPU_COUNT(&set));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

std::size_t DefaultMaxConnections() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return 1 << 20;
  return std::max<std::size_t>(16, lim.rlim_cur - lim.rlim_cur / 8);
}

}  // namespace

class Server::Impl final : public detail::ConnTracker {
 public:
  explicit Impl(ServerOptions opts)
      : addr_(std::move(opts.addr)),
        listenFd_(opts.listenFd),
        reusePort_(opts.reusePort),
        pollBeforeSleep_(opts.pollBeforeSleep),
        maxConns_(opts.maxConnections ? opts.maxConnections : DefaultMaxConnections()),
        book_(IOThreads()),
        ios_(MakeContexts(book_.Parts())),
        accept_strand_(asio::make_strand(*ios_.front())),
        retry_(accept_strand_),
        idleClose_(accept_strand_),
        workers_(kMaxWorkers, kWorkerIdleRetire) {
    for (auto& io : ios_) guards_.push_back(asio::make_work_guard(*io));
    env_.handler = std::move(opts.handler);
    env_.execution = std::move(opts.execution);
    env_.timeouts = {
        .read_header = opts.read_header_timeout,
        .read_idle = opts.read_idle_timeout,
        .read_body = opts.read_body_timeout,
        .write_idle = opts.write_idle_timeout,
        .write_answer = opts.write_timeout,
        .keepAlive = opts.keepAliveTimeout,
    };
    env_.maxBodyBytes = opts.maxBodyBytes;
    if (opts.maxBufferedBytes) env_.maxHeld = static_cast<std::int64_t>(opts.maxBufferedBytes);
    env_.report = opts.error_log ? std::move(opts.error_log) : [](std::string_view m) {
      std::fprintf(stderr, "%.*s\n", static_cast<int>(m.size()), m.data());
    };
    env_.tracker = this;
  }

  ~Impl() {
    {
      std::unique_lock lock(mu_);
      drained_.wait(lock, [&] { return book_.NoneBusy(); });
    }
    // Connections still waiting in the reactor (idle ones, when a shutdown ran out of time)
    // go with their contexts, after this body; each then tells the record of connections,
    // which is why that record, its lock and the guards outlive the contexts. A guard must
    // not outlive its context's work, so each lets go here.
    if (!listening_ && listenFd_ >= 0) ::close(listenFd_);
    for (auto& g : guards_) g.reset();
  }

  // Begins closing and waits a moment for the connections that are about to end (waiting
  // for input, or queued for a worker). False when requests are still running.
  bool CloseForDestruction() {
    std::unique_lock lock(mu_);
    BeginClose(lock);
    return drained_.wait_for(lock, kDestroyWait, [&] { return book_.NoneBusy(); });
  }

  std::expected<void, errors::Error> Listen() {
    std::lock_guard lock(mu_);
    if (env_.closing) return std::unexpected(kErrServerClosed);
    if (listening_) return {};
    auto acceptor = listenFd_ >= 0 ? detail::Adopt(*ios_.front(), listenFd_)
                                   : detail::Listen(*ios_.front(), addr_, reusePort_);
    listening_ = true;  // an adopted descriptor is owned by its acceptor, or closed
    if (!acceptor) return std::unexpected(acceptor.error());
    acceptor_.emplace(std::move(*acceptor));
    boost::system::error_code ec;
    port_ = acceptor_->local_endpoint(ec).port();
    return {};
  }

  void Drain() { env_.draining = true; }

  errors::Error Serve() {
    if (auto ok = Listen(); !ok) return ok.error();
    {
      std::lock_guard lock(mu_);
      if (env_.closing || !acceptor_) return kErrServerClosed;
    }
    asio::post(accept_strand_, [this] { Accept(); });
    std::vector<std::thread> helpers;
    for (std::size_t i = 1; i < ios_.size(); ++i) {
      helpers.emplace_back(
          [io = ios_[i].get(), spin = pollBeforeSleep_] { detail::RunIOLoop(*io, spin); });
    }
    detail::RunIOLoop(*ios_.front(), pollBeforeSleep_);
    for (auto& t : helpers) t.join();
    return kErrServerClosed;
  }

  std::expected<void, errors::Error> Shutdown(const ctx::Context& ctx) {
    std::unique_lock lock(mu_);
    BeginClose(lock);
    while (!book_.Empty()) {
      // After a shutdown that ran out of time, idle connections wait for nothing any more.
      if (abandoned_ && book_.NoneBusy()) return {};
      if (ctx.Done()) {
        // Serve returns now; what still waits in the reactor is left to the end
        // of the process, as are the requests still on workers.
        abandoned_ = true;
        for (auto& io : ios_) io->stop();
        if (book_.NoneBusy()) return {};
        return std::unexpected(*ctx.Err());
      }
      auto wake = std::chrono::steady_clock::now() + kShutdownPoll;
      if (auto d = ctx.Deadline()) wake = std::min(wake, *d);
      drained_.wait_until(lock, wake);
    }
    return {};
  }

  unsigned short Port() const { return port_.load(); }

 private:
  // Under mu_: stops accepting, ends every wait for a request that has not begun once
  // kIdleCloseGrace has passed, and lets the I/O threads end once no connection is left.
  void BeginClose(std::unique_lock<std::mutex>&) {
    if (env_.closing) return;
    env_.closing = true;
    asio::post(accept_strand_, [this] {
      boost::system::error_code ec;
      if (acceptor_) {
        TakeQueued();
        acceptor_->close(ec);
      }
      retry_.cancel();
      idleClose_.expires_after(kIdleCloseGrace);
      idleClose_.async_wait([this](boost::system::error_code) { CloseIdle(); });
    });
    ReleaseIOThreads();
  }

  void CloseIdle() {
    // Raised before the idle connections are looked at: a connection that turns idle now
    // either is among them or finds the flag raised (see Idle).
    idleClosed_ = true;
    book_.EachIdle([](detail::Conn* c) { c->Interrupt(); });
  }

  // Under mu_. Busy connections may still hand themselves to the reactor; idle ones, and the
  // timer that ends their wait, keep their I/O threads until they close.
  void ReleaseIOThreads() {
    if (!env_.closing || !book_.NoneBusy()) return;
    for (auto& g : guards_) g.reset();
  }

  // After a connection stopped being busy or went: wakes the waits of a shutdown. Only a
  // shutdown waits, and it raises `closing` before it looks, so a change made before this
  // reads `closing` unset is one that the shutdown's first look already sees.
  void Drained() {
    if (!env_.closing) return;
    std::lock_guard lock(mu_);
    drained_.notify_all();
    ReleaseIOThreads();
  }

  // False once shutdown has ended the waits of idle connections: `c`, idle now, then closes.
  bool Idle(detail::Conn* c) override {
    if (book_.Idle(c)) Drained();
    return !idleClosed_;
  }

  void Busy(detail::Conn* c) override { book_.Busy(c); }

  void Gone(detail::Conn* c) override {
    --open_;
    if (book_.Remove(c)) Drained();
  }

  void RunOnWorker(std::shared_ptr<detail::Conn> c) override {
    workers_.Submit([c = std::move(c)] { c->Serve(); });
  }

  bool WorkersWanted() const override { return workers_.Wanted(); }

  void ShedForMemory() override {
    env_.shedding.fetch_add(book_.ShedLongestWaiting(), std::memory_order_relaxed);
  }

  // glibc keeps what its arenas freed, so a crowd of connections that came and went would
  // leave the process as large as at its height: once the buffers held, or the connections
  // open, have fallen well below their height since the last trim, the free memory goes back.
  void TrimAfterBursts(std::stop_token stop) {
    std::mutex mu;
    std::condition_variable_any wake;
    std::unique_lock lock(mu);
    while (!wake.wait_for(lock, stop, kTrimCheck, [&] { return stop.stop_requested(); })) {
      const std::size_t open = open_;
      const std::size_t openPeak = std::max(openPeak_.load(), open);
      const std::int64_t held = env_.held.now.load(std::memory_order_relaxed);
      const std::int64_t fall = env_.held.peak.load(std::memory_order_relaxed) - held +
                                static_cast<std::int64_t>(openPeak - open) * kConnBytes;
      if (fall < kTrimAfterFall) continue;
#ifdef __GLIBC__
      malloc_trim(0);
#endif
      env_.held.peak.store(held, std::memory_order_relaxed);
      openPeak_ = open;
    }
  }

  // Counts a new connection; past the cap, ends the wait of the one idle longest, which
  // then closes (on its own I/O thread) and gives its descriptor back.
  void Opened() {
    const std::size_t open = ++open_;
    if (open > openPeak_) openPeak_ = open;
    if (open > maxConns_) book_.ShedOldestIdle();
  }

  static std::vector<std::unique_ptr<asio::io_context>> MakeContexts(std::size_t n) {
    std::vector<std::unique_ptr<asio::io_context>> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(std::make_unique<asio::io_context>(1));
    return out;
  }

  // On accept_strand_.
  void Accept() {
    if (!acceptor_ || !acceptor_->is_open()) return;
    // Each connection lives on one I/O thread's context, taken in turn.
    const std::size_t index = nextIO_++ % ios_.size();
    acceptor_->async_accept(
        ios_[index]->get_executor(), peer_,
        asio::bind_executor(accept_strand_,
                            [this, index](boost::system::error_code ec, tcp::socket sock) {
                              OnAccept(ec, std::move(sock), index);
                            }));
  }

  void OnAccept(boost::system::error_code ec, tcp::socket sock, std::size_t index) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      if (env_.closing) return;
      // Out of descriptors or memory, most likely: wait a moment rather than spin.
      backoff_ = std::min<std::chrono::milliseconds>(backoff_ == std::chrono::milliseconds::zero()
                                                         ? std::chrono::milliseconds(5)
                                                         : backoff_ * 2,
                                                     kMaxAcceptBackoff);
      env_.report(
          fmt::format("http: Accept error: {}; retrying in {}ms", ec.message(), backoff_.count()));
      retry_.expires_after(backoff_);
      retry_.async_wait([this](boost::system::error_code e) {
        if (!e) Accept();
      });
      return;
    }
    // A connection accepted as the listener closes is served all the same: its client may
    // have sent its request already.
    if (!env_.closing) {
      backoff_ = std::chrono::milliseconds::zero();
      Accept();
    }
    Start(std::move(sock), peer_, index);
  }

  // On accept_strand_, as the listener closes: the connections the kernel has already
  // completed would be reset with it, though their clients may have sent a request already;
  // they are served instead (and closed after their answer).
  void TakeQueued() {
    boost::system::error_code ec;
    acceptor_->non_blocking(true, ec);
    for (;;) {
      const std::size_t index = nextIO_++ % ios_.size();
      tcp::socket sock(*ios_[index]);
      tcp::endpoint peer;
      acceptor_->accept(sock, peer, ec);
      if (ec) return;
      Start(std::move(sock), peer, index);
    }
  }

  void Start(tcp::socket sock, const tcp::endpoint& peer, std::size_t index) {
    boost::system::error_code ignored;
    sock.set_option(tcp::no_delay(true), ignored);
    Opened();
    try {
      std::make_shared<detail::Conn>(std::move(sock), peer, env_, index)->Start();
    } catch (const std::exception& e) {
      --open_;
      env_.report(fmt::format("http: Accept error: {}", e.what()));
    }
  }

  std::string addr_;
  const int listenFd_;
  const bool reusePort_;
  const std::chrono::microseconds pollBeforeSleep_;
  detail::ConnEnv env_;
  std::atomic<unsigned short> port_{0};
  const std::size_t maxConns_;
  bool listening_ = false;  // under mu_: Listen ran (listenFd_ is the acceptor's from then)
  bool abandoned_ = false;  // under mu_: a shutdown ran out of time and stopped the reactors

  // What a connection tells as it goes: declared before the contexts, so that it is still
  // there when connections go with them.
  std::mutex mu_;                          // for drained_ and guards_
  std::condition_variable drained_;        // a connection stopped being busy, or went
  detail::ConnBook book_;                  // the open connections, busy or idle
  std::atomic<std::size_t> open_ = 0;      // accepted and not yet gone
  std::atomic<std::size_t> openPeak_ = 0;  // the most open since the last trim
  std::atomic<bool> idleClosed_ = false;   // shutdown's grace for idle connections is over
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards_;

  // Declared before everything that holds sockets or handlers, so destroyed after them.
  std::vector<std::unique_ptr<asio::io_context>> ios_;  // one per I/O thread
  asio::strand<asio::io_context::executor_type> accept_strand_;
  std::optional<tcp::acceptor> acceptor_;  // used on accept_strand_ once serving
  asio::steady_timer retry_;               // on accept_strand_
  asio::steady_timer idleClose_;           // on accept_strand_
  std::chrono::milliseconds backoff_{0};   // on accept_strand_
  std::size_t nextIO_ = 0;                 // on accept_strand_
  // The peer of the connection being accepted, as accept itself gives it: a client that has
  // already reset has no peer name to ask for afterwards.
  tcp::endpoint peer_;  // on accept_strand_

  detail::WorkerPool workers_;  // destroyed early: its tasks hold connections
  std::jthread trimmer_{[this](std::stop_token stop) { TrimAfterBursts(std::move(stop)); }};
};

Server::Server(ServerOptions opts) : impl_(std::make_unique<Impl>(std::move(opts))) {}
Server::~Server() {
  // Requests still running now outlived a Shutdown that ran out of time. They keep using
  // the server's state, so it is left to them: a process drops its server on the way out,
  // and those requests end with the process, unlogged, instead of holding its exit.
  if (!impl_->CloseForDestruction()) (void)impl_.release();
}

std::expected<void, errors::Error> Server::Listen() { return impl_->Listen(); }
errors::Error Server::Serve() { return impl_->Serve(); }
void Server::Drain() { impl_->Drain(); }

std::expected<void, errors::Error> Server::Shutdown(const ctx::Context& ctx) {
  return impl_->Shutdown(ctx);
}

unsigned short Server::Port() const { return impl_->Port(); }

}  // namespace http
