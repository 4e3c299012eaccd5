// The request log, the request metrics and the deadline layer learn a response's status from
// one recorder: whatever the handler does, the line logged and the series counted name the
// status the client received.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "internal/uzonps/layers/logging.hpp"
#include "lib/http/testing/recorder.hpp"
#include "lib/http/timeout.hpp"
#include "lib/metrics/exposition.hpp"
#include "lib/metrics/http_requests.hpp"

namespace {

using namespace std::chrono_literals;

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
         w.WriteHeader(400);
         while (!r.context.Err()) std::this_thread::sleep_for(1ms);
       },
       400},
  };
  for (const auto& c : cases) {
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
    h(client, r);

    const std::string status = std::to_string(c.want);
    EXPECT_EQ(client.Status(), c.want) << c.name;
    EXPECT_NE(Read(fd).find(" status=" + status + " "), std::string::npos)
        << c.name << ": " << Read(fd);
    const std::string series = "nps_http_requisicoes_total{classe=\"" + status.substr(0, 1) +
                               "xx\",metodo=\"GET\",rota=\"nenhuma\"} 1";
    EXPECT_NE(expo->Text().find(series), std::string::npos) << c.name << "\n" << expo->Text();
    close(fd);
  }
}

}  // namespace
