#pragma once
// One accepted HTTP/1.x connection, moving between the reactor and the workers.
//
// The reactor (the I/O threads, each running its own context, on which a connection stays
// from accept to close, so that its reactor steps never overlap) does the waiting on the
// client: for a request that has not begun (the head timeout for the first request, the
// keep-alive timeout after it), for the rest of a head, for the body of a POST, PUT or
// PATCH whose handler runs on a worker, up to kReadAhead bytes (sending 100 Continue itself
// when the client asks for it; a body declared longer than any handler reads is neither asked
// for nor awaited; other requests start with the body bytes that have arrived), for an
// answer the client is slow to take, for the rest of a body to drain, and for the peer to finish
// sending before a close. Handlers declared inline (Execution::kInline) run right there, on the
// I/O thread, and never wait; the others run on a worker, with blocking I/O bounded by the body and
// write timeouts, which goes on with the next request if one arrives within kIdleGrace and no other
// request wants a worker. So a slow or stalled client holds no worker while it waits, and costs
// only its own socket and buffers; and since those of all connections share one budget
// (ConnEnv::maxHeld), beyond it the one that has waited on its client longest is shed.
//
// Only a connection waiting in the reactor is registered with it: a registered socket
// wakes the I/O threads on every request that arrives, even while a worker serves it.
// No exception leaves the connection: a fault closes it.
#include <array>
#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lib/http/detail/conn_env.hpp"
#include "lib/http/detail/conn_io.hpp"
#include "lib/http/detail/request_parser.hpp"
#include "lib/http/request.hpp"

namespace http::detail {

class ConnList;

class Conn : public std::enable_shared_from_this<Conn> {
 public:
  // A served connection waits this long on its worker for the next request.
  static constexpr std::chrono::milliseconds kIdleGrace{30};
  // Body bytes read before the handler runs.
  static constexpr std::size_t kReadAhead = 64 * 1024 + 1;
  // How long a closing connection reads what the peer still sends.
  static constexpr std::chrono::milliseconds kLinger{500};
  // Inline requests served back to back before the I/O thread turns to other connections.
  static constexpr int kInlineBurst = 16;
  // What the reactor receives of a request that has not begun: the whole of most requests
  // that carry no body.
  static constexpr std::size_t kFirstBytes = 512;

  // `io_index`: which I/O thread's context `sock` is on.
  // `peer` is the address accept gave; the socket's own peer name is asked for only without
  // one.
  Conn(boost::asio::ip::tcp::socket sock, const boost::asio::ip::tcp::endpoint& peer, ConnEnv& env,
       std::size_t io_index);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Begins serving; the connection then reports to env.tracker until it closes.
  void Start();
  // On a worker thread (see ConnTracker::RunOnWorker): serves the request that is ready.
  void Serve();
  // Ends the connection's wait for a request; any thread, while the tracker holds it.
  void Interrupt();
  std::size_t IOIndex() const { return io_index_; }
  // Whether the connection waits in the reactor for its client in the middle of a request,
  // and has not been shed yet; any thread, while the tracker holds it.
  bool Sheddable() const { return waitingOnClient_ && !shed_; }
  // Ends that wait, to give back the buffers: the connection closes. Gives the bytes they
  // held; any thread, while the tracker holds it.
  std::int64_t Shed();

 private:
  enum class Phase { kRead, kWrite, kLinger };
  enum class After { kKeepAlive, kLinger, kClose };
  enum class Step { kNeedMore, kReady, kSend, kClose };
  struct Exchange;

  Step Advance();
  Step Reject(int status, std::string_view body);
  std::optional<Step> CheckHead();
  After ServeOne();
  std::optional<ConnIO::Clock::time_point> ReadDeadline() const;

  void React();
  void ReactStep();
  void WaitFor(boost::asio::socket_base::wait_type type,
               std::optional<ConnIO::Clock::time_point> deadline);
  void AwaitRequest(ConnIO::Clock::time_point deadline);
  void BoundWait(std::optional<ConnIO::Clock::time_point> deadline);
  void ArmTimer(ConnIO::Clock::time_point at);
  void StopTimer();
  void MarkBusy();
  void StartWrite(ConnIO::Clock::time_point now);
  void ToReactor(Phase phase);
  void Attach();
  void Detach();
  void Close();
  void EndExchange();

  ConnEnv& env_;
  std::size_t io_index_;
  // The I/O thread's context: one thread runs it, so its handlers run one at a time and
  // need no strand.
  boost::asio::any_io_executor exec_;
  boost::asio::ip::tcp::socket sock_;  // open only while waiting in the reactor
  boost::asio::steady_timer timer_;
  boost::asio::ip::tcp protocol_;
  int fd_;  // owned; -1 once closed
  ConnIO io_;
  std::string remote_addr_;
  std::array<char, kFirstBytes> first_;  // what AwaitRequest receives into
  ConnIO::Clock::time_point accepted_;
  bool served_any_ = false;

  std::unique_ptr<Exchange> ex_;  // the request being read, served or drained
  bool draining_ = false;
  // Nothing is left to parse and no more input is expected yet: wait in the reactor first.
  bool awaitInput_ = false;
  std::uint64_t drained_ = 0;
  Phase phase_ = Phase::kRead;
  After after_ = After::kKeepAlive;  // once the pending output is sent
  ConnIO::Clock::time_point write_deadline_{}, write_progress_{}, linger_deadline_{};
  ConnIO::Clock::time_point idleDeadline_{};  // while idle_
  // The readiness wait's deadline and the timer that enforces it; on the I/O thread.
  std::optional<ConnIO::Clock::time_point> waitDeadline_;
  ConnIO::Clock::time_point timerAt_{};
  bool timerArmed_ = false;
  std::uint64_t timerGen_ = 0;
  bool idle_ = false, busy_ = false;  // as last told to the tracker
  std::atomic<bool> waitingOnClient_{false};
  std::atomic<bool> shed_{false};
  std::int64_t shedHeld_ = 0;  // what Shed gave

  // Where the tracker keeps the connection; under the tracker's lock.
  friend class ConnList;
  struct Links {
    Conn* prev = nullptr;
    Conn* next = nullptr;
    const ConnList* list = nullptr;
    std::chrono::steady_clock::time_point since{};
  } links_;
};

}  // namespace http::detail
