#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "internal/uzonps/webhooks/body.hpp"
#include "internal/uzonps/webhooks/retry_delay.hpp"
#include "internal/uzonps/webhooks/signature.hpp"

namespace {

using namespace std::chrono_literals;

TEST(SignWebhook, IsTheHmacOfTimestampDotBody) {
  // Python: hmac.new(b"segredo-de-teste-123", b'1700000000.{"a":1}', sha256).hexdigest()
  EXPECT_EQ(uzonps::SignWebhook("segredo-de-teste-123", 1700000000, R"({"a":1})"),
            "t=1700000000,v1=81a0ed72aa039cf8f06047a59ce601159260266efcba4d54b0ae1774b3c91a72");
  EXPECT_NE(uzonps::SignWebhook("segredo-de-teste-123", 1700000001, R"({"a":1})"),
            uzonps::SignWebhook("segredo-de-teste-123", 1700000000, R"({"a":1})"))
      << "the timestamp is signed";
}

TEST(RetryDelay, DoublesUpToTheCapLessAtMostHalfAtRandom) {
  struct Caso {
    int falhas;
    double sorteio;
    std::chrono::milliseconds espera;
  } casos[] = {
      {1, 0.0, 5s},    {1, 1.0, 2500ms}, {2, 0.0, 10s},
      {3, 0.5, 15s},   {10, 0.0, 2560s}, {11, 0.0, 1h},  // 5 s * 2^10 is past the hour
      {1000, 0.0, 1h},                                   // no overflow however many failures
      {5, 7.0, 40s},                                     // a draw outside [0, 1] is clamped
  };
  for (const auto& k : casos) {
    EXPECT_EQ(uzonps::RetryDelay(k.falhas, 5s, 1h, k.sorteio), k.espera)
        << k.falhas << " " << k.sorteio;
  }
  for (int i = 0; i < 100; ++i) {
    const double s = uzonps::RandomDraw();
    ASSERT_TRUE(s >= 0.0 && s < 1.0) << s;
  }
}

db::EntregaDevida evento() {
  return {.eventoID = "e1",
          .tentativa = 1,
          .tipo = "resposta.finalizada",
          .produto = "gestao_facil",
          .produtoNome = "Gestão <Fácil>",
          .registroID = "r1",
          .nota = 6,
          .notaAnterior = std::nullopt,
          .justificativa = "ruim & <!here> \"x\"",
          .inquilinoCodigo = "T1",
          .inquilinoNome = "Loja & Cia",
          .usuarioCodigo = std::nullopt,
          .usuarioNome = "Fulana",
          .pedidoCriadoEm = "2026-01-01T00:00:00.000Z",
          .respondidoEm = "2026-01-01T00:01:00.000Z",
          .atualizadoEm = "2026-01-01T00:01:00.000Z",
          .criadoEm = "2026-01-01T00:01:00.000Z",
          .npsInquilino = std::nullopt,
          .estado = std::nullopt,
          .responsavel = std::nullopt,
          .versao = std::nullopt,
          .ator = std::nullopt,
          .notaAutor = std::nullopt,
          .notaTexto = std::nullopt,
          .notaCriadaEm = std::nullopt};
}

TEST(Corpo, EventHasTheDocumentedShape) {
  namespace bj = boost::json;
  auto e = evento();
  bj::value v = bj::parse(uzonps::BuildEventoBody(e));
  EXPECT_EQ(v.at("id"), "e1");
  EXPECT_EQ(v.at("tipo"), "resposta.finalizada");
  const auto& d = v.at("dados").as_object();
  EXPECT_EQ(d.at("nota"), 6);
  EXPECT_EQ(d.at("grupo"), "detrator");
  EXPECT_EQ(d.at("produto_nome"), "Gestão <Fácil>");
  EXPECT_EQ(d.at("justificativa"), "ruim & <!here> \"x\"");
  EXPECT_TRUE(d.at("usuario").at("codigo").is_null());
  EXPECT_FALSE(d.contains("nota_anterior"));
  EXPECT_FALSE(d.contains("usuario_email"));

  e.tipo = "resposta.atualizada";
  e.nota = std::nullopt;
  e.notaAnterior = 9;
  e.justificativa = std::nullopt;
  bj::value atualizada = bj::parse(uzonps::BuildEventoBody(e));
  const auto& a = atualizada.at("dados").as_object();
  EXPECT_TRUE(a.at("nota").is_null());
  EXPECT_TRUE(a.at("grupo").is_null());
  EXPECT_TRUE(a.at("justificativa").is_null());
  EXPECT_EQ(a.at("nota_anterior"), 9);
}

TEST(Corpo, ChatTextEscapesWhatChatToolsReadAsMarkup) {
  namespace bj = boost::json;
  bj::value v = bj::parse(uzonps::BuildChatBody(evento()));
  ASSERT_EQ(v.as_object().size(), 1u);
  EXPECT_EQ(v.at("text"),
            "Nova resposta NPS: nota 6 (detrator)\n"
            "Produto: Gestão &lt;Fácil&gt; (gestao_facil)\n"
            "Inquilino: Loja &amp; Cia (T1)\n"
            "Usuário: Fulana\n"
            "Comentário: ruim &amp; &lt;!here&gt; \"x\"");
}

TEST(Corpo, FollowUpCarriesItsStateNoteLinkAndTheTenantNPS) {
  namespace bj = boost::json;
  auto e = evento();
  e.tipo = "resposta.acompanhamento";
  e.npsInquilino = -20;
  e.estado = "em_contato";
  e.responsavel = "Bia <b>";
  e.versao = 2;
  e.ator = "administrador";
  e.notaAutor = "administrador";
  e.notaTexto = "liguei & <@here>";
  e.notaCriadaEm = "2026-01-02T00:00:00.000Z";
  const auto d = bj::parse(uzonps::BuildEventoBody(e, "https://nps.ex")).at("dados").as_object();
  EXPECT_EQ(d.at("link_painel"), "https://nps.ex/painel/respostas/gestao_facil/r1");
  EXPECT_EQ(d.at("nps_inquilino"), -20);
  const auto& a = d.at("acompanhamento");
  EXPECT_EQ(a.at("estado"), "em_contato");
  EXPECT_EQ(a.at("versao"), 2);
  EXPECT_EQ(a.at("nota").at("texto"), "liguei & <@here>");
  EXPECT_EQ(bj::parse(uzonps::BuildChatBody(e, "https://nps.ex")).at("text"),
            "Acompanhamento de resposta NPS: nota 6 (detrator)\n"
            "Produto: Gestão &lt;Fácil&gt; (gestao_facil)\n"
            "Inquilino: Loja &amp; Cia (T1)\n"
            "Usuário: Fulana\n"
            "Comentário: ruim &amp; &lt;!here&gt; \"x\"\n"
            "NPS do inquilino (90 dias): -20\n"
            "Estado: em_contato · responsável: Bia &lt;b&gt; · por administrador\n"
            "Nota de administrador: liguei &amp; &lt;@here&gt;\n"
            "Ver no painel: https://nps.ex/painel/respostas/gestao_facil/r1");

  // Without the panel's address there is no link; an event about an answer has no follow-up.
  e.tipo = "resposta.finalizada";
  const auto sem = bj::parse(uzonps::BuildEventoBody(e)).at("dados").as_object();
  EXPECT_TRUE(sem.at("link_painel").is_null());
  EXPECT_FALSE(sem.contains("acompanhamento"));
  EXPECT_EQ(std::string(bj::parse(uzonps::BuildChatBody(e)).at("text").as_string()).find("painel"),
            std::string::npos);
}

}  // namespace
