/*
 * Drives http::Server over real loopback sockets and checks the answers as a client sees them.
 * TestServer runs a server on its own thread and collects its notices, while Client sends raw
 * bytes, so requests can be malformed, split or pipelined, and parses the answers with
 * Boost.Beast. A test starts the server, connects clients to its port, then sends and reads in
 * turn, often with short sleeps that let the server reach a certain state. Handlers run on the
 * server's threads and capture test variables by reference, so those variables are declared before
 * the TestServer, whose destructor shuts down and joins.
 */
#include "lib/http/server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/buffer.hpp>
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"  // GCC 12 with the sanitizers
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#pragma GCC diagnostic pop
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lib/http/body.hpp"

namespace {

namespace beasthttp = boost::beast::http;
using Response = beasthttp::response<beasthttp::string_body>;
using namespace std::chrono_literals;

// A Server on 127.0.0.1 with a free port, serving on its own thread.
class TestServer {
 public:
  // The address and log sink left empty here are filled in by WithTestSink.
  explicit TestServer(http::Handler h, std::chrono::milliseconds header_timeout = 5000ms)
      : TestServer(http::ServerOptions{.addr = {},
                                       .handler = std::move(h),
                                       .read_header_timeout = header_timeout,
                                       .error_log = {}}) {}
  // `opts` with its address and notice sink replaced.
  explicit TestServer(http::ServerOptions opts) : server_(WithTestSink(std::move(opts))) {
    // ListenAndServe returns only when serving ends, so it needs a thread of its own. The loop
    // after it holds the constructor back until the system has chosen a port, so a test can
    // connect at once.
    thread_ = std::thread([this] { result_ = server_.ListenAndServe(); });
    while (server_.Port() == 0 && !result_ready()) std::this_thread::sleep_for(1ms);
  }
  ~TestServer() { Stop(); }

  unsigned short Port() const { return server_.Port(); }
  void Drain() { server_.Drain(); }
  // The limit becomes the deadline of a context; when it passes with requests still running, the
  // error is the context's.
  std::expected<void, errors::Error> Shutdown(std::chrono::milliseconds limit) {
    return server_.Shutdown(ctx::Context().WithTimeout(limit));
  }
  // Shuts down (waiting for requests) and gives what ListenAndServe returned.
  errors::Error Stop() {
    // After the first join the thread is no longer joinable, so a test may call Stop itself and
    // the destructor's second call only gives the stored result again. The join has to come before
    // result_ is read, since the thread writes it as its last act.
    if (thread_.joinable()) {
      (void)Shutdown(10s);
      thread_.join();
    }
    return *result_;
  }
  std::vector<std::string> Notices() {
    // Returns a copy made under the lock, because the server's threads may add a notice at the
    // same time.
    std::lock_guard lock(mu_);
    return notices_;
  }

