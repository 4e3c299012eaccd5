#include "lib/http/server.hpp"

#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

#include "lib/http/detail/conn.hpp"
#include "lib/http/detail/conn_env.hpp"
#include "lib/http/detail/server_listen.hpp"
#include "lib/http/detail/worker_pool.hpp"

namespace http {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr int kIOThreads = 2;
constexpr std::size_t kMaxWorkers = 1024;
constexpr auto kWorkerIdleRetire = std::chrono::seconds(10);
constexpr auto kMaxAcceptBackoff = std::chrono::seconds(1);
constexpr auto kShutdownPoll = std::chrono::milliseconds(10);
constexpr auto kDestroyWait = std::chrono::milliseconds(200);

}  // namespace

class Server::Impl final : public detail::ConnTracker {
 public:
  explicit Impl(ServerOptions opts)
      : addr_(std::move(opts.addr)),
        guard_(asio::make_work_guard(io_)),
        accept_strand_(asio::make_strand(io_)),
        retry_(accept_strand_),
        workers_(kMaxWorkers, kWorkerIdleRetire) {
    env_.handler = std::move(opts.handler);
    env_.timeouts = {
        .read_header = opts.read_header_timeout,
        .read_idle = opts.read_idle_timeout,
        .read_body = opts.read_body_timeout,
        .write_idle = opts.write_idle_timeout,
        .write_answer = opts.write_timeout,
    };
    env_.report = opts.error_log ? std::move(opts.error_log) : [](std::string_view m) {
      std::fprintf(stderr, "%.*s\n", static_cast<int>(m.size()), m.data());
    };
    env_.tracker = this;
  }

  ~Impl() {
    std::unique_lock lock(mu_);
    drained_.wait(lock, [&] { return busy_.empty(); });
  }

  // Begins closing and waits a moment for the connections that are about to end (waiting
  // for input, or queued for a worker). False when requests are still running.
  bool CloseForDestruction() {
    std::unique_lock lock(mu_);
    BeginClose(lock);
    return drained_.wait_for(lock, kDestroyWait, [&] { return busy_.empty(); });
  }

  errors::Error ListenAndServe() {
    {
      std::lock_guard lock(mu_);
      if (env_.closing) return kErrServerClosed;
    }
    auto acceptor = detail::Listen(io_, addr_);
    if (!acceptor) return acceptor.error();
    {
      std::lock_guard lock(mu_);
      if (env_.closing) return kErrServerClosed;
      acceptor_.emplace(std::move(*acceptor));
      port_ = acceptor_->local_endpoint().port();
    }
    asio::post(accept_strand_, [this] { Accept(); });
    std::vector<std::thread> helpers;
    for (int i = 1; i < kIOThreads; ++i) helpers.emplace_back([this] { io_.run(); });
    io_.run();
    for (auto& t : helpers) t.join();
    return kErrServerClosed;
  }

  std::expected<void, errors::Error> Shutdown(const ctx::Context& ctx) {
    std::unique_lock lock(mu_);
    BeginClose(lock);
    while (!busy_.empty()) {
      if (ctx.Done()) {
        // ListenAndServe returns now; what still waits in the reactor is left to the end
        // of the process, as are the requests still on workers.
        io_.stop();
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
  // Under mu_: stops accepting, ends every wait for a request that has not begun, and lets
  // the I/O threads end once no connection is left in the middle of one.
  void BeginClose(std::unique_lock<std::mutex>&) {
    if (env_.closing) return;
    env_.closing = true;
    for (detail::Conn* c : idle_) c->Interrupt();
    asio::post(accept_strand_, [this] {
      boost::system::error_code ec;
      if (acceptor_) acceptor_->close(ec);
      retry_.cancel();
    });
    ReleaseIOThreads();
  }

  // Under mu_. Busy connections may still hand themselves to the reactor.
  void ReleaseIOThreads() {
    if (env_.closing && busy_.empty() && guard_.owns_work()) guard_.reset();
  }

  bool Idle(detail::Conn* c) override {
    std::lock_guard lock(mu_);
    if (env_.closing) return false;
    if (busy_.erase(c) > 0) drained_.notify_all();
    idle_.insert(c);
    return true;
  }

  void Busy(detail::Conn* c) override {
    std::lock_guard lock(mu_);
    idle_.erase(c);
    busy_.insert(c);
  }

  void Gone(detail::Conn* c) override {
    std::lock_guard lock(mu_);
    idle_.erase(c);
    if (busy_.erase(c) > 0) {
      drained_.notify_all();
      ReleaseIOThreads();
    }
  }

  void RunOnWorker(std::shared_ptr<detail::Conn> c) override {
    workers_.Submit([c = std::move(c)] { c->Serve(); });
  }

  // On accept_strand_.
  void Accept() {
    if (!acceptor_ || !acceptor_->is_open()) return;
    acceptor_->async_accept(
        io_.get_executor(),
        asio::bind_executor(accept_strand_, [this](boost::system::error_code ec, tcp::socket sock) {
          OnAccept(ec, std::move(sock));
        }));
  }

  void OnAccept(boost::system::error_code ec, tcp::socket sock) {
    if (ec == asio::error::operation_aborted || env_.closing) return;
    if (ec) {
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
    backoff_ = std::chrono::milliseconds::zero();
    Accept();

    boost::system::error_code ignored;
    sock.set_option(tcp::no_delay(true), ignored);
    if (env_.closing) return;
    try {
      std::make_shared<detail::Conn>(std::move(sock), env_)->Start();
    } catch (const std::exception& e) {
      env_.report(fmt::format("http: Accept error: {}", e.what()));
    }
  }

  std::string addr_;
  detail::ConnEnv env_;
  std::atomic<unsigned short> port_{0};

  // Declared before everything that holds sockets or handlers, so destroyed last.
  asio::io_context io_{kIOThreads};
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  asio::strand<asio::io_context::executor_type> accept_strand_;
  std::optional<tcp::acceptor> acceptor_;  // used on accept_strand_ once serving
  asio::steady_timer retry_;               // on accept_strand_
  std::chrono::milliseconds backoff_{0};   // on accept_strand_

  std::mutex mu_;
  std::condition_variable drained_;         // busy_ shrank
  std::unordered_set<detail::Conn*> busy_;  // in the middle of a request, wherever it waits
  std::unordered_set<detail::Conn*> idle_;  // waiting in the reactor for a request to begin

  detail::WorkerPool workers_;  // destroyed first: its tasks hold connections
};

Server::Server(ServerOptions opts) : impl_(std::make_unique<Impl>(std::move(opts))) {}
Server::~Server() {
  // Requests still running now outlived a Shutdown that ran out of time. They keep using
  // the server's state, so it is left to them: a process drops its server on the way out,
  // and those requests end with the process, unlogged, instead of holding its exit.
  if (!impl_->CloseForDestruction()) (void)impl_.release();
}

errors::Error Server::ListenAndServe() { return impl_->ListenAndServe(); }

std::expected<void, errors::Error> Server::Shutdown(const ctx::Context& ctx) {
  return impl_->Shutdown(ctx);
}

unsigned short Server::Port() const { return impl_->Port(); }

}  // namespace http
