#include "lib/http/detail/conn.hpp"

#include <fmt/format.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/http/error.hpp>
#include <exception>
#include <utility>

#include "lib/http/detail/conn_body.hpp"
#include "lib/http/detail/conn_response.hpp"
#include "lib/http/detail/conn_target.hpp"
#include "lib/http/detail/spare_fields.hpp"
#include "lib/http/http_date.hpp"
#include "lib/http/responses.hpp"

namespace http::detail {

namespace {

namespace asio = boost::asio;
namespace beasthttp = boost::beast::http;
using Clock = ConnIO::Clock;
using tcp = asio::ip::tcp;

std::string FormatRemote(const tcp::endpoint& ep) {
  if (ep.port() == 0) return {};
  auto addr = ep.address();
  if (addr.is_v6() && addr.to_v6().is_v4_mapped()) {
    addr = asio::ip::make_address_v4(asio::ip::v4_mapped, addr.to_v6());
  }
  if (addr.is_v6()) return fmt::format("[{}]:{}", addr.to_string(), ep.port());
  return fmt::format("{}:{}", addr.to_string(), ep.port());
}

tcp::endpoint RemoteEndpoint(const tcp::socket& sock) {
  boost::system::error_code ec;
  auto ep = sock.remote_endpoint(ec);
  return ec ? tcp::endpoint() : ep;
}

tcp Protocol(const tcp::socket& sock) {
  boost::system::error_code ec;
  auto ep = sock.local_endpoint(ec);
  return ec ? tcp::v4() : ep.protocol();
}

int Release(tcp::socket& sock) {
  boost::system::error_code ec;
  int fd = sock.release(ec);
  return ec ? -1 : fd;
}

// The methods whose requests carry a body a handler reads.
bool CarriesBody(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH";
}

}  // namespace

struct Conn::Exchange {
  Exchange() { req.headers = TakeFieldList(); }
  ~Exchange() { GiveBackFieldList(std::move(req.headers)); }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  Request req;
  RequestParser parser{req};
  std::string ahead;  // body bytes read before the handler ran
  bool expect_continue = false;
  bool checked = false;      // the head is done and valid
  bool runInline = false;    // the handler runs on the reactor
  bool waitForBody = false;  // the reactor waits for the body before the handler runs
  bool overLimit = false;    // the body declared is longer than any handler reads
  Clock::time_point head_deadline;
  Clock::time_point body_deadline;
  Clock::time_point last_read;
};

Conn::Conn(tcp::socket sock, const tcp::endpoint& peer, ConnEnv& env, std::size_t io_index)
    : env_(env),
      io_index_(io_index),
      exec_(sock.get_executor()),
      sock_(exec_),
      timer_(exec_),
      protocol_(Protocol(sock)),
      fd_(-1),
      io_(sock.native_handle(), kIdleGrace, &env.held),
      remote_addr_(FormatRemote(peer.port() != 0 ? peer : RemoteEndpoint(sock))),
      accepted_(Clock::now()) {
  fd_ = Release(sock);
}

Conn::~Conn() {
  if (fd_ >= 0) Close();
}

void Conn::Start() {
  phase_ = Phase::kRead;
  asio::post(exec_, [self = shared_from_this()] { self->React(); });
}

void Conn::Interrupt() { ::shutdown(fd_, SHUT_RDWR); }

// ---- reading a request, on either side -------------------------------------------------

Conn::Step Conn::Reject(int status, std::string_view body) {
  std::string head = fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
      "Date: {}\r\nContent-Length: {}\r\n\r\n",
      status, StatusText(status), FormatHTTPDate(std::chrono::system_clock::now()), body.size());
  EndExchange();
  draining_ = false;
  after_ = After::kLinger;
  // Small enough to be kept whole when the client does not take it at once.
  if (!io_.Write({head, body}, env_.timeouts.write_idle, Clock::now())) return Step::kClose;
  return Step::kSend;
}