 private:
  bool result_ready() { return result_.has_value(); }
  // Runs while server_ is being initialized, so it may use only members declared before it.
  http::ServerOptions WithTestSink(http::ServerOptions opts) {
    opts.addr = "127.0.0.1:0";
    opts.error_log = [this](std::string_view m) {
      std::lock_guard lock(mu_);
      // Copies the text, as the view need not outlive the call.
      notices_.emplace_back(m);
    };
    return opts;
  }
  // The order of the members matters: mu_ and notices_ are built before server_ and destroyed
  // after it, so the sink can be called for as long as the server exists.
  std::mutex mu_;
  std::vector<std::string> notices_;
  http::Server server_;
  std::optional<errors::Error> result_;
  std::thread thread_;
};

// A raw TCP client that sends bytes as given and parses the answers.
class Client {
 public:
  explicit Client(unsigned short port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    // Five seconds without data make a read fail, so a server that never answers fails the test
    // instead of hanging it.
    timeval tv{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  }
  ~Client() { ::close(fd_); }
  // The client owns its descriptor; a copy would close it a second time.
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Loops because send may take only part of the data. An error ends it silently, since a server
  // may rightly close before it has taken a whole request, and the test judges by the answer.
  // MSG_NOSIGNAL keeps a closed peer from ending the process with SIGPIPE.
  void Send(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // One response; nullopt when the connection ended first. `head`: an answer to HEAD.
  std::optional<Response> Read(bool head = false) {
    // Each response gets a new parser, while buf_ lives on in the client: bytes beyond one answer
    // stay there for the next Read, as pipelined answers need.
    beasthttp::response_parser<beasthttp::string_body> p;
    // Lifts the parser's own limit on the body, so that long answers are not rejected on the
    // client's side.
    p.body_limit(boost::none);
    // An answer to HEAD may announce a length with no body behind it; without this the parser
    // would wait for bytes that never come.
    p.skip(head);
    for (;;) {
      if (!buf_.empty()) {
        boost::system::error_code ec;
        std::size_t used = p.put(boost::asio::buffer(buf_), ec);
        // Removes only what the parser took; the rest belongs to this response's body or to the
        // next response.
        buf_.erase(0, used);
        if (p.is_done()) return p.release();
        // need_more only says that the input ended early, so reading goes on.
        if (ec && ec != beasthttp::error::need_more) {
          ADD_FAILURE() << "unparsable response: " << ec.message();
          return std::nullopt;
        }
        // The parser can stop after the header with body bytes still in buf_. Those have to be
        // offered again before Fill, which could otherwise block although the whole answer is
        // already here.
        if (used > 0 && !buf_.empty()) continue;
      }
      // At the end of the stream, a response without a complete header counts as none. With a
      // header, put_eof decides: a body delimited by the close is now complete, while one shorter
      // than its Content-Length is an error and gives nullopt.
      if (Fill() == 0) {
        if (!p.is_header_done()) return std::nullopt;
        boost::system::error_code ec;
        p.put_eof(ec);
        if (ec || !p.is_done()) return std::nullopt;
        return p.release();
      }
    }
  }

  // Sends what the server takes until it stops taking any (false once it closed).
  bool SendWhileTaken(std::string_view data, std::chrono::milliseconds wait) {
    // The whole wait goes into the microseconds field, 200ms as 200000, so it has to stay below
    // one second.
    timeval tv{0, static_cast<suseconds_t>(std::chrono::microseconds(wait).count())};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      // EAGAIN means the send timed out: the server has stopped reading but the connection is
      // still open. Other errors mean it is gone.
      if (n < 0) return errno == EAGAIN;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Makes the client's receive buffer small, before the server sends anything.
  void ShrinkReceiveBuffer() {
    // A size set by hand also keeps Linux from growing the buffer on its own, so a client that
    // does not read soon holds the server's output back.
    int size = 65536;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }

  // What arrives until the server closes the connection.
  std::string ReadToClose() {
    while (Fill() > 0) {
    }
    // Includes bytes an earlier Read left over, so an empty result after an answer shows that
    // nothing followed it. The exchange leaves buf_ empty.
    return std::exchange(buf_, {});
  }

 private:
  // Reads more into buf_; 0 at the end of the stream (a timeout fails the test).
  std::size_t Fill() {
    char tmp[65536];
    ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
    if (n < 0) {
      // Also reached when the connection is reset, so tests that expect a close insist on an
      // orderly one.
      ADD_FAILURE() << "read failed or timed out";
      return 0;
    }
    buf_.append(tmp, static_cast<std::size_t>(n));
    return static_cast<std::size_t>(n);
  }

  int fd_;
  std::string buf_;
};

// ASSERT_TRUE needs a function that returns void, and being void lets handlers write "return
// WriteText(...)".
void WriteText(http::ResponseWriter& w, std::string_view text) { ASSERT_TRUE(w.Write(text)); }

TEST(Server, KeepAliveServesSeveralRequestsOnOneConnection) {
  TestServer s([](http::ResponseWriter& w, http::Request& r) {
    // Puts the decoded path beside the raw one, so the expected text shows both: "/a b" and
    // "/a%20b".
    WriteText(w, r.method + " " + r.path + " " + r.raw_path + " ?" + r.raw_query + " " + r.host);
    EXPECT_TRUE(r.remote_addr.starts_with("127.0.0.1:")) << r.remote_addr;
  });
  Client c(s.Port());
  c.Send("GET /a%20b?x=1 HTTP/1.1\r\nHost: example.com\r\n\r\n");
  auto first = c.Read();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->result_int(), 200);
  EXPECT_EQ(first->body(), "GET /a b /a%20b ?x=1 example.com");
  // The five parts have 3, 4, 6, 4 and 11 characters, 28 in all, and the four spaces between them
  // make 32.
  EXPECT_EQ((*first)["Content-Length"], "32");
  EXPECT_EQ((*first)["Content-Type"], "text/plain; charset=utf-8");
  EXPECT_TRUE((*first)["Date"].ends_with(" GMT"));
  // HTTP/1.1 connections persist by default, so nothing needs to be announced.
  EXPECT_FALSE(first->count("Connection"));

  // The later requests come after the connection went idle and was parked, each time.
  for (std::string path : {"/second", "/third"}) {
    std::this_thread::sleep_for(100ms);
    c.Send("POST " + path + " HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n");
    auto later = c.Read();
    ASSERT_TRUE(later);
    EXPECT_EQ(later->body(), "POST " + path + " " + path + " ? h");
  }
}

TEST(Server, AbsoluteFormTargetNamesTheHost) {
  TestServer s([](http::ResponseWriter& w, http::Request& r) {
    WriteText(w, r.host + " " + r.path + " ?" + r.raw_query);
  });
  Client c(s.Port());
  c.Send("GET http://other.example/x%2Fy?q=1 HTTP/1.1\r\nHost: h\r\n\r\n");
  auto r = c.Read();
  ASSERT_TRUE(r);
  // The host in the target replaces the one in the Host header, and %2F in the path is decoded to
  // a slash.
  EXPECT_EQ(r->body(), "other.example /x/y ?q=1");
}

TEST(Server, PipelinedRequestsAreAnsweredInOrder) {
  TestServer s([](http::ResponseWriter& w, http::Request& r) {
    auto body = http::ReadAll(r.Body());
    ASSERT_TRUE(body);
    WriteText(w, r.path + ":" + *body);
  });
  Client c(s.Port());
  // All four requests go out in one send, so the server has to find where each ends from its
  // framing alone: a length, chunks with an extension and a trailer, an empty chunked body, and no
  // body.
  c.Send(
      "POST /1 HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc"
      "POST /2 HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
      "3;ext=1\r\ndef\r\n2\r\ngh\r\n0\r\nTrailer: x\r\n\r\n"
      // A body that is only the last chunk is complete at once.
      "POST /3 HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"
      "GET /4 HTTP/1.1\r\nHost: h\r\n\r\n");
  for (std::string_view want : {"/1:abc", "/2:defgh", "/3:", "/4:"}) {
    auto r = c.Read();
    ASSERT_TRUE(r) << want;
    EXPECT_EQ(r->body(), want);
  }
}

TEST(Server, ConnectionLifetimeFollowsVersionAndConnectionHeader) {
  TestServer s([](http::ResponseWriter& w, http::Request&) { WriteText(w, "ok"); });
  struct Case {
    std::string_view request;
    bool keep;
    std::string_view connection;  // the answer's Connection header
  };
  // HTTP/1.0 closes unless keep-alive is asked for, and then the answer confirms it; HTTP/1.1
  // stays open unless told to close. The last case has the option in a list and in another letter
  // case.
  for (auto [request, keep, connection] : {
           Case{"GET / HTTP/1.0\r\n\r\n", false, "close"},
           Case{"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true, "keep-alive"},
           Case{"GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n", false, "close"},
           Case{"GET / HTTP/1.1\r\nHost: h\r\nConnection: foo, Close\r\n\r\n", false, "close"},
       }) {
    Client c(s.Port());
    c.Send(request);
    auto r = c.Read();
    ASSERT_TRUE(r) << request;
    EXPECT_EQ(r->body(), "ok");
    EXPECT_EQ((*r)["Connection"], connection) << request;
    if (keep) {
      // Only a second answer on the same connection proves that it was kept.
      c.Send(request);
      EXPECT_TRUE(c.Read()) << request;
    } else {
      EXPECT_EQ(c.ReadToClose(), "") << request;
    }
  }
}

TEST(Server, BodiesOfPostPutAndPatchArriveBeforeTheHandlerRuns) {
  std::atomic<int> calls = 0;
  TestServer s([&](http::ResponseWriter& w, http::Request& r) {
    ++calls;
    if (r.path == "/ignore") return WriteText(w, "ignored");
    auto body = http::ReadAll(r.Body());
    ASSERT_TRUE(body);
    WriteText(w, "got " + *body);
  });
  Client c(s.Port());
  // The server sends 100 Continue itself and runs the handler once the body is in.
  c.Send("PUT /read HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n");
  // A 1xx answer has no body, so the parser finishes with it and the final answer comes from the
  // next Read.
  auto interim = c.Read();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->result_int(), 100);
  c.Send("da");
  // Half of the body is in; the pause gives a handler called too early the time to show up in the
  // count.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(calls, 0);
  c.Send("ta");
  auto final = c.Read();
  ASSERT_TRUE(final);
  EXPECT_EQ(final->body(), "got data");

  // Other methods go to their handler at once: one that never reads sends no 100, and the
  // connection closes since the body is held back.
  c.Send("GET /ignore HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n");
  auto ignored = c.Read();
  ASSERT_TRUE(ignored);
  EXPECT_EQ(ignored->result_int(), 200);
  EXPECT_EQ((*ignored)["Connection"], "close");
  EXPECT_EQ(c.ReadToClose(), "");
}

TEST(Server, HeadRunsTheHandlerAndSendsNoBody) {
  TestServer s([](http::ResponseWriter& w, http::Request&) { WriteText(w, "<html>hello</html>"); });
  Client c(s.Port());
  c.Send("HEAD / HTTP/1.1\r\nHost: h\r\n\r\n");
  auto r = c.Read(/*head=*/true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->result_int(), 200);
  // The body the handler wrote has 6 + 5 + 7 = 18 bytes; it is counted and typed but not sent.
  EXPECT_EQ((*r)["Content-Length"], "18");
  EXPECT_EQ((*r)["Content-Type"], "text/html; charset=utf-8");
  // No stray body bytes: the next answer parses cleanly.
  c.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  auto next = c.Read();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body(), "<html>hello</html>");
}

TEST(Server, NoContentAndNotModifiedCarryNoBodyOrLength) {
  TestServer s([](http::ResponseWriter& w, http::Request& r) {
    w.Header().Set("Content-Type", "text/plain");
    // Sets a length that must not go out with these statuses, since no body follows it.
    w.Header().Set("Content-Length", "5");
    w.WriteHeader(r.path == "/204" ? 204 : 304);
    // Writing a body fails once the status rules one out, so the handler can notice.
    EXPECT_FALSE(w.Write("hello"));
  });
  Client c(s.Port());
  for (std::string_view path : {"/204", "/304"}) {
    c.Send(fmt::format("GET {} HTTP/1.1\r\nHost: h\r\n\r\n", path));
    auto r = c.Read();
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->body(), "") << path;
    EXPECT_FALSE(r->count("Content-Length")) << path;
    EXPECT_FALSE(r->count("Transfer-Encoding")) << path;
    // A 204 keeps the handler's type, a 304 loses it.
    EXPECT_EQ(r->count("Content-Type"), path == "/204" ? 1u : 0u) << path;
    EXPECT_TRUE(r->count("Date")) << path;
  }
}

TEST(Server, SniffsTheTypeOnlyWhenTheHandlerSetNone) {
  TestServer s([](http::ResponseWriter& w, http::Request& r) {
    if (r.path == "/set") w.Header().Set("Content-Type", "application/json");
    // The first bytes of an encoded body say nothing of the type beneath the encoding, so none is
    // guessed.
    if (r.path == "/encoded") w.Header().Set("Content-Encoding", "gzip");
    if (r.path != "/empty") WriteText(w, "<!DOCTYPE html><p>x</p>");
  });
  Client c(s.Port());
  struct Case {
    std::string_view path;
    // nullopt expects no Content-Type at all, which differs from an empty one.
    std::optional<std::string_view> type;
  };
  for (auto [path, type] : {Case{"/", "text/html; charset=utf-8"}, Case{"/set", "application/json"},
                            Case{"/encoded", std::nullopt}, Case{"/empty", std::nullopt}}) {
    c.Send(fmt::format("GET {} HTTP/1.1\r\nHost: h\r\n\r\n", path));
    auto r = c.Read();
    ASSERT_TRUE(r) << path;
    if (type) {
      EXPECT_EQ((*r)["Content-Type"], *type) << path;
    } else {
      EXPECT_FALSE(r->count("Content-Type")) << path;
    }
  }
}

TEST(Server, LongBodiesStreamChunkedOrCloseDelimited) {
  // Written in 40 pieces of 1000 bytes, too much for the server to collect and count first as it
  // does with short answers. Without a declared length it sends chunks to an HTTP/1.1 client.
  const std::string big(40000, 'x');
  TestServer s([&](http::ResponseWriter& w, http::Request& r) {
    if (r.path == "/declared") w.Header().Set("Content-Length", std::to_string(big.size()));
    for (std::size_t i = 0; i < big.size(); i += 1000) WriteText(w, big.substr(i, 1000));
  });
  Client c(s.Port());
  c.Send("GET /stream HTTP/1.1\r\nHost: h\r\n\r\n");
  auto chunked = c.Read();
  ASSERT_TRUE(chunked);
  EXPECT_TRUE(chunked->chunked());
  EXPECT_FALSE(chunked->count("Content-Length"));
  EXPECT_EQ(chunked->body(), big);

  c.Send("GET /declared HTTP/1.1\r\nHost: h\r\n\r\n");
  auto declared = c.Read();
  ASSERT_TRUE(declared);
  EXPECT_FALSE(declared->chunked());
  EXPECT_EQ((*declared)["Content-Length"], std::to_string(big.size()));
  EXPECT_EQ(declared->body(), big);

  Client old(s.Port());
  // HTTP/1.0 knows no chunks, so the end of the connection has to mark the end of the body. That
  // is why the answer says close although the client asked for keep-alive.
  old.Send("GET /stream HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  auto delimited = old.Read();
  ASSERT_TRUE(delimited);
  EXPECT_FALSE(delimited->chunked());
  EXPECT_FALSE(delimited->count("Content-Length"));
  EXPECT_EQ((*delimited)["Connection"], "close");
  EXPECT_EQ(delimited->body(), big);
}

TEST(Server, UnreadBodiesAreDrainedUpToALimit) {
  TestServer s([](http::ResponseWriter& w, http::Request&) { WriteText(w, "ok"); });
  Client c(s.Port());
  // The handler never reads these 1000 bytes. The server has to discard them itself, or the next
  // request on the connection would be parsed from the middle of the body.
  c.Send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'b'));
  auto small = c.Read();
  ASSERT_TRUE(small);
  EXPECT_FALSE(small->count("Connection"));
  c.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  ASSERT_TRUE(c.Read());

