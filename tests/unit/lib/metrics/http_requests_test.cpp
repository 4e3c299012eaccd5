#include "lib/metrics/http_requests.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "lib/http/testing/recorder.hpp"
#include "lib/metrics/exposition.hpp"

namespace {

using namespace std::chrono_literals;

void Serve(const http::Router& r, std::string method, std::string path) {
  http::testing::ResponseRecorder w;
  http::Request req;
  req.method = std::move(method);
  req.path = req.raw_path = req.target = std::move(path);
  try {
    r.Serve(w, req);
  } catch (const std::runtime_error&) {
  } catch (const http::AbortHandler&) {
  }
}

// The CORS layer of the server: it answers every OPTIONS before routing.
http::Handler Preflight(http::Handler next) {
  return [next = std::move(next)](http::ResponseWriter& w, http::Request& r) {
    if (r.method == "OPTIONS") return w.WriteHeader(204);
    next(w, r);
  };
}

TEST(HttpRequests, CountsByPatternMethodAndStatusClassAndServesTheText) {
  auto expo = std::make_shared<metrics::Exposition>();
  auto reqs = std::make_shared<metrics::HttpRequests>(expo->Registry());
  expo->Add(reqs);

  http::Router r;
  r.Use(reqs->Layer());
  r.Use(Preflight);
  r.Get("/healthz", [](http::ResponseWriter& w, http::Request&) { w.WriteHeader(200); });
  r.Route("/api", [](http::Router& api) {
    api.Patch("/{id}", [](http::ResponseWriter& w, http::Request&) {
      w.WriteHeader(400);
      w.WriteHeader(500);  // ignored by the server: the client got 400
    });
  });
  r.Route("/painel", [](http::Router& p) {
    p.Get("/", [](http::ResponseWriter& w, http::Request&) { w.WriteHeader(200); });
  });
  r.Get("/silencio", [](http::ResponseWriter&, http::Request&) {});  // client gets 200
  r.Get("/falha",
        [](http::ResponseWriter&, http::Request&) -> void { throw std::runtime_error("x"); });
  // The client went away after the head: counted as canceled, not as the 200 it never got.
  r.Get("/desistiu", [](http::ResponseWriter& w, http::Request&) {
    w.WriteHeader(200);
    throw http::ClientGone("x");
  });
  reqs->Prepare(r);

  // Before any request: every class of each route's own methods, and nothing else.
  const std::string before = expo->Text();
  for (const char* want : {
           R"(nps_http_requisicoes_total{classe="2xx",metodo="GET",rota="/healthz"} 0)",
           R"(nps_http_requisicoes_total{classe="5xx",metodo="PATCH",rota="/api/{id}"} 0)",
           R"(nps_http_requisicoes_total{classe="cancelado",metodo="PATCH",rota="/api/{id}"} 0)",
           R"(nps_http_requisicoes_total{classe="2xx",metodo="GET",rota="/painel"} 0)",
       }) {
    EXPECT_NE(before.find(want), std::string::npos) << want << "\n" << before;
  }
  for (const char* never : {R"(metodo="OPTIONS")", R"(metodo="HEAD")", R"(,rota="nenhuma"})",
                            R"(rota="/painel/")", R"(metodo="POST",rota="/healthz")"}) {
    EXPECT_EQ(before.find(never), std::string::npos) << never << "\n" << before;
  }

  for (int i = 0; i < 3; ++i) Serve(r, "GET", "/healthz");
  Serve(r, "PATCH", "/api/7");
  Serve(r, "GET", "/silencio");
  Serve(r, "GET", "/falha");
  Serve(r, "GET", "/desistiu");
  Serve(r, "GET", "/painel");
  Serve(r, "GET", "/painel/");
  Serve(r, "OPTIONS", "/api/7");
  Serve(r, "OPTIONS", "/nada");
  Serve(r, "GET", "/nada");
  Serve(r, "POST", "/healthz");
  Serve(r, "HEAD", "/healthz");  // a GET route does not answer HEAD: 405
  Serve(r, "BREW", "/healthz");

  const std::string text = expo->Text();
  for (const char* want : {
           R"(nps_http_requisicoes_total{classe="2xx",metodo="GET",rota="/healthz"} 3)",
           R"(nps_http_requisicoes_total{classe="4xx",metodo="PATCH",rota="/api/{id}"} 1)",
           R"(nps_http_requisicoes_total{classe="5xx",metodo="PATCH",rota="/api/{id}"} 0)",
           R"(nps_http_requisicoes_total{classe="2xx",metodo="OPTIONS",rota="/api/{id}"} 1)",
           R"(nps_http_requisicoes_total{classe="2xx",metodo="GET",rota="/painel"} 2)",
           R"(nps_http_requisicoes_total{classe="2xx",metodo="GET",rota="/silencio"} 1)",
           R"(nps_http_requisicoes_total{classe="5xx",metodo="GET",rota="/falha"} 1)",
           R"(nps_http_requisicoes_total{classe="cancelado",metodo="GET",rota="/desistiu"} 1)",
           R"(nps_http_requisicoes_total{classe="2xx",metodo="GET",rota="/desistiu"} 0)",
           R"(nps_http_requisicoes_total{classe="5xx",metodo="GET",rota="/desistiu"} 0)",
           R"(nps_http_requisicoes_total{classe="2xx",metodo="OPTIONS",rota="nenhuma"} 1)",
           R"(nps_http_requisicoes_total{classe="4xx",metodo="GET",rota="nenhuma"} 1)",
           R"(nps_http_requisicoes_total{classe="4xx",metodo="POST",rota="nenhuma"} 1)",
           R"(nps_http_requisicoes_total{classe="4xx",metodo="HEAD",rota="nenhuma"} 1)",
           R"(nps_http_requisicoes_total{classe="4xx",metodo="outro",rota="nenhuma"} 1)",
           R"(nps_http_duracao_seconds_count{rota="/healthz"} 3)",
           R"(nps_http_duracao_seconds_bucket{rota="/healthz",le="+Inf"} 3)",
           R"(nps_http_duracao_seconds_count{rota="/api/{id}"} 2)",
           R"(nps_http_duracao_segundos_count{rota="/healthz"} 3)",  // the old name, one release
           "# HELP nps_http_duracao_segundos Obsoleta, sai na próxima versão: use "
           "nps_http_duracao_seconds.",
       }) {
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  }
  // Only what happened, beyond each route's own methods, gets a series.
  for (const char* never :
       {R"(metodo="POST",rota="/healthz")", R"(classe="1xx",metodo="GET",rota="nenhuma")",
        R"(metodo="OPTIONS",rota="/healthz")"}) {
    EXPECT_EQ(text.find(never), std::string::npos) << never << "\n" << text;
  }
}

TEST(Histogram, BucketsAreCumulativeAndTheSumIsInSeconds) {
  metrics::Histogram h({0.001, 0.01});
  h.Observe(500us);
  h.Observe(1ms);  // on the bound: counts in that bucket
  h.Observe(5ms);
  h.Observe(2s);
  auto c = h.Collect();
  ASSERT_EQ(c.bucket.size(), 3u);
  EXPECT_EQ(c.bucket[0].cumulative_count, 2u);
  EXPECT_EQ(c.bucket[1].cumulative_count, 3u);
  EXPECT_EQ(c.bucket[2].cumulative_count, 4u);
  EXPECT_EQ(c.sample_count, 4u);
  EXPECT_DOUBLE_EQ(c.sample_sum, 2.0065);
}

}  // namespace