std::optional<Conn::Step> Conn::CheckHead() {
  Exchange& ex = *ex_;
  Request& req = ex.req;
  if (req.version < 10 || req.version >= 20) return Reject(505, "505 HTTP Version Not Supported");
  if (!ParseTarget(req)) return Reject(400, "400 Bad Request");
  if (ex.parser.HostCount() > 1) return Reject(400, "400 Bad Request: too many Host headers");
  if (ex.parser.HostCount() == 0 && req.version >= 11) {
    return Reject(400, "400 Bad Request: missing required Host header");
  }
  if (req.host.empty()) req.host = req.headers.Get("Host");
  switch (ex.parser.BodyFraming()) {
    case RequestParser::Framing::kBadCoding:
      return Reject(400, "400 Bad Request: invalid Transfer-Encoding");
    case RequestParser::Framing::kUnknownCoding:
      return Reject(501, "501 Not Implemented: unsupported Transfer-Encoding");
    default:
      break;
  }
  bool has_body = !ex.parser.is_done();
  auto declared = ex.parser.content_length();
  ex.overLimit = env_.maxBodyBytes > 0 && declared && *declared > env_.maxBodyBytes;
  if (std::string_view expect = req.headers.Get("Expect"); !expect.empty()) {
    if (!EqualFold(expect, "100-continue")) return Reject(417, "417 Expectation Failed");
    ex.expect_continue = req.version >= 11 && has_body && !ex.overLimit;
  }
  ex.runInline = env_.execution && env_.execution(req) == Execution::kInline;
  ex.waitForBody = has_body && !ex.runInline && !ex.overLimit && CarriesBody(req.method);
  auto now = Clock::now();
  ex.body_deadline = now + env_.timeouts.read_body;
  ex.last_read = now;
  ex.checked = true;
  return std::nullopt;
}

Conn::Step Conn::Advance() {
  for (;;) {
    if (draining_) {
      std::array<char, 16384> scratch;
      auto got = DecodeBody(ex_->parser, io_, scratch);
      if (!got) return Step::kClose;
      drained_ += *got;
      if (*got > 0) ex_->last_read = Clock::now();
      if (drained_ > ConnResponse::kMaxDrain) {
        after_ = After::kLinger;
        return Step::kSend;
      }
      if (ex_->parser.is_done()) {
        draining_ = false;
        EndExchange();
        continue;
      }
    } else if (!ex_) {
      // An empty line before a request line is ignored (RFC 9112 §2.2).
      auto in = io_.Buffered();
      std::size_t skip = 0;
      while (skip < in.size() && (in[skip] == '\r' || in[skip] == '\n')) ++skip;
      io_.Consume(skip);
      if (!io_.Buffered().empty()) {
        ex_ = std::make_unique<Exchange>();
        ex_->head_deadline = Clock::now() + env_.timeouts.read_header;
        continue;
      }
    } else if (!ex_->parser.is_header_done()) {
      auto in = io_.Buffered();
      boost::system::error_code ec;
      std::size_t used = ex_->parser.put(asio::buffer(in.data(), in.size()), ec);
      io_.Consume(used);
      if (ec == beasthttp::error::header_limit) {
        return Reject(431, "431 Request Header Fields Too Large");
      }
      if (ec && ec != beasthttp::error::need_more) return Reject(400, "400 Bad Request");
      if (ex_->parser.is_header_done()) {
        if (auto rejected = CheckHead()) return *rejected;
        continue;
      }
    } else {
      Exchange& ex = *ex_;
      // No handler reads more than the body limit, so limit + 1 bytes are all it can need.
      if (ex.parser.is_done() || ex.overLimit || ex.ahead.size() >= kReadAhead) {
        return Step::kReady;
      }
      if (ex.expect_continue && ex.waitForBody) {
        // The client holds the body back until asked; the handler no longer needs to ask.
        ex.expect_continue = false;
        auto now = Clock::now();
        if (!io_.Write({"HTTP/1.1 100 Continue\r\n\r\n"}, env_.timeouts.write_idle,
                       now + env_.timeouts.write_answer)) {
          return Step::kClose;
        }
      }
      // Room for what has arrived, no more: a body declared and not sent costs nothing.
      std::size_t have = ex.ahead.size();
      ex.ahead.resize(have + std::min(kReadAhead - have, io_.Buffered().size()));
      io_.CountAlso(ex.ahead.capacity());
      auto got = DecodeBody(ex.parser, io_, std::span(ex.ahead).subspan(have));
      ex.ahead.resize(have + got.value_or(0));
      if (!got) {
        if (got.error().Is(kErrTrailerTooLarge)) {
          return Reject(431, "431 Request Header Fields Too Large");
        }
        return Reject(400, "400 Bad Request");
      }
      if (*got > 0) ex.last_read = Clock::now();
      // A body that is only the last chunk decodes to nothing and is complete.
      if (*got > 0 || ex.parser.is_done()) continue;
      // Other requests start with what has arrived.
      if (!ex.waitForBody && io_.ReadNow() != ConnIO::Fill::kData) return Step::kReady;
      if (!ex.waitForBody) continue;
    }
    switch (io_.ReadNow()) {
      case ConnIO::Fill::kData:
        continue;
      case ConnIO::Fill::kTimeout:
        return Step::kNeedMore;
      default:
        return Step::kClose;
    }
  }
}