  Client big(s.Port());
  // The server does not take the whole million bytes, so sending could block; a second thread lets
  // the test read the answer meanwhile. The two do not clash, as Send uses only the descriptor and
  // Read alone touches buf_.
  std::thread sender([&] {
    big.Send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1000000\r\n\r\n" +
             std::string(1000000, 'b'));
  });
  auto r = big.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body(), "ok");
  EXPECT_EQ((*r)["Connection"], "close");
  sender.join();
}

TEST(Server, MalformedRequestsGetTheServersOwnAnswerAndClose) {
  bool called = false;
  TestServer s([&](http::ResponseWriter&, http::Request&) { called = true; });
  struct Case {
    std::string request;
    int status;
    std::string_view body;
  };
  for (const auto& [request, status, body] : {
           Case{"garbage\r\n\r\n", 400, "400 Bad Request"},
           Case{"GET / HTTP/1.1\r\nHost: h\r\nNo colon here\r\n\r\n", 400, "400 Bad Request"},
           Case{"GET /%zz HTTP/1.1\r\nHost: h\r\n\r\n", 400, "400 Bad Request"},
           Case{"GET / HTTP/1.1\r\n\r\n", 400, "400 Bad Request: missing required Host header"},
           Case{"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400,
                "400 Bad Request: too many Host headers"},
           Case{"GET / HTTP/1.1\r\nHost: h\r\nX: " + std::string(2 << 20, 'a') + "\r\n\r\n", 431,
                "431 Request Header Fields Too Large"},
           Case{"PUT / HTTP/1.1\r\nHost: h\r\nExpect: magic\r\nContent-Length: 1\r\n\r\nx", 417,
                "417 Expectation Failed"},
       }) {
    // A new connection for each case, since the server closes after its own error answers.
    Client c(s.Port());
    // The request with a 2 MiB field is refused before all of it is read, so it is sent from a
    // thread while the answer is awaited.
    std::thread sender([&] { c.Send(request); });
    auto r = c.Read();
    // Joined before the assertion, which returns from the test on failure and would destroy a
    // running thread.
    sender.join();
    ASSERT_TRUE(r) << status;
    EXPECT_EQ(r->result_int(), status);
    EXPECT_EQ(r->body(), body);
    EXPECT_EQ((*r)["Content-Type"], "text/plain; charset=utf-8");
    EXPECT_EQ((*r)["Connection"], "close");
    EXPECT_EQ(c.ReadToClose(), "");
  }
  // The server gave these answers itself, before any handler was chosen to run.
  EXPECT_FALSE(called);

  Client old(s.Port());
  old.Send("GET / HTTP/1.0\r\n\r\n");
  auto r = old.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->result_int(), 200);  // HTTP/1.0 needs no Host
}

