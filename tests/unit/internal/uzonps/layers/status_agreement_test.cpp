// The request log, the request metrics and the deadline layer learn a response's status from
// one recorder: whatever the handler does, the line logged and the series counted name the
// status the client received.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "internal/uzonps/handlerkit/answers.hpp"
#include "internal/uzonps/layers/logging.hpp"
#include "lib/http/testing/recorder.hpp"
#include "lib/http/timeout.hpp"
#include "lib/metrics/exposition.hpp"
#include "lib/metrics/http_requests.hpp"
#include "lib/pg/error.hpp"

namespace {

using namespace std::chrono_literals;

// pread takes its own offset and leaves the file's at the end, so the log can be read again for a
// failure message without disturbing later writes.
std::string Read(int fd) {
  std::string out(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
  EXPECT_EQ(pread(fd, out.data(), out.size(), 0), static_cast<ssize_t>(out.size()));
  return out;
}

TEST(StatusAgreement, LogMetricsAndClientSeeOneStatus) {
  struct Case {
    const char* name;
    http::Handler handler;
    int want;
  };
  const std::vector<Case> cases = {
      {"second status ignored",
       [](http::ResponseWriter& w, http::Request&) {
         w.WriteHeader(201);
         w.WriteHeader(500);
       },
       201},
      {"status after the body",
       [](http::ResponseWriter& w, http::Request&) {
         // The first body write fixes the status at 200, so the 404 comes too late for the client,
         // the log and the counter alike.
         ASSERT_TRUE(w.Write("ab"));
         w.WriteHeader(404);
       },
       200},
      {"deadline passed with nothing sent",
       [](http::ResponseWriter&, http::Request& r) {
         while (!r.context.Err()) std::this_thread::sleep_for(1ms);
       },
       504},
      {"deadline passed after a status",
       [](http::ResponseWriter& w, http::Request& r) {
         // Once this status is out, the deadline can no longer answer 504; the case before, with
         // nothing sent, does get the 504.
         w.WriteHeader(400);
         while (!r.context.Err()) std::this_thread::sleep_for(1ms);
       },
       400},
  };
  for (const auto& c : cases) {
    // Metrics and log are created afresh for each case, so the expected counter is exactly 1 and
    // no line from an earlier case can match.
    auto expo = std::make_shared<metrics::Exposition>();
    auto reqs = std::make_shared<metrics::HttpRequests>(expo->Registry());
    expo->Add(reqs);
    reqs->Prepare(http::Router());
    const int fd = memfd_create("log", 0);
    auto logger = std::make_shared<slog::Logger>(fd, slog::Level::Info);
    // The chain's order: metrics outside the request log, the deadline inside it.
    http::Handler h =
        reqs->Layer()(uzonps::MiddlewareLogRequisicao(logger)(http::Timeout(20ms)(c.handler)));

    http::testing::ResponseRecorder client;
    http::Request r;
    r.method = "GET";
    r.path = "/x";
    // The chain is called directly with no router around it, which is why the series below carries
    // rota="nenhuma".
    h(client, r);

    const std::string status = std::to_string(c.want);
    EXPECT_EQ(client.Status(), c.want) << c.name;
    // The spaces on both sides make the match cover the whole field value.
    EXPECT_NE(Read(fd).find(" status=" + status + " "), std::string::npos)
        << c.name << ": " << Read(fd);
    // The class is the first digit of the status followed by "xx": 504 is looked up as "5xx".
    const std::string series = "nps_http_requisicoes_total{classe=\"" + status.substr(0, 1) +
                               "xx\",metodo=\"GET\",rota=\"nenhuma\"} 1";
    EXPECT_NE(expo->Text().find(series), std::string::npos) << c.name << "\n" << expo->Text();
    close(fd);
  }
}

// A store error that is the client hanging up, wherever a handler meets it: no ERROR, no 5xx,
// one INFO line with the route and the client, and the request counted as canceled.
TEST(StatusAgreement, AClientThatWentAwayIsCanceledNotAFailure) {
  // Both passes share the same expectations: a 200 already sent must not change how the request is
  // logged or counted.
  for (const bool headSent : {false, true}) {
    auto expo = std::make_shared<metrics::Exposition>();
    auto reqs = std::make_shared<metrics::HttpRequests>(expo->Registry());
    expo->Add(reqs);
    http::Router router;
    router.Use(reqs->Layer());
    const int fd = memfd_create("log", 0);
    auto logger = std::make_shared<slog::Logger>(fd, slog::Level::Info);
    const auto before = slog::Default();
    // LogError takes no logger argument, so the process-wide default is pointed at this file too;
    // otherwise an ERROR line written through it would escape the check below.
    slog::SetDefault(logger);
    router.Use(uzonps::MiddlewareLogRequisicao(logger));
    router.Use(http::Timeout(5s));
    router.Get("/painel/x/{id}", [headSent](http::ResponseWriter& w, http::Request&) {
      if (headSent) w.WriteHeader(200);
      // The cancellation has to be recognized beneath the pg::Error and its added "pg: query"
      // text. LogError then leaves by throwing http::ClientGone, which unwinds through the layers
      // and out of Serve.
      uzonps::LogError("erro ao ler x", pg::Error(ctx::ErrCanceled).Wrap("pg: query"));
      uzonps::WriteText(w, 500, "db");  // never reached
    });
    // Runs after the route is added, so the router handed over already holds /painel/x/{id}, the
    // label that the series checked below carry.
    reqs->Prepare(router);

    http::testing::ResponseRecorder client;
    http::Request r;
    r.method = "GET";
    r.path = r.raw_path = r.target = "/painel/x/7";
    r.remote_addr = "192.0.2.9:5000";
    EXPECT_THROW(router.Serve(client, r), http::ClientGone);

    const std::string log = Read(fd);
    EXPECT_EQ(log.find("level=ERROR"), std::string::npos) << log;
    // The route pattern and the actual path are both logged, and etapa repeats the message the
    // handler gave to LogError.
    EXPECT_NE(log.find("level=INFO msg=\"requisicao cancelada pelo cliente\" metodo=GET "
                       "rota=/painel/x/{id} path=/painel/x/7 ip_real=192.0.2.9 "
                       "etapa=\"erro ao ler x\""),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("msg=http_request metodo=GET path=/painel/x/7 status=499 "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("cancelado=true"), std::string::npos) << log;
    EXPECT_EQ(log.find("abortado"), std::string::npos) << log;
    const std::string text = expo->Text();
    // The zeros matter as much as the 1: the request must be counted once, under "cancelado", and
    // not also as 2xx in the pass where a 200 went out.
    for (const char* want :
         {R"(nps_http_requisicoes_total{classe="cancelado",metodo="GET",rota="/painel/x/{id}"} 1)",
          R"(nps_http_requisicoes_total{classe="5xx",metodo="GET",rota="/painel/x/{id}"} 0)",
          R"(nps_http_requisicoes_total{classe="2xx",metodo="GET",rota="/painel/x/{id}"} 0)"}) {
      EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    }
    // The default logger outlives this test, so it is restored before its descriptor closes. The
    // checks above are EXPECT, not ASSERT, so a failed one still reaches this line.
    slog::SetDefault(before);
    close(fd);
  }
}

}  // namespace