std::optional<Clock::time_point> Conn::ReadDeadline() const {
  if (!ex_) return std::nullopt;
  if (!ex_->checked) return ex_->head_deadline;
  return std::min(ex_->body_deadline, ex_->last_read + env_.timeouts.read_idle);
}

// ---- serving, on a worker ---------------------------------------------------------------

Conn::After Conn::ServeOne() {
  served_any_ = true;
  Exchange& ex = *ex_;
  Request& req = ex.req;
  req.remote_addr = remote_addr_;
  // Cancellable like every derived context, so the connection needs no node of its own. An
  // inline handler may not wait, wherever it runs (a worker takes one that arrives while it
  // waits for the next request): no hang-up to watch, and blocking calls refused.
  req.context = ex.runInline ? ctx::Context().WithoutBlocking() : ctx::Context().WithHangupFd(fd_);
  ConnBody body(ex.parser, io_, ex.ahead, ex.expect_continue, env_.timeouts, ex.body_deadline,
                !ex.runInline);
  if (ex.overLimit) body.FailTooLarge();
  req.SetBody(&body);
  // The body is never read, so the connection cannot go on after the answer.
  ConnResponse w(io_, body, req, ex.parser.keep_alive() && !ex.overLimit, env_);
  bool reuse = false;
  try {
    env_.handler(w, req);
    reuse = w.Finish();
  } catch (const AbortHandler&) {
  } catch (const std::exception& e) {
    env_.report(fmt::format("http: panic serving {}: {}", remote_addr_, e.what()));
  } catch (...) {
    env_.report(fmt::format("http: panic serving {}: unknown exception", remote_addr_));
  }
  req.context.Cancel();
  if (reuse && !ex.parser.is_done()) {
    // The parser reads on through the rest of the body.
    draining_ = true;
    drained_ = 0;
    return After::kKeepAlive;
  }
  After after = reuse ? After::kKeepAlive : ex.parser.is_done() ? After::kClose : After::kLinger;
  EndExchange();
  return after;
}

void Conn::Serve() {
  io_.SetMayWait(true);
  try {
    for (;;) {
      After after = ServeOne();
      if (after != After::kKeepAlive) {
        if (after == After::kClose && !io_.Pending()) return Close();
        after_ = after;
        return ToReactor(Phase::kWrite);
      }
      if (io_.Pending()) {
        after_ = After::kKeepAlive;
        return ToReactor(Phase::kWrite);
      }
      Step s = Advance();
      if (s == Step::kNeedMore && !env_.tracker->WorkersWanted()) {
        switch (io_.WaitIdle()) {
          case ConnIO::Fill::kData:
            s = Advance();
            break;
          case ConnIO::Fill::kTimeout:
            break;
          default:
            return Close();
        }
      }
      switch (s) {
        case Step::kReady:
          continue;
        case Step::kNeedMore:
          awaitInput_ = true;  // all that arrived is consumed
          return ToReactor(Phase::kRead);
        case Step::kSend:
          return ToReactor(Phase::kWrite);
        case Step::kClose:
          return Close();
      }
    }
  } catch (...) {
    // Out of memory, most likely: this connection ends, the server goes on.
    Close();
  }
}