TEST(Server, HostileRequestsAreAnsweredAndTheServerGoesOn) {
  // The handler runs on the server's threads, so the list of paths is guarded here and where the
  // test reads it.
  std::mutex mu;
  std::vector<std::string> served;
  TestServer s([&](http::ResponseWriter& w, http::Request& r) {
    {
      std::lock_guard lock(mu);
      served.push_back(r.path);
    }
    auto body = http::ReadAll(r.Body());
    WriteText(w, body ? "read " + std::to_string(body->size()) : body.error().Message());
  });
  // 65536 bytes are twice the 32 KiB limit on a head. A single field of 16384 fits within it,
  // while two of them make 32768 and pass it together with the request line.
  const std::string big(65536, 'a');
  const std::string field(16384, 'a');
  const std::string chunked = "POST /te HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: ";
  // A complete request placed right behind a body. A server that misjudged where the body ends
  // would serve it, and its path would then appear in the list.
  const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: h\r\n\r\n";
  const std::string_view bad_te = "400 Bad Request: invalid Transfer-Encoding";
  struct Case {
    std::string request;
    int status;
    std::string_view body;
    bool closes;
  };
  // With "gzip, chunked" the end of the body can still be found, so the answer is 501 for a coding
  // the server lacks. The other rejected codings do not give a valid framing and get 400. Trailers
  // and chunk extensions are bounded too, and going over gives 431 like a long head.
  for (const auto& [request, status, body, closes] : {
           // Long fields within the head limit of 32 KiB, and heads past it.
           Case{"GET /v HTTP/1.1\r\nHost: h\r\nX-A: " + field + "\r\n\r\n", 200, "read 0", false},
           Case{"GET /n HTTP/1.0\r\nConnection: keep-alive\r\n" + field + ": v\r\n\r\n", 200,
                "read 0", false},
           Case{"GET /v HTTP/1.1\r\nHost: h\r\nX-A: " + field + "\r\nX-B: " + field + "\r\n\r\n",
                431, "431 Request Header Fields Too Large", true},
           Case{"GET /c HTTP/1.1\r\nHost: h\r\nCookie: " + std::string(200000, 'c') + "\r\n\r\n",
                431, "431 Request Header Fields Too Large", true},
           Case{"\r\n\r\nGET /crlf HTTP/1.1\r\nHost: h\r\n\r\n", 200, "read 0", false},
           // A framing the server cannot read must not let the body pass for a request.
           Case{chunked + "gzip\r\n\r\n" + smuggled, 400, bad_te, true},
           Case{chunked + "xchunked\r\n\r\n" + smuggled, 400, bad_te, true},
           Case{chunked + "chunked, chunked\r\n\r\n0\r\n\r\n" + smuggled, 400, bad_te, true},
           Case{chunked + "chunked, gzip\r\n\r\n" + smuggled, 400, bad_te, true},
           Case{chunked + "identity\r\n\r\n" + smuggled, 400, bad_te, true},
           Case{chunked + "\"chunked\"\r\n\r\n" + smuggled, 400, bad_te, true},
           Case{chunked + "gzip, chunked\r\n\r\n0\r\n\r\n" + smuggled, 501,
                "501 Not Implemented: unsupported Transfer-Encoding", true},
           Case{chunked + "chunked\r\n\r\n1\r\nx\r\n0\r\nX-T: " + big + "\r\n\r\n", 431,
                "431 Request Header Fields Too Large", true},
           Case{chunked + "chunked\r\n\r\n1;" + big + "\r\nx\r\n0\r\n\r\n", 431,
                "431 Request Header Fields Too Large", true},
       }) {
    Client c(s.Port());
    std::thread sender([&] { c.Send(request); });
    auto r = c.Read();
    sender.join();
    // The label is cut to 80 characters, because some requests are hundreds of kilobytes long.
    ASSERT_TRUE(r) << request.substr(0, 80);
    EXPECT_EQ(r->result_int(), status) << request.substr(0, 80);
    EXPECT_EQ(r->body(), body) << request.substr(0, 80);
    if (closes) {
      // The close is what keeps the bytes still waiting from being read as a new request.
      EXPECT_EQ((*r)["Connection"], "close");
      EXPECT_EQ(c.ReadToClose(), "");
    } else {
      c.Send("GET /next HTTP/1.1\r\nHost: h\r\n\r\n");
      EXPECT_TRUE(c.Read()) << request.substr(0, 80);
    }
  }
  std::lock_guard lock(mu);
  EXPECT_EQ(std::count(served.begin(), served.end(), "/smuggled"), 0);
  // The cases with an overlong trailer or chunk extension use this path as well, so the handler
  // did not run for them either.
  EXPECT_EQ(std::count(served.begin(), served.end(), "/te"), 0);
}

