#include "internal/uzonps/webhooks/config.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(ParseWebhookConfig, ReadsEveryKeyAndDefaultsTheRest) {
  auto c = uzonps::ParseWebhookConfig(R"({
    "espera_inicial_s": 0.25, "espera_maxima_s": 60, "desistir_apos_s": 172800,
    "destinos": [
      {"nome": "crm", "url": "https://crm.example.com/hooks/nps", "segredo": "0123456789abcdef",
       "filtro": "detratores", "produtos": ["Gestão Fácil"], "inquilinos": ["T1", "T 2"],
       "tempo_limite_s": 2.5, "concorrencia": 8},
      {"nome": "chat-1", "url": "http://127.0.0.1:9/x", "formato": "chat", "http_loopback": true}
    ]})");
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ(c->esperaInicial, 250ms);
  EXPECT_EQ(c->esperaMaxima, 60s);
  EXPECT_EQ(c->desistirApos, 48h);
  ASSERT_EQ(c->destinos.size(), 2u);
  const auto& crm = c->destinos[0];
  EXPECT_EQ(crm.Nome(), "crm");
  EXPECT_TRUE(crm.filtro.somenteDetratores);
  EXPECT_EQ(crm.filtro.produtos, std::vector<std::string>{"gestao_facil"}) << "normalised";
  EXPECT_EQ(crm.filtro.inquilinos, (std::vector<std::string>{"T1", "T 2"}));
  EXPECT_EQ(crm.tempoLimite, 2500ms);
  EXPECT_EQ(crm.concorrencia, 8);
  EXPECT_EQ(crm.formato, uzonps::WebhookFormato::Evento);
  const auto& chat = c->destinos[1];
  EXPECT_EQ(chat.formato, uzonps::WebhookFormato::Chat);
  EXPECT_TRUE(chat.segredo.empty());
  EXPECT_FALSE(chat.filtro.somenteDetratores);
  EXPECT_EQ(chat.tempoLimite, 10s);
  EXPECT_EQ(chat.concorrencia, 4);

  auto padrao = uzonps::ParseWebhookConfig(R"({"destinos": []})");
  ASSERT_TRUE(padrao);
  EXPECT_EQ(padrao->esperaInicial, 5s);
  EXPECT_EQ(padrao->esperaMaxima, 1h);
  EXPECT_EQ(padrao->desistirApos, 24h);
}

TEST(ParseWebhookConfig, RefusesWithTheKeyAtFault) {
  const std::string ok = R"("nome": "a", "segredo": "0123456789abcdef")";
  struct Caso {
    std::string texto, erro;
  } casos[] = {
      {"[]", "the file must hold one JSON object"},
      {"{", "not valid JSON"},
      {"{}", "destinos: is required"},
      {R"({"destino": []})", "destino: unknown key"},  // a typo is not ignored
      {R"({"destinos": [{"url": "https://x.example"}]})", "destinos[0].nome: is required"},
      {R"({"destinos": [{"nome": "A b", "url": "https://x.example"}]})",
       "destinos[0].nome: must be"},
      {R"({"destinos": [{)" + ok + R"(}]})", "destinos[0].url: is required"},
      {R"({"destinos": [{"nome": "a", "url": "https://x.example"}]})",
       "destinos[0].segredo: is required for the \"evento\" format"},
      {R"({"destinos": [{"nome": "a", "url": "https://x.example", "segredo": "curto"}]})",
       "destinos[0].segredo: must be a string of at least 16 bytes"},
      {R"({"destinos": [{)" + ok + R"(, "url": "ftp://x.example/"}]})",
       "destinos[0].url: the scheme must be https"},
      {R"({"destinos": [{)" + ok + R"(, "url": "http://127.0.0.1/"}]})",
       "destinos[0].url: http is allowed only"},  // loopback, but not marked
      {R"({"destinos": [{)" + ok + R"(, "url": "http://10.0.0.1/", "http_loopback": true}]})",
       "destinos[0].url: http is allowed only"},  // marked, but not loopback
      {R"({"destinos": [{)" + ok +
           R"(, "url": "http://127.0.0.1.example.com/", "http_loopback": true}]})",
       "destinos[0].url: http is allowed only"},
      {R"({"destinos": [{)" + ok + R"(, "url": "not a url"}]})", "destinos[0].url: not a valid"},
      {R"({"destinos": [{)" + ok + R"(, "url": "https://x.example", "filtro": "promotores"}]})",
       "destinos[0].filtro: must be"},
      {R"({"destinos": [{)" + ok + R"(, "url": "https://x.example", "produtos": ["!!!"]}]})",
       "destinos[0].produtos[0]: is not a valid product name"},
      {R"({"destinos": [{)" + ok + R"(, "url": "https://x.example", "inquilinos": ["a\u0000"]}]})",
       "destinos[0].inquilinos[0]: must not hold a NUL"},
      {R"({"destinos": [{)" + ok + R"(, "url": "https://x.example", "tempo_limite_s": 0}]})",
       "destinos[0].tempo_limite_s: must be more than 0"},
      {R"({"destinos": [{)" + ok + R"(, "url": "https://x.example", "tempo_limite_s": 1e400}]})",
       "destinos[0].tempo_limite_s: must be more than 0"},  // read as infinity
      {R"({"destinos": [{)" + ok + R"(, "url": "https://x.example", "concorrencia": 0}]})",
       "destinos[0].concorrencia: must be an integer from 1 to 64"},
      {R"({"destinos": [{)" + ok + R"(, "url": "https://x.example"}, {)" + ok +
           R"(, "url": "https://y.example"}]})",
       "destinos[1].nome: repeats an earlier destination"},
      {R"({"espera_inicial_s": 10, "espera_maxima_s": 5, "destinos": []})",
       "espera_maxima_s: must not be less than espera_inicial_s"},
  };
  for (const auto& k : casos) {
    auto c = uzonps::ParseWebhookConfig(k.texto);
    ASSERT_FALSE(c) << k.texto;
    EXPECT_TRUE(c.error().Message().starts_with(k.erro)) << k.texto << "\n" << c.error().Message();
    EXPECT_EQ(c.error().Message().find("0123456789abcdef"), std::string::npos);
  }
}

TEST(VisibleURL, ShowsOnlySchemeHostAndPort) {
  struct Caso {
    std::string url, visivel;
  } casos[] = {
      {"https://crm.example.com", "https://crm.example.com/"},
      {"https://crm.example.com/", "https://crm.example.com/"},
      {"https://u:senha@crm.example.com:8443/a?token=x#f", "https://crm.example.com:8443/…"},
      {"https://hooks.chat.example/services/T000/B000/XXXX", "https://hooks.chat.example/…"},
      {"http://[::1]:9000/x", "http://[::1]:9000/…"},
      {"não é url", "(inválida)"},
  };
  for (const auto& k : casos) EXPECT_EQ(uzonps::VisibleURL(k.url), k.visivel) << k.url;
}

}  // namespace
