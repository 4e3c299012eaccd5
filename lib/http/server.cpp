#include "lib/http/server.hpp"

#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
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

#include "lib/http/conn.hpp"
#include "lib/http/conn_env.hpp"
#include "lib/http/server_listen.hpp"
#include "lib/http/worker_pool.hpp"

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

// The eventfd that tells waiting connections that shutdown began; once written it stays
// readable.
class StopSignal {
 public:
  StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~StopSignal() {
    if (fd_ >= 0) ::close(fd_);
  }
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;
  int fd() const { return fd_; }
  void Raise() {
    std::uint64_t one = 1;
    if (fd_ >= 0) (void)!::write(fd_, &one, sizeof one);
  }

 private:
  int fd_;
};

}  // namespace

class Server::Impl {
 public:
  explicit Impl(ServerOptions opts)
      : addr_(std::move(opts.addr)),
        guard_(asio::make_work_guard(io_)),
        accept_strand_(asio::make_strand(io_)),
        retry_(accept_strand_),
        workers_(kMaxWorkers, kWorkerIdleRetire) {
    env_.handler = std::move(opts.handler);
    env_.read_header_timeout = opts.read_header_timeout;
    env_.report = opts.error_log ? std::move(opts.error_log) : [](std::string_view m) {
      std::fprintf(stderr, "%.*s\n", static_cast<int>(m.size()), m.data());
    };
    env_.stop_fd = stop_.fd();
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

  std::string ListenAndServe() {
    {
      std::lock_guard lock(mu_);
      if (env_.closing) return std::string(kErrServerClosed);
    }
    auto acceptor = Listen(io_, addr_);
    if (!acceptor) return acceptor.error();
    {
      std::lock_guard lock(mu_);
      if (env_.closing) return std::string(kErrServerClosed);
      acceptor_.emplace(std::move(*acceptor));
      port_ = acceptor_->local_endpoint().port();
    }
    asio::post(accept_strand_, [this] { Accept(); });
    std::vector<std::thread> helpers;
    for (int i = 1; i < kIOThreads; ++i) helpers.emplace_back([this] { io_.run(); });
    io_.run();
    for (auto& t : helpers) t.join();
    return std::string(kErrServerClosed);
  }

  std::expected<void, std::string> Shutdown(const ctx::Context& ctx) {
    std::unique_lock lock(mu_);
    BeginClose(lock);
    while (!busy_.empty()) {
      if (ctx.Done()) return std::unexpected(std::string(ctx.Err()));
      auto wake = std::chrono::steady_clock::now() + kShutdownPoll;
      if (auto d = ctx.Deadline()) wake = std::min(wake, *d);
      drained_.wait_until(lock, wake);
    }
    return {};
  }

  unsigned short Port() const { return port_.load(); }

 private:
  // Under mu_: stops accepting, wakes every waiting connection, and lets the I/O threads
  // end once the idle connections are gone.
  void BeginClose(std::unique_lock<std::mutex>&) {
    if (env_.closing) return;
    env_.closing = true;
    stop_.Raise();
    for (Conn* c : parked_) ::shutdown(c->Fd(), SHUT_RDWR);
    asio::post(accept_strand_, [this] {
      boost::system::error_code ec;
      if (acceptor_) acceptor_->close(ec);
      retry_.cancel();
    });
    guard_.reset();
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
    auto c = std::make_shared<Conn>(std::move(sock), env_);
    {
      std::lock_guard lock(mu_);
      if (env_.closing) return;
      busy_.insert(c.get());
    }
    workers_.Submit([this, c] { Serve(c); });
  }

  // On a worker thread: the connection is in busy_.
  void Serve(const std::shared_ptr<Conn>& c) {
    if (c->Run() == Conn::State::kIdle && c->Park()) {
      std::lock_guard lock(mu_);
      if (!env_.closing) {
        busy_.erase(c.get());
        parked_.insert(c.get());
        c->Socket().async_wait(tcp::socket::wait_read,
                               [this, c](boost::system::error_code ec) { OnReadable(c, ec); });
        drained_.notify_all();
        return;
      }
    }
    {
      std::lock_guard lock(mu_);
      busy_.erase(c.get());
      drained_.notify_all();
    }
    c->Close();
  }

  // On an I/O thread: a parked connection has input (or was shut down).
  void OnReadable(const std::shared_ptr<Conn>& c, boost::system::error_code ec) {
    c->Unpark();
    {
      std::lock_guard lock(mu_);
      parked_.erase(c.get());
      if (!ec && !env_.closing) {
        busy_.insert(c.get());
        workers_.Submit([this, c] { Serve(c); });
        return;
      }
    }
    c->Close();
  }

  std::string addr_;
  ConnEnv env_;
  StopSignal stop_;
  std::atomic<unsigned short> port_{0};

  // Declared before everything that holds sockets or handlers, so destroyed last.
  asio::io_context io_{kIOThreads};
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  asio::strand<asio::io_context::executor_type> accept_strand_;
  std::optional<tcp::acceptor> acceptor_;  // used on accept_strand_ once serving
  asio::steady_timer retry_;               // on accept_strand_
  std::chrono::milliseconds backoff_{0};   // on accept_strand_

  std::mutex mu_;
  std::condition_variable drained_;   // busy_ shrank
  std::unordered_set<Conn*> busy_;    // held by a worker, or queued for one
  std::unordered_set<Conn*> parked_;  // idle, waiting for input on the I/O threads

  WorkerPool workers_;  // destroyed first: its tasks hold connections
};

Server::Server(ServerOptions opts) : impl_(std::make_unique<Impl>(std::move(opts))) {}
Server::~Server() {
  // Requests still running now outlived a Shutdown that ran out of time. They keep using
  // the server's state, so it is left to them: a process drops its server on the way out,
  // and those requests end with the process, unlogged, instead of holding its exit.
  if (!impl_->CloseForDestruction()) (void)impl_.release();
}

std::string Server::ListenAndServe() { return impl_->ListenAndServe(); }

std::expected<void, std::string> Server::Shutdown(const ctx::Context& ctx) {
  return impl_->Shutdown(ctx);
}

unsigned short Server::Port() const { return impl_->Port(); }

}  // namespace http