TEST(Server, ABodyDeclaredOverTheLimitIsNeitherInvitedNorAwaited) {
  TestServer s(http::ServerOptions{
      .addr = {},
      .handler =
          [](http::ResponseWriter& w, http::Request& r) {
            auto body = http::ReadAll(r.Body());
            // The handler reports the error in an ordinary answer, so the status below is 200 even
            // when the body is refused.
            WriteText(w, body ? "read " + std::to_string(body->size()) : body.error().Message());
          },
      .maxBodyBytes = 1000,
  });
  // One byte over the limit of 1000, with just "{" sent. The declared length alone has to decide,
  // both for a client that waits for 100 Continue and for one that does not.
  for (std::string_view expect : {"", "Expect: 100-continue\r\n"}) {
    Client c(s.Port());
    c.Send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1001\r\n" + std::string(expect) +
           "\r\n{");
    // The client's receive times out long before the server's body timeout would.
    auto r = c.Read();
    ASSERT_TRUE(r) << expect;
    EXPECT_EQ(r->result_int(), 200) << expect;  // not 100
    EXPECT_EQ(r->body(), "http: request body too large") << expect;
    EXPECT_EQ((*r)["Connection"], "close") << expect;
  }
  // At the limit, the body is awaited and read as ever.
  Client c(s.Port());
  // Exactly 1000 bytes are still within the limit, so the client is invited to send them.
  c.Send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1000\r\nExpect: 100-continue\r\n\r\n");
  auto interim = c.Read();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->result_int(), 100);
  c.Send(std::string(1000, 'b'));
  auto r = c.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body(), "read 1000");
}

TEST(Server, AnAnswerDoesNotWaitForABodyBeyondTheDrainLimit) {
  TestServer s([](http::ResponseWriter& w, http::Request&) { WriteText(w, "ok"); });
  // A POST's handler runs once the read-ahead is in; a GET's at once.
  for (std::string_view sent : {"", "300k"}) {
    Client c(s.Port());
    c.Send(std::string(sent.empty() ? "GET" : "POST") +
           " / HTTP/1.1\r\nHost: h\r\nContent-Length: 100000000\r\n\r\n");
    // The server stops reading at some point, where a plain Send could block for good, so this
    // gives up after 200ms without progress.
    if (!sent.empty()) c.SendWhileTaken(std::string(300000, 'b'), 200ms);
    auto r = c.Read();
    ASSERT_TRUE(r) << sent;
    EXPECT_EQ(r->body(), "ok");
    // Too much of the body is outstanding to discard, so the connection cannot be used again.
    EXPECT_EQ((*r)["Connection"], "close");
  }
}

TEST(Server, StalledClientsAreCutOffByTheirTimeouts) {
  std::atomic<int> calls = 0;
  std::atomic<bool> big_failed = false;
  TestServer s(http::ServerOptions{
      .addr = {},
      .handler =
          [&](http::ResponseWriter& w, http::Request& r) {
            ++calls;
            if (r.path == "/big") {
              std::string chunk(65536, 'x');
              // Ends only when a write fails, which for a client that reads nothing means the
              // write timeout has passed.
              while (w.Write(chunk)) {
              }
              big_failed = true;
              return;
            }
            auto body = http::ReadAll(r.Body());
            WriteText(w, body ? "read" : body.error().Message());
          },
      .read_idle_timeout = 300ms,
      .write_idle_timeout = 300ms,
  });

  // A small body that never comes is answered before any handler runs.
  Client stalled(s.Port());
  // Three of the ten bytes declared, then silence.
  stalled.Send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\nabc");
  auto r = stalled.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->result_int(), 408);
  EXPECT_EQ(r->body(), "408 Request Timeout");
  EXPECT_EQ(calls, 0);

  // So is one larger than the read-ahead.
  Client large(s.Port());
  large.Send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1000000\r\n\r\nabc");
  r = large.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->result_int(), 408);
  EXPECT_EQ(calls, 0);

  // Past the read-ahead, the handler's read waits on the worker, and fails in time.
  Client beyond(s.Port());
  // 70000 bytes are enough for the handler to start, but ReadAll wants the rest of the million and
  // gets the timeout as an error, which becomes the body of the answer.
  beyond.Send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1000000\r\n\r\n" +
              std::string(70000, 'a'));
  r = beyond.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body(), "read: timeout");

  // A client that takes none of a long answer is dropped.
  Client deaf(s.Port());
  deaf.Send("GET /big HTTP/1.1\r\nHost: h\r\n\r\n");
  // Waits at most 300 * 10ms, 3 seconds, for a timeout of 300ms, and stops as soon as the write
  // has failed.
  for (int i = 0; i < 300 && !big_failed; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(big_failed);

  // None of the stalled clients may have taken the server down or used up its workers.
  Client after(s.Port());
  after.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  ASSERT_TRUE(after.Read());
}

