/*
 * Drives the request-log layer with small handlers and compares the full text it logs. The logger
 * writes to an in-memory file, read back with the varying fields masked so that whole lines can be
 * matched exactly. The handler's answer goes on to a recorder in the client's place, which lets a
 * test check what was sent as well as what was logged. The cases cover finished, failed, canceled
 * and aborted requests.
 */
#include "internal/uzonps/layers/logging.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "lib/http/request_id.hpp"
#include "lib/http/testing/recorder.hpp"
#include "tests/unit/lib/slog/log_lines.hpp"

namespace {

using log_lines::IsLogTime;
using log_lines::WithoutTimes;

// A logger over an in-memory file; Lines() gives what was written, with the time field and
// the duration value (which vary from run to run) replaced by fixed text.
class CapturedLog {
 public:
  CapturedLog()
      : fd_(memfd_create("log", 0)),
        logger_(std::make_shared<slog::Logger>(fd_, slog::Level::Info)) {}
  // Members are destroyed after this body runs, so the descriptor closes while logger_ still
  // exists. A logger kept longer than this object must not be written to.
  ~CapturedLog() { close(fd_); }
  std::shared_ptr<slog::Logger> logger() const { return logger_; }
  std::string Lines() const {
    // Seeking to the end yields the size, and pread leaves the offset there, so lines logged after
    // a call to Lines() still land after the earlier ones.
    std::string out(static_cast<std::size_t>(lseek(fd_, 0, SEEK_END)), '\0');
    EXPECT_EQ(pread(fd_, out.data(), out.size(), 0), static_cast<ssize_t>(out.size()));
    std::string lines = WithoutTimes(out);
    // dur_ms varies from run to run.
    const std::size_t at = lines.find(" dur_ms=");
    // Masks the first duration only, which is enough while a test logs one http_request line per
    // file. The search starts at `at + 1` because `at` is itself a space, and it relies on another
    // field following: " dur_ms=3 bytes=0" becomes " dur_ms=D bytes=0".
    if (at != std::string::npos) {
      const std::size_t digits = lines.find(' ', at + 1);
      lines.replace(at, digits - at, " dur_ms=D");
    }
    return lines;
  }