void Conn::StartWrite(Clock::time_point now) {
  phase_ = Phase::kWrite;
  write_deadline_ = now + env_.timeouts.write_answer;
  write_progress_ = now;
}

void Conn::ToReactor(Phase phase) {
  io_.SetMayWait(false);
  phase_ = phase;
  if (phase == Phase::kWrite) StartWrite(Clock::now());
  asio::post(exec_, [self = shared_from_this()] { self->React(); });
}

// ---- waiting, in the reactor (on the I/O thread) -----------------------------------------

void Conn::React() {
  try {
    ReactStep();
  } catch (...) {
    Close();
  }
}

void Conn::ReactStep() {
  int servedInline = 0;
  for (;;) {
    auto now = Clock::now();
    switch (phase_) {
      case Phase::kRead: {
        Step s = awaitInput_ ? Step::kNeedMore : Advance();
        awaitInput_ = false;
        if (s == Step::kReady && ex_->runInline) {
          if (++servedInline > kInlineBurst) {
            asio::post(exec_, [self = shared_from_this()] { self->React(); });
            return;
          }
          MarkBusy();
          After after = ServeOne();
          if (after == After::kClose && !io_.Pending()) return Close();
          after_ = after;
          if (after != After::kKeepAlive || io_.Pending()) {
            StartWrite(now);
          } else if (!ex_ && io_.Buffered().empty()) {
            // The client has yet to read this answer, so its next request is rarely here:
            // reading now would mostly find nothing, and a client that answers at once would
            // be served back to back while the others wait their turn.
            awaitInput_ = true;
          }
          continue;
        }
        if (s == Step::kReady) {
          Detach();
          MarkBusy();
          env_.tracker->RunOnWorker(shared_from_this());
          return;
        }
        if (s == Step::kClose) return Close();
        if (s == Step::kSend) {
          StartWrite(now);
          continue;
        }
        if (!ex_) {
          io_.Shrink();
          if (!idle_) {
            if (!env_.tracker->Idle(this)) return Close();
            idle_ = true;
            busy_ = false;
            // The first request has the head timeout from the moment the connection was
            // accepted; a later one the keep-alive timeout from the end of the one before.
            idleDeadline_ =
                served_any_ ? now + env_.timeouts.keepAlive : accepted_ + env_.timeouts.read_header;
          }
          if (now >= idleDeadline_) return Close();
          return AwaitRequest(idleDeadline_);
        }
        MarkBusy();
        auto deadline = *ReadDeadline();
        if (now >= deadline) {
          // A body that stalls before its handler ran is answered; a head that stalls, or
          // a body that stalls while it is drained, just closes.
          if (!ex_->checked || draining_) return Close();
          if (Reject(408, "408 Request Timeout") == Step::kClose) return Close();
          StartWrite(now);
          continue;
        }
        return WaitFor(tcp::socket::wait_read, deadline);
      }
      case Phase::kWrite: {
        std::size_t before = io_.PendingBytes();
        auto done = io_.FlushNow();
        if (!done) return Close();
        if (!*done) {
          MarkBusy();
          if (io_.PendingBytes() < before) write_progress_ = now;
          auto give_up = std::min(write_deadline_, write_progress_ + env_.timeouts.write_idle);
          if (now >= give_up) return Close();
          return WaitFor(tcp::socket::wait_write, give_up);
        }
        if (after_ == After::kClose) return Close();
        if (after_ == After::kKeepAlive) {
          phase_ = Phase::kRead;
          continue;
        }
        // Ends our side, then reads what the peer still sends, so that unread input does
        // not turn our close into a reset that destroys the answer in flight.
        ::shutdown(fd_, SHUT_WR);
        // What is left of the input is dropped unread, so its buffer need not stay large.
        io_.Consume(io_.Buffered().size());
        io_.Shrink();
        phase_ = Phase::kLinger;
        linger_deadline_ = now + kLinger;
        continue;
      }
      case Phase::kLinger:
        if (!io_.DiscardNow() || now >= linger_deadline_) return Close();
        return WaitFor(tcp::socket::wait_read, linger_deadline_);
    }
  }
}