TEST(Server, FinishedAnswersAClientIsSlowToTakeDoNotHoldAWorker) {
  // running counts the handlers under way and served those finished. Both are atomic, since
  // several workers change them at once.
  std::atomic<int> running = 0, served = 0;
  TestServer s([&](http::ResponseWriter& w, http::Request&) {
    ++running;
    WriteText(w, std::string(60000, 'x'));
    ++served;
    --running;
  });
  // Each client asks for far more than its socket holds and reads nothing yet.
  std::vector<std::unique_ptr<Client>> clients;
  std::string requests;
  // 200 requests of 27 bytes are 5400 bytes, small enough to send at once, while their answers
  // come to 12000000 bytes for each client.
  for (int i = 0; i < 200; ++i) requests += "GET / HTTP/1.1\r\nHost: h\r\n\r\n";
  for (int i = 0; i < 8; ++i) {
    clients.push_back(std::make_unique<Client>(s.Port()));
    clients.back()->ShrinkReceiveBuffer();
    clients.back()->Send(requests);
  }
  // Once the server stops taking requests (every client's buffers are full), all of them
  // wait in the reactor, none on a worker.
  for (int before = -1; before != served;) {
    before = served;
    std::this_thread::sleep_for(300ms);
  }
  // Answers are still waiting to be sent to all eight clients, but no handler is held up by them.
  EXPECT_EQ(running, 0);
  // Once the clients read, each must get all 200 answers whole, so nothing held back was lost.
  for (auto& c : clients) {
    for (int i = 0; i < 200; ++i) {
      auto r = c->Read();
      ASSERT_TRUE(r) << i;
      EXPECT_EQ(r->body().size(), 60000u);
    }
  }
}

TEST(Server, FirstStatusWinsAndALaterOneIsReportedOnce) {
  TestServer s([](http::ResponseWriter& w, http::Request&) {
    w.WriteHeader(201);
    // The header was fixed by the first WriteHeader, so a field set after it does not go out.
    w.Header().Set("X-Late", "ignored");
    w.WriteHeader(500);
    w.WriteHeader(502);
    WriteText(w, "made");
  });
  Client c(s.Port());
  c.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  auto r = c.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->result_int(), 201);
  EXPECT_FALSE(r->count("X-Late"));
  EXPECT_EQ(r->body(), "made");
  // Two calls came too late, yet one notice is expected.
  EXPECT_EQ(s.Notices(), std::vector<std::string>{"http: superfluous response.WriteHeader call"});
}

TEST(Server, HandlerThatWritesNothingGetsAnEmpty200) {
  TestServer s([](http::ResponseWriter&, http::Request&) {});
  Client c(s.Port());
  c.Send("GET /healthz HTTP/1.1\r\nHost: h\r\n\r\n");
  auto r = c.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->result_int(), 200);
  EXPECT_EQ((*r)["Content-Length"], "0");
  EXPECT_FALSE(r->count("Content-Type"));
}

TEST(Server, HandlerExceptionsCloseTheConnection) {
  TestServer s([](http::ResponseWriter& w, http::Request& r) {
    // Short enough to be still unsent when the exception comes, so the client sees a close with no
    // answer rather than a truncated one.
    WriteText(w, "partial");
    if (r.path == "/abort") throw http::AbortHandler{};
    throw std::runtime_error("boom");
  });
  for (std::string_view path : {"/abort", "/fault"}) {
    Client c(s.Port());
    c.Send(fmt::format("GET {} HTTP/1.1\r\nHost: h\r\n\r\n", path));
    EXPECT_EQ(c.ReadToClose(), "") << path;
  }
  auto notices = s.Notices();
  // AbortHandler is a deliberate way to give up and is not reported; the other exception is, with
  // the client's address and its message.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].starts_with("http: panic serving 127.0.0.1:")) << notices[0];
  EXPECT_TRUE(notices[0].ends_with(": boom")) << notices[0];
}

TEST(Server, BeyondTheBufferBudgetTheLongestWaitingClientsAreShed) {
  // 40 buffers of 16 KiB make 640 KiB against a budget of 256 KiB, so only about 16 heads can be
  // held at a time.
  TestServer s(http::ServerOptions{
      .addr = {},
      .handler = [](http::ResponseWriter& w, http::Request&) { WriteText(w, "ok"); },
      .read_header_timeout = 60s,
      .maxBufferedBytes = 256 * 1024,
  });
  // Each unfinished head holds a 16 KiB input buffer: 40 of them are more than the budget.
  const std::string part = "GET / HTTP/1.1\r\nHost: h\r\nX-A: " + std::string(10000, 'a');
  std::vector<std::unique_ptr<Client>> heads;
  for (int i = 0; i < 40; ++i) {
    heads.push_back(std::make_unique<Client>(s.Port()));
    heads.back()->Send(part);
    // Spaces the clients out, so that their order of waiting is certain and the first is the
    // oldest.
    std::this_thread::sleep_for(5ms);
  }
  // The oldest went (long before their head timeout); the newest is still served.
  EXPECT_EQ(heads.front()->ReadToClose(), "");
  heads.back()->Send("\r\n\r\n");
  auto r = heads.back()->Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body(), "ok");
  Client fresh(s.Port());
  fresh.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_TRUE(fresh.Read());
}

TEST(Server, HeaderAndKeepAliveTimeoutsCloseWaitingConnections) {
  TestServer s(http::ServerOptions{
      .addr = {},
      .handler = [](http::ResponseWriter& w, http::Request&) { WriteText(w, "ok"); },
      .read_header_timeout = 300ms,
      .keepAliveTimeout = 800ms,
  });
  Client slow(s.Port());
  // An unfinished head is given up after 300ms, with a close and no answer.
  slow.Send("GET / HTTP/1.1\r\nHost:");
  EXPECT_EQ(slow.ReadToClose(), "");
  Client silent(s.Port());
  EXPECT_EQ(silent.ReadToClose(), "");

  // Between requests the keep-alive timeout counts, from the end of the last answer.
  Client idle(s.Port());
  idle.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  ASSERT_TRUE(idle.Read());
  // Longer than the head timeout of 300ms but shorter than the keep-alive one of 800ms, so the
  // next request works only if the second applies between requests.
  std::this_thread::sleep_for(500ms);
  idle.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  ASSERT_TRUE(idle.Read());
  auto waited = std::chrono::steady_clock::now();
  EXPECT_EQ(idle.ReadToClose(), "");
  // Had the time run from the first answer, only some 300ms would be left. The bound is 700 and
  // not 800, because the client starts its clock a little after the server has finished.
  EXPECT_GE(std::chrono::steady_clock::now() - waited, 700ms);
}

TEST(Server, BeyondTheConnectionCapTheOldestIdleConnectionCloses) {
  // The three idle clients fill the cap, so the fourth can be served only if one of them goes.
  TestServer s(http::ServerOptions{
      .addr = {},
      .handler = [](http::ResponseWriter& w, http::Request&) { WriteText(w, "ok"); },
      .maxConnections = 3,
  });
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 3; ++i) {
    idle.push_back(std::make_unique<Client>(s.Port()));
    idle.back()->Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_TRUE(idle.back()->Read());
    std::this_thread::sleep_for(20ms);  // an order of age
  }
  Client fresh(s.Port());
  fresh.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  ASSERT_TRUE(fresh.Read());
  EXPECT_EQ(idle[0]->ReadToClose(), "");
  // Just one connection is given up for the new one; the younger two still answer.
  for (int i = 1; i < 3; ++i) {
    idle[i]->Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_TRUE(idle[i]->Read()) << i;
  }
}