 private:
  // Must stay declared before logger_: members are initialized in declaration order, and the
  // logger is built from this descriptor.
  int fd_;
  std::shared_ptr<slog::Logger> logger_;
};

http::Request MakeRequest(std::string method, std::string path, std::string remote_addr) {
  http::Request r;
  r.method = std::move(method);
  r.path = std::move(path);
  r.remote_addr = std::move(remote_addr);
  return r;
}

// Runs `h` behind the request-log layer and gives the log line it produced.
std::string Serve(http::Request r, http::Handler h,
                  http::testing::ResponseRecorder* rec = nullptr) {
  CapturedLog log;
  http::testing::ResponseRecorder own;
  uzonps::MiddlewareLogRequisicao(log.logger())(std::move(h))(rec ? *rec : own, r);
  return log.Lines();
}

TEST(MiddlewareLogRequisicao, StatusAndBytesAsWritten) {
  struct Case {
    const char* name;
    http::Handler handler;
    std::string want;
  };
  // A body written with no status counts as 200, and bytes adds up over the writes, 5 + 1 = 6 in
  // the second case. A handler that sends nothing is logged as 0, not as 200.
  const std::vector<Case> cases = {
      {"nothing written", [](http::ResponseWriter&, http::Request&) {},
       "status=0 dur_ms=D bytes=0"},
      {"body only",
       [](http::ResponseWriter& w, http::Request&) {
         ASSERT_TRUE(w.Write("hello").has_value());
         ASSERT_TRUE(w.Write("!").has_value());
       },
       "status=200 dur_ms=D bytes=6"},
      {"no content", [](http::ResponseWriter& w, http::Request&) { w.WriteHeader(204); },
       "status=204 dur_ms=D bytes=0"},
      {"the status the client got, not a later one",
       [](http::ResponseWriter& w, http::Request&) {
         w.WriteHeader(200);
         ASSERT_TRUE(w.Write("ab").has_value());
         w.WriteHeader(504);
       },
       "status=200 dur_ms=D bytes=2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        Serve(MakeRequest("GET", "/healthz", "127.0.0.1:4000"), c.handler),
        "level=INFO msg=http_request metodo=GET path=/healthz " + c.want + " ip_real=127.0.0.1\n")
        << c.name;
  }
}

TEST(MiddlewareLogRequisicao, ForwardsToTheWrappedWriter) {
  http::testing::ResponseRecorder rec;
  Serve(
      MakeRequest("POST", "/x", ""),
      [](http::ResponseWriter& w, http::Request&) {
        w.Header().Set("Content-Type", "text/plain");
        w.WriteHeader(201);
        w.WriteHeader(500);
        // The ignored 500 must not block the body that follows it.
        ASSERT_TRUE(w.Write("ok").has_value());
      },
      &rec);
  EXPECT_EQ(rec.Status(), 201);  // the client sees the first status
  EXPECT_EQ(rec.Sent().Get("Content-Type"), "text/plain");
  EXPECT_EQ(rec.Body(), "ok");
}

TEST(MiddlewareLogRequisicao, PathAddressAndRequestID) {
  http::Request r = MakeRequest("GET", "/a b", "[::1]:5555");
  // The query appears in both target and raw_query, yet the expected line holds only the path, so
  // a password in the query stays out of the log. The path and the request ID are quoted because
  // each contains a space.
  r.target = "/a%20b?senha=x";
  r.raw_query = "senha=x";
  r.context = r.context.WithValue(http::kRequestIDKey, "cliente 1");
  EXPECT_EQ(Serve(std::move(r), [](http::ResponseWriter&, http::Request&) {}),
            "level=INFO msg=http_request metodo=GET path=\"/a b\" status=0 dur_ms=D bytes=0 "
            "ip_real=::1 request_id=\"cliente 1\"\n");
  // An address with an IPv6 zone is logged as an empty ip_real, and without an ID in the context
  // the request_id field is left out entirely.
  EXPECT_EQ(Serve(MakeRequest("OPTIONS", "/", "fe80::1%eth0"),
                  [](http::ResponseWriter& w, http::Request&) { w.WriteHeader(204); }),
            "level=INFO msg=http_request metodo=OPTIONS path=/ status=204 dur_ms=D bytes=0 "
            "ip_real=\"\"\n");
}

TEST(MiddlewareLogRequisicao, NoLineWhenTheInnerLayersThrow) {
  CapturedLog log;
  http::testing::ResponseRecorder rec;
  http::Request r = MakeRequest("GET", "/", "10.0.0.5");
  auto h = uzonps::MiddlewareLogRequisicao(log.logger())(
      [](http::ResponseWriter&, http::Request&) { throw std::runtime_error("boom"); });
  // An ordinary exception passes through unchanged and leaves no line, unlike http::AbortHandler,
  // which is logged and then passed on.
  EXPECT_THROW(h(rec, r), std::runtime_error);
  EXPECT_EQ(log.Lines(), "");
}

// A client that stops taking the answer went away: the request is canceled, not aborted.
TEST(MiddlewareLogRequisicao, AnAnswerCutShortIsLoggedAsAborted) {
  struct HalfBrokenWriter : http::testing::ResponseRecorder {
    int left = 1;  // writes accepted before the client goes away
    std::expected<std::size_t, errors::Error> Write(std::string_view data) override {
      // The first write sees 1 and is accepted; the second sees 0 and fails, as does every later
      // one.
      if (left-- > 0) return ResponseRecorder::Write(data);
      return std::unexpected(errors::Error::Sentinel("connection reset"));
    }
  };
  const std::string head =
      "level=INFO msg=http_request metodo=GET path=/x.csv status=200 dur_ms=D ";
  // The handler returns normally here, so the failed write alone marks the request as canceled.
  // That gives two lines, and 499 replaces the 200 already sent, while bytes counts just the 4
  // that were accepted. The route is empty because no router ran.
  const std::string cancelada =
      "level=INFO msg=\"requisicao cancelada pelo cliente\" metodo=GET rota=\"\" path=/x.csv "
      "ip_real=10.0.0.5 etapa=\"envio da resposta\"\n"
      "level=INFO msg=http_request metodo=GET path=/x.csv status=499 dur_ms=D ";
  HalfBrokenWriter gone;
  EXPECT_EQ(Serve(
                MakeRequest("GET", "/x.csv", "10.0.0.5"),
                [](http::ResponseWriter& w, http::Request&) {
                  ASSERT_TRUE(w.Write("1234").has_value());
                  ASSERT_FALSE(w.Write("5678").has_value());
                },
                &gone),
            cancelada + "bytes=4 ip_real=10.0.0.5 cancelado=true\n");

  CapturedLog log;
  http::testing::ResponseRecorder rec;
  http::Request r = MakeRequest("GET", "/x.csv", "10.0.0.5");
  r.context = r.context.WithValue(http::kRequestIDKey, "id");
  // Here the handler itself gives up while the client still accepts data: the status stays 200, a
  // single line ends in abortado=true, and the exception still reaches the caller.
  auto cut =
      uzonps::MiddlewareLogRequisicao(log.logger())([](http::ResponseWriter& w, http::Request&) {
        ASSERT_TRUE(w.Write("12").has_value());
        throw http::AbortHandler{};
      });
  EXPECT_THROW(cut(rec, r), http::AbortHandler);
  EXPECT_EQ(log.Lines(), head + "bytes=2 ip_real=10.0.0.5 request_id=id abortado=true\n");
}

}  // namespace