void Conn::MarkBusy() {
  if (busy_) return;
  busy_ = true;
  idle_ = false;
  env_.tracker->Busy(this);
}

void Conn::WaitFor(asio::socket_base::wait_type type, std::optional<Clock::time_point> deadline) {
  // Nothing to keep for a client that has sent nothing more yet.
  if (io_.Buffered().empty()) io_.Shrink();
  Attach();
  waitingOnClient_ = true;
  sock_.async_wait(type, [self = shared_from_this()](boost::system::error_code) {
    self->waitingOnClient_ = false;
    self->waitDeadline_.reset();
    self->React();
  });
  BoundWait(deadline);
  if (env_.held.now.load(std::memory_order_relaxed) -
          env_.shedding.load(std::memory_order_relaxed) >
      env_.maxHeld) {
    env_.tracker->ShedForMemory();
  }
}

std::int64_t Conn::Shed() {
  shed_ = true;
  std::int64_t held = io_.Counted();
  shedHeld_ = held;
  Interrupt();
  return held;
}

void Conn::EndExchange() {
  ex_.reset();
  io_.CountAlso(0);
}

// A readiness wait re-arms the socket's registration with the kernel each time; a receive
// the reactor makes itself does not, once a receive has found the socket drained. So the
// wait for the next request, the one every keep-alive request makes, is a receive.
void Conn::AwaitRequest(Clock::time_point deadline) {
  Attach();
  sock_.async_receive(asio::buffer(first_),
                      [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
                        self->waitDeadline_.reset();
                        // An end or error is left where it is: the next read finds it again.
                        if (!ec) self->io_.Append({self->first_.data(), n});
                        self->React();
                      });
  BoundWait(deadline);
}

void Conn::BoundWait(std::optional<Clock::time_point> deadline) {
  waitDeadline_ = deadline;
  // A timer already set for an earlier time stays: when it fires it moves on to the
  // deadline of the wait then pending. So a keep-alive connection does not reset its timer
  // (a cancellation and a wake-up) on every request.
  if (deadline && (!timerArmed_ || *deadline < timerAt_)) ArmTimer(*deadline);
}

void Conn::ArmTimer(Clock::time_point at) {
  timerArmed_ = true;
  timerAt_ = at;
  std::uint64_t gen = ++timerGen_;
  timer_.expires_at(at);
  timer_.async_wait([self = shared_from_this(), gen](boost::system::error_code ec) {
    if (ec || gen != self->timerGen_) return;  // set again, or cancelled
    self->timerArmed_ = false;
    if (!self->waitDeadline_ || !self->sock_.is_open()) return;
    if (Clock::now() < *self->waitDeadline_) return self->ArmTimer(*self->waitDeadline_);
    boost::system::error_code ignored;
    self->sock_.cancel(ignored);
  });
}

void Conn::StopTimer() {
  ++timerGen_;
  timerArmed_ = false;
  waitDeadline_.reset();
  timer_.cancel();
}

void Conn::Attach() {
  if (sock_.is_open()) return;
  boost::system::error_code ec;
  sock_.assign(protocol_, fd_, ec);
  if (ec) throw boost::system::system_error(ec);
}

void Conn::Detach() {
  StopTimer();
  if (sock_.is_open()) Release(sock_);
  io_.SetBlocking();
}

void Conn::Close() {
  if (fd_ < 0) return;
  env_.tracker->Gone(this);
  if (shed_) env_.shedding.fetch_sub(shedHeld_, std::memory_order_relaxed);
  if (sock_.is_open()) {
    // On the I/O thread: nothing else touches the timer or the socket object now.
    StopTimer();
    boost::system::error_code ec;
    sock_.close(ec);
  } else {
    ::close(fd_);
  }
  fd_ = -1;
}

}  // namespace http::detail