TEST(Server, InlineHandlersRunOnTheIOThreadAndNeverWait) {
  // Counts the inline calls that may not block. The /worker path returns before the count, so /big
  // and /body make the 2 expected at the end.
  std::atomic<int> blockingRefused = 0;
  TestServer s(http::ServerOptions{
      .addr = {},
      .handler =
          [&](http::ResponseWriter& w, http::Request& r) {
            if (r.path == "/worker") return WriteText(w, r.context.MayBlock() ? "may" : "not");
            if (!r.context.MayBlock()) ++blockingRefused;
            if (r.path == "/body") {
              auto body = http::ReadAll(r.Body());
              return WriteText(w, body ? *body : body.error().Message());
            }
            // Write has to accept all 4 MiB without waiting for the client, as waiting would stop
            // the I/O thread for its other connections.
            WriteText(w, std::string(4 << 20, 'x'));  // far more than the socket takes
          },
      .execution =
          [](const http::Request& r) {
            return r.path == "/worker" ? http::Execution::kWorker : http::Execution::kInline;
          },
  });
  // A client that takes nothing of a long answer does not hold the I/O thread.
  Client deaf(s.Port());
  deaf.ShrinkReceiveBuffer();
  deaf.Send("GET /big HTTP/1.1\r\nHost: h\r\n\r\n");
  // Gives the server time to run /big, so that the next client connects while that answer is
  // stuck.
  std::this_thread::sleep_for(100ms);
  Client c(s.Port());
  c.Send("GET /worker HTTP/1.1\r\nHost: h\r\n\r\n");
  auto r = c.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body(), "may");
  // A body that has not arrived is not waited for.
  c.Send("POST /body HTTP/1.1\r\nHost: h\r\nContent-Length: 6\r\n\r\nabc");
  r = c.Read();
  ASSERT_TRUE(r);
  // Three of the six bytes are in. Waiting for the rest is not allowed on this thread, so the read
  // fails at once with an error of its own.
  EXPECT_EQ(r->body(), "http: request body not received before a non-blocking handler");
  // The answer held back is kept in full and goes out when the client begins to read.
  auto big = deaf.Read();
  ASSERT_TRUE(big);
  EXPECT_EQ(big->body().size(), std::size_t{4} << 20);
  EXPECT_EQ(blockingRefused, 2);
}

// A connection waiting on its I/O thread for the next request receives its first bytes
// into a small buffer of its own: a request longer than that, one split across sends, and
// several in one send must all arrive whole and in order.
TEST(Server, AnInlineConnectionTakesEachNextRequestWhateverItsSizeAndPace) {
  TestServer s(http::ServerOptions{
      .addr = {},
      .handler =
          [](http::ResponseWriter& w, http::Request& r) {
            WriteText(w, r.path + " " + std::string(r.headers.Get("X-Long")));
          },
      .execution = [](const http::Request&) { return http::Execution::kInline; },
  });
  Client c(s.Port());
  // A failed assertion leaves only this lambda, so the test goes on with the next request.
  auto expect = [&](std::string_view want) {
    auto r = c.Read();
    ASSERT_TRUE(r) << want;
    EXPECT_EQ(r->body(), want);
  };
  const std::string lng(3000, 'x');
  for (int round = 0; round < 2; ++round) {  // the second round starts on a reused connection
    c.Send("GET /long HTTP/1.1\r\nHost: h\r\nX-Long: " + lng + "\r\n\r\n");
    expect("/long " + lng);
    c.Send("GET /spl");
    // Keeps the two halves from arriving as one, so the request line is cut within its path.
    std::this_thread::sleep_for(50ms);
    c.Send("it HTTP/1.1\r\nHost: h\r\n\r\n");
    // The request has no X-Long, so only the separating space follows the path.
    expect("/split ");
    std::string several;
    for (int i = 0; i < 20; ++i) several += fmt::format("GET /{} HTTP/1.1\r\nHost: h\r\n\r\n", i);
    c.Send(several);
    for (int i = 0; i < 20; ++i) expect(fmt::format("/{} ", i));
    // Lets the connection go back to waiting, so the next round begins with its small buffer
    // again.
    std::this_thread::sleep_for(50ms);
  }
  // A client that leaves while the connection waits gets a clean close.
  c.Send("GET /last HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  expect("/last ");
  EXPECT_EQ(c.ReadToClose(), "");
}

// A handler that blocks until released, for shutdown tests.
struct Gate {
  // entered tells the test that the handler is running, and release lets the handler finish. Both
  // start at 0, so each acquire waits for the other side.
  std::binary_semaphore entered{0}, release{0};
  http::Handler Handler() {
    // The handler keeps a pointer to the gate, which therefore has to outlive the server.
    return [this](http::ResponseWriter& w, http::Request& r) {
      if (r.path == "/block") {
        entered.release();
        release.acquire();
      }
      WriteText(w, "done");
    };
  }
};

TEST(Server, ShutdownClosesIdleConnectionsAndWaitsForActiveRequests) {
  Gate gate;
  TestServer s(gate.Handler());
  Client idle(s.Port());
  idle.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  ASSERT_TRUE(idle.Read());
  Client busy(s.Port());
  busy.Send("GET /block HTTP/1.1\r\nHost: h\r\n\r\n");
  // Without this, the shutdown could begin before the request had reached its handler, and the
  // test would not show that active requests are waited for.
  gate.entered.acquire();

  // Shutdown blocks until the busy request is done, so it runs on another thread while the test
  // looks at the connections.
  auto done = std::async(std::launch::async, [&] { return s.Shutdown(10s); });
  EXPECT_EQ(idle.ReadToClose(), "");
  // The idle connection is gone but Shutdown has not returned, as one handler is still blocked.
  EXPECT_EQ(done.wait_for(100ms), std::future_status::timeout);
  gate.release.release();
  auto r = busy.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body(), "done");
  // The request came in before the shutdown, but its answer is written after and so announces the
  // close.
  EXPECT_EQ((*r)["Connection"], "close");
  EXPECT_EQ(busy.ReadToClose(), "");
  EXPECT_TRUE(done.get().has_value());
  EXPECT_TRUE(s.Stop().Is(http::kErrServerClosed));
}

