#include "internal/db/auditoria_store.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <limits>
#include <optional>
#include <tuple>

#include "internal/db/auditoria.hpp"
#include "tests/unit/internal/db/pool_test.hpp"

namespace {

// Each test has the trail to itself, in a schema of its own: other processes' tests record acts
// in the shared one.
class Auditoria : public dbtest::PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    if (Parado()) return;
    esquema = "aud_" + std::to_string(::getpid());
    sql("DROP SCHEMA IF EXISTS " + esquema + " CASCADE");
    p = PoolEmEsquema(esquema);
    ASSERT_TRUE(p);
    store.emplace(p);
    // Twice: a second start-up changes nothing.
    ASSERT_TRUE(store->EnsureAuditoria(c));
    ASSERT_TRUE(store->EnsureAuditoria(c));
  }
  void TearDown() override {
    if (p) p->Close();
    if (pool_ && !esquema.empty())
      (void)pool_->Exec(c, "DROP SCHEMA IF EXISTS " + esquema + " CASCADE");
    PoolTest::TearDown();
  }
  // Runs `s` on the test's schema; gives its error text, empty when it passed.
  std::string Tentar(const std::string& s) {
    auto ok = p->Exec(c, s);
    return ok ? "" : ok.error().Message();
  }
  std::int64_t Contar(const std::string& onde = "true") {
    std::int64_t n = -1;
    EXPECT_TRUE(p->QueryRow(c, "SELECT count(*) FROM uzonps_auditoria WHERE " + onde).Scan(n));
    return n;
  }
  void Velhos() {
    // Acts of 400, 31 and 29 days ago, and two of today.
    ASSERT_EQ(Tentar("INSERT INTO uzonps_auditoria (em, quem, origem, endereco, acao)"
                     " SELECT now() - d * interval '1 day', 'q', 'painel', '::1', 'login'"
                     " FROM unnest(ARRAY[400, 31, 29, 0, 0]) d"),
              "");
  }

  ctx::Context c = Prazo();
  std::string esquema;
  std::shared_ptr<pg::Pool> p;
  std::optional<db::AuditoriaStore> store;
  const contratos::Ato ato{.Quem = "bi",
                           .Origem = "api",
                           .Endereco = "203.0.113.5",
                           .Acao = std::string(contratos::kAtoExportacaoCSV),
                           .Alvo = "produto=app"};
};

TEST_F(Auditoria, AnActIsMarkedCompletedOnceAndNothingElseChanges) {
  if (Parado()) return;
  auto id = store->Registrar(c, ato);
  ASSERT_TRUE(id) << id.error().Message();
  ASSERT_TRUE(store->Concluir(c, *id, true));
  EXPECT_FALSE(store->Concluir(c, *id, false)) << "a second mark";
  auto pagina = store->Listar(c, {});
  ASSERT_TRUE(pagina) << pagina.error().Message();
  ASSERT_EQ(pagina->Atos.size(), 1u);
  const auto& a = pagina->Atos[0];
  EXPECT_EQ(std::tie(a.ID, a.Quem, a.Origem, a.Endereco, a.Acao, a.Alvo),
            std::tie(*id, ato.Quem, ato.Origem, ato.Endereco, ato.Acao, ato.Alvo));
  EXPECT_EQ(a.Concluido, std::optional<bool>(true));

  struct Caso {
    std::string sql;
    const char* porque;
  };
  for (const Caso& k : {
           Caso{"UPDATE uzonps_auditoria SET alvo = ''", "another column"},
           Caso{"UPDATE uzonps_auditoria SET concluido = NULL", "the mark taken back"},
           Caso{"UPDATE uzonps_auditoria SET em = em - interval '99 days'", "made to look old"},
           Caso{"DELETE FROM uzonps_auditoria", "a delete"},
           Caso{"TRUNCATE uzonps_auditoria", "a truncate"},
           Caso{"BEGIN; SELECT set_config('uzonps.auditoria_retencao_dias', '1', true);"
                " DELETE FROM uzonps_auditoria; COMMIT",
                "the retention's setting on a recent act"},
           Caso{"BEGIN; SELECT set_config('uzonps.auditoria_retencao_dias', '-5', true);"
                " DELETE FROM uzonps_auditoria; COMMIT",
                "days below zero"},
       }) {
    const std::string erro = Tentar(k.sql);
    EXPECT_NE(erro.find("so aceita insercoes"), std::string::npos) << k.porque << ": " << erro;
  }
  EXPECT_EQ(Contar("alvo = 'produto=app' AND concluido"), 1);
}

TEST_F(Auditoria, RetentionDeletesOnlyOlderActsInBatches) {
  if (Parado()) return;
  Velhos();
  auto lease = p->Acquire(c);
  ASSERT_TRUE(lease);
  // A batch of one, then the rest: each its own transaction.
  auto um = db::ApagarAtosAntigos(c, **lease, 30, 1);
  ASSERT_TRUE(um) << um.error().Message();
  EXPECT_EQ(*um, 1);
  EXPECT_EQ(Contar("em < now() - interval '399 days'"), 0) << "oldest first";
  auto resto = db::ApagarAtosAntigos(c, **lease, 30, 500);
  ASSERT_TRUE(resto);
  EXPECT_EQ(*resto, 1);
  EXPECT_EQ(Contar(), 3);
  EXPECT_EQ(Contar("em < now() - interval '30 days'"), 0);
  // The setting ended with its transaction: the session deletes nothing by itself afterwards.
  EXPECT_NE(Tentar("DELETE FROM uzonps_auditoria"), "");
  EXPECT_EQ(Contar(), 3);
}

TEST_F(Auditoria, ListingFiltersAndPages) {
  if (Parado()) return;
  Velhos();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(store->Registrar(c, ato));
  auto listar = [&](contratos::FiltroAuditoria f) {
    auto pg = store->Listar(c, f);
    EXPECT_TRUE(pg) << pg.error().Message();
    return pg ? *pg : db::AuditoriaStore::Pagina{};
  };
  EXPECT_EQ(listar({.Quem = "bi"}).Atos.size(), 3u);
  EXPECT_EQ(listar({.Acao = "login"}).Atos.size(), 5u);
  EXPECT_EQ(listar({.Acao = "nenhuma"}).Atos.size(), 0u);
  // The period is whole days in the panel's zone, both ends included.
  std::string hoje;
  ASSERT_TRUE(p->QueryRow(c, "SELECT current_date::text").Scan(hoje));
  EXPECT_EQ(listar({.Desde = hoje, .Ate = hoje}).Atos.size(), 5u);
  EXPECT_EQ(listar({.Ate = "2000-01-01"}).Atos.size(), 0u);
  auto primeira = listar({.PorPagina = 6});
  auto segunda = listar({.Pagina = 2, .PorPagina = 6});
  EXPECT_TRUE(primeira.Mais);
  EXPECT_FALSE(segunda.Mais);
  ASSERT_EQ(primeira.Atos.size() + segunda.Atos.size(), 8u);
  EXPECT_GE(primeira.Atos.front().ID, primeira.Atos.back().ID) << "newest first";
  // A page whose offset would pass 64 bits is empty, not a failure.
  EXPECT_TRUE(listar({.Pagina = std::numeric_limits<std::int64_t>::max()}).Atos.empty());
}

}  // namespace