// A proxy may send on a kept-alive connection just as shutdown begins: the request is
// answered, and the answer closes the connection, instead of a reset the proxy cannot retry.
TEST(Server, ARequestOnAnIdleConnectionDuringShutdownIsAnsweredAndCloses) {
  TestServer s([](http::ResponseWriter& w, http::Request&) { WriteText(w, "ok"); });
  Client kept(s.Port());
  kept.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  ASSERT_TRUE(kept.Read());
  auto done = std::async(std::launch::async, [&] { return s.Shutdown(10s); });
  // Lets the shutdown begin, so that the request surely arrives while it is under way.
  std::this_thread::sleep_for(100ms);
  kept.Send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\nhi");
  auto r = kept.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body(), "ok");
  EXPECT_EQ((*r)["Connection"], "close");
  EXPECT_EQ(kept.ReadToClose(), "");
  EXPECT_TRUE(done.get().has_value());
}

// A shutdown shorter than the idle connections' grace leaves them in the reactor; they go
// with the server, after the record they report to is gone no more.
TEST(Server, AServerDestroyedWithIdleConnectionsAfterAShortShutdownEndsCleanly) {
  for (int i = 0; i < 3; ++i) {
    // The optional lets the server be destroyed at a chosen point while both clients are still
    // connected.
    std::optional<TestServer> s;
    s.emplace([](http::ResponseWriter& w, http::Request&) { WriteText(w, "ok"); });
    Client answered(s->Port());
    answered.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_TRUE(answered.Read());
    Client silent(s->Port());
    // Idle connections, answered or silent, do not make a shutdown fail, even one of only 50ms.
    EXPECT_TRUE(s->Shutdown(50ms).has_value());
    // The destructor calls Stop, which shuts down a second time and joins the serving thread
    // before the server goes.
    s.reset();
    EXPECT_EQ(answered.ReadToClose(), "");
  }
}

// While draining, every answer closes its connection, and new connections are still served.
TEST(Server, ADrainClosesEachConnectionAfterItsAnswerAndKeepsAccepting) {
  TestServer s([](http::ResponseWriter& w, http::Request&) { WriteText(w, "ok"); });
  Client kept(s.Port());
  kept.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  auto before = kept.Read();
  ASSERT_TRUE(before);
  EXPECT_EQ((*before)["Connection"], "");
  // Leaves the idle connection open; it is still answered once, and that answer carries the close.
  s.Drain();
  kept.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  auto r = kept.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["Connection"], "close");
  EXPECT_EQ(kept.ReadToClose(), "");
  Client fresh(s.Port());
  fresh.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  auto f = fresh.Read();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->body(), "ok");
  // New connections are accepted during the drain but last for a single answer.
  EXPECT_EQ((*f)["Connection"], "close");
}

// The listener systemd hands over: served as it is, and refused when it is no listening
// TCP socket.
TEST(Server, ServesAnAdoptedListeningSocket) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(fd, 16), 0);
  // No port was set before bind, so the system chose one; reading the address back gives the
  // number to compare and connect to.
  socklen_t len = sizeof sa;
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len), 0);
  http::ServerOptions adopted;
  // This address could not be listened on, so the test passes only if the descriptor is used
  // instead.
  adopted.addr = "nonsense";
  adopted.handler = [](http::ResponseWriter& w, http::Request&) { WriteText(w, "adopted"); };
  adopted.listenFd = fd;
  http::Server server(std::move(adopted));
  // Listening apart from serving makes the port known before the thread starts, so there is no
  // need to wait for it.
  ASSERT_TRUE(server.Listen());
  EXPECT_EQ(server.Port(), ntohs(sa.sin_port));
  std::thread serving([&] { EXPECT_TRUE(server.Serve().Is(http::kErrServerClosed)); });
  Client c(ntohs(sa.sin_port));
  c.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  auto r = c.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body(), "adopted");
  // Makes Serve return, without which the join would wait forever. The test does not close fd, as
  // the server has taken it over.
  EXPECT_TRUE(server.Shutdown(ctx::Context().WithTimeout(10s)));
  serving.join();

  // A pipe end is a valid descriptor but no socket, so it is Listen that has to refuse it.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[1]);
  http::ServerOptions pipeEnd;
  pipeEnd.listenFd = fds[0];
  http::Server notASocket(std::move(pipeEnd));
  auto err = notASocket.Listen();
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().Message(),
            fmt::format("listen fd {}: socket operation on non-socket", fds[0]));
  EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);  // closed, as the server owned it
}

TEST(Server, ShutdownGivesTheDeadlineErrorWhileRequestsRun) {
  Gate gate;
  TestServer s(gate.Handler());
  Client busy(s.Port());
  busy.Send("GET /block HTTP/1.1\r\nHost: h\r\n\r\n");
  gate.entered.acquire();
  // The handler cannot finish within this limit, so Shutdown gives up waiting and returns the
  // context's error.
  auto err = s.Shutdown(100ms);
  ASSERT_FALSE(err.has_value());
  EXPECT_TRUE(err.error().Is(ctx::ErrDeadlineExceeded));
  // Has to come before the end of the test, since the server's destructor waits for running
  // requests. The read after it shows that the expired shutdown did not cut the request off.
  gate.release.release();
  EXPECT_TRUE(busy.Read());
}

// Sets nothing but the address, which is enough for servers that never get to serve a request.
http::ServerOptions At(std::string addr) {
  http::ServerOptions o;
  o.addr = std::move(addr);
  return o;
}

TEST(Server, ListenErrors) {
  http::Server bad(At("8080"));
  EXPECT_EQ(bad.ListenAndServe().Message(),
            "listen tcp 8080: address 8080: missing port in address");

  // Holds its port for the rest of the test, so a second server on the same address has to fail.
  TestServer taken([](http::ResponseWriter&, http::Request&) {});
  std::string addr = fmt::format("127.0.0.1:{}", taken.Port());
  http::Server second(At(addr));
  EXPECT_EQ(second.ListenAndServe().Message(),
            fmt::format("listen tcp {}: bind: address already in use", addr));

  http::Server closed(At("127.0.0.1:0"));
  // Shutting down before listening is allowed and is remembered, so the later ListenAndServe
  // returns at once instead of serving.
  ASSERT_TRUE(closed.Shutdown(ctx::Context()));
  EXPECT_TRUE(closed.ListenAndServe().Is(http::kErrServerClosed));
}

}  // namespace
