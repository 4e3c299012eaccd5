// The refusals' memory against a real database: the product tables' notices, the start-up
// upgrade that adds their triggers, and the decision answered from memory until a change.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "internal/db/pesquisa_store.hpp"
#include "internal/db/pool.hpp"
#include "internal/db/recusas_escuta.hpp"
#include "internal/db/recusas_gatilhos.hpp"
#include "internal/db/schema.hpp"
#include "lib/pg/listener.hpp"
#include "tests/unit/internal/db/pool_test.hpp"

namespace {

using namespace std::chrono_literals;
using R = db::PesquisaStore::DecisaoPedido::Resultado;

class Recusas : public dbtest::PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    if (Parado()) return;
    produto =
        "rec" + std::to_string(::getpid()) + "_" +
        std::string(testing::UnitTest::GetInstance()->current_test_info()->name()).substr(0, 30);
    for (auto& ch : produto) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EmBancoProprio(produto);
    if (Parado()) return;
    table = "nps_" + produto;
    Sql("DROP TABLE IF EXISTS " + table);
    ASSERT_TRUE(db::EnsureNPSTable(c, *pool_, table));
  }
  void Sql(const std::string& s) {
    auto ok = pool_->Exec(c, s);
    ASSERT_TRUE(ok) << s << ": " << ok.error().Message();
  }
  pg::Config Cfg() const {
    auto cfg = pg::ParseConfig(url_);
    EXPECT_TRUE(cfg);
    return *cfg;
  }
  static pg::Listener::Options Rapido() {
    pg::Listener::Options o;
    o.checkEvery = 200ms;
    o.backoffMin = 20ms;
    return o;
  }
  contratos::PedidoInput Pedido(std::string_view usuario) const {
    return {.ProdutoNome = produto,
            .InquilinoCodigo = "T",
            .InquilinoNome = "Inq",
            .UsuarioCodigo = std::string(usuario),
            .UsuarioNome = "Usu"};
  }

  ctx::Context c = ctx::Context().WithTimeout(60s);
  std::string produto, table;
};

// The notices on the channel, in order; a marker sent after a statement tells when every
// notice it caused has come (notices arrive in commit order).
struct Avisos {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> v;
  bool listening = false;
};

TEST_F(Recusas, TheTableAnnouncesWhatCanEndARefusalAndNothingElse) {
  Avisos a;
  pg::Listener l(Cfg(), std::string(db::kCanalRecusas),
                 {.listening =
                      [&] {
                        std::lock_guard g(a.mu);
                        a.listening = true;
                        a.cv.notify_all();
                      },
                  .lost =
                      [&](const pg::Error& e) {
                        std::lock_guard g(a.mu);
                        a.v.push_back("perdida: " + e.Message());
                      },
                  .notified =
                      [&](std::string_view p) {
                        std::lock_guard g(a.mu);
                        a.v.emplace_back(p);
                        a.cv.notify_all();
                      }},
                 Rapido());
  {
    std::unique_lock g(a.mu);
    ASSERT_TRUE(a.cv.wait_for(g, 10s, [&] { return a.listening; }));
  }
  const std::string uma = "{\"t\" : \"" + table + "\", \"k\" : [[\"T\", \"U1\"]]}";
  const std::string duas = "{\"t\" : \"" + table + "\", \"k\" : [[\"T\", \"U2\"]]}";
  const std::string toda = "{\"t\" : \"" + table + "\"}";
  struct Case {
    std::string sql;
    std::vector<std::string> avisos;
  };
  const std::string w = " WHERE usuario_codigo = ";
  int marca = 0;
  const std::string colunas =
      " (inquilino_codigo, inquilino_nome, usuario_codigo, usuario_nome, status, respondido_em)";
  for (const Case& k : {
           // U1 answered, U2 with an open request, U3 to U62 answered (for the bulk rows)
           Case{"INSERT INTO " + table + colunas +
                    " VALUES ('T', 'I', 'U1', 'N', 'respondido', now()),"
                    " ('T', 'I', 'U2', 'N', 'pedido', NULL)",
                {uma}},
           Case{"INSERT INTO " + table + colunas +
                    " SELECT 'T', 'I', 'U' || g, 'N', 'respondido', now()"
                    " FROM generate_series(3, 62) g",
                {toda}},
           Case{"UPDATE " + table + " SET nota = 5, justificativa = 'x'" + w + "'U1'", {}},
           // anonymisation and retention keep the codes and dates: no refusal ends
           Case{"UPDATE " + table +
                    " SET usuario_nome = 'anon', usuario_email = NULL, ip_real = NULL,"
                    " user_agent = NULL" +
                    w + "'U1'",
                {}},
           Case{"BEGIN; UPDATE " + table + " SET valida = false" + w + "'U1'; ROLLBACK", {}},
           Case{"UPDATE " + table + " SET valida = false" + w + "'U1'", {uma}},
           Case{
               "UPDATE " + table + " SET status = 'respondido', respondido_em = now()" + w + "'U2'",
               {duas}},
           Case{"UPDATE " + table + " SET usuario_codigo = 'outro'" + w + "'U1'",
                {uma}},  // the old codes
           Case{"UPDATE " + table + " SET respondido_em = respondido_em - interval '1 day'" +
                    " WHERE usuario_codigo LIKE 'U%' AND usuario_codigo NOT IN ('U1', 'U2')",
                {toda}},  // 60 users: too many to list
           Case{"DELETE FROM " + table + w + "'U2'", {duas}},
           // the survey inserts requests: they only refuse more, for the same motive
           Case{"INSERT INTO " + table +
                    " (inquilino_codigo, inquilino_nome, usuario_codigo, usuario_nome, status)"
                    " VALUES ('T', 'I', 'U1', 'N', 'pedido')",
                {}},
           // an answer inserted by hand turns an open request's refusal into a recent answer's
           Case{"INSERT INTO " + table +
                    " (inquilino_codigo, inquilino_nome, usuario_codigo, usuario_nome, status,"
                    " respondido_em) VALUES ('T', 'I', 'U2', 'N', 'respondido', now())",
                {duas}},
           Case{"TRUNCATE " + table, {toda}},
       }) {
    const std::string m = "marca" + std::to_string(++marca);
    Sql(k.sql);
    Sql("SELECT pg_notify('" + std::string(db::kCanalRecusas) + "', '" + m + "')");
    std::unique_lock g(a.mu);
    ASSERT_TRUE(a.cv.wait_for(g, 10s, [&] { return !a.v.empty() && a.v.back() == m; }))
        << k.sql << ": " << testing::PrintToString(a.v);
    a.v.pop_back();
    EXPECT_EQ(a.v, k.avisos) << k.sql;
    a.v.clear();
  }
}

TEST_F(Recusas, StartUpAddsTheTriggersToAnOlderTable) {
  for (std::string_view t :
       {db::kTriggerRecusasAlterar, db::kTriggerRecusasApagar, db::kTriggerRecusasTruncar}) {
    Sql("DROP TRIGGER " + std::string(t) + " ON " + table);
  }
  auto mudou = db::UpgradeNPSTable(c, *pool_, table, db::kEsperaTravaMigracao);
  ASSERT_TRUE(mudou) << mudou.error().Message();
  EXPECT_TRUE(*mudou);
  std::int64_t n = 0;
  ASSERT_TRUE(pool_
                  ->QueryRow(c,
                             "SELECT count(*) FROM pg_trigger WHERE tgrelid = $1::regclass"
                             " AND tgname LIKE 'uzonps_recusas_%'",
                             {table})
                  .Scan(n));
  EXPECT_EQ(n, 4);
  // The survey path itself never adds them: its probe does not look for them.
  Sql("DROP TRIGGER " + std::string(db::kTriggerRecusasApagar) + " ON " + table);
  EXPECT_TRUE(db::EnsureExistingNPSTable(c, *pool_, table).value_or(false));
}

TEST_F(Recusas, ARefusalIsAnsweredFromMemoryUntilARowThatCausedItChanges) {
  auto memoria = std::make_shared<db::MemoriaRecusas>(1000);
  db::PesquisaStore store(pool_);
  store.UseRecusas(memoria);
  db::EscutaRecusas escuta(Cfg(), memoria, Rapido());
  for (int i = 0; i < 200 && !escuta.Listening(); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(escuta.Listening());
  auto decide = [&](std::string_view u) { return store.DecidePedido(c, Pedido(u), {}); };

  auto aberto = decide("U");
  ASSERT_EQ(aberto.resultado, R::PodeAbrir);
  auto d = decide("U");
  EXPECT_EQ(d.resultado, R::PedidoEmAberto);
  EXPECT_FALSE(d.daMemoria);
  d = decide("U");
  EXPECT_EQ(d.resultado, R::PedidoEmAberto);
  EXPECT_TRUE(d.daMemoria);

  // This instance's own answer forgets at once: no wait for the notice.
  ASSERT_TRUE(store.PatchRegistro(c, *db::ProdutoTable::For(produto), aberto.id,
                                  {.Nota = 9, .Finalizar = true}));
  d = decide("U");
  EXPECT_EQ(d.resultado, R::RespostaRecente);
  EXPECT_FALSE(d.daMemoria);
  // The update's own notice may still come and forget once more.
  bool lembrou = false;
  for (int i = 0; i < 100 && !lembrou; ++i) {
    d = decide("U");
    EXPECT_EQ(d.resultado, R::RespostaRecente);
    lembrou = d.daMemoria;
  }
  ASSERT_TRUE(lembrou);

  // A change by hand is heard: the next survey opens once the notice has come.
  Sql("UPDATE " + table + " SET valida = false WHERE usuario_codigo = 'U'");
  R ultimo = R::RespostaRecente;
  for (int i = 0; i < 200 && ultimo != R::PodeAbrir; ++i) {
    ultimo = decide("U").resultado;
    if (ultimo != R::PodeAbrir) std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(ultimo, R::PodeAbrir);
  EXPECT_GT(memoria->Contagem().acertos, 0u);

  // A table start-up has not upgraded yet (a trigger missing): its refusals are not kept.
  Sql("DROP TRIGGER " + std::string(db::kTriggerRecusasApagar) + " ON " + table);
  ASSERT_EQ(decide("V").resultado, R::PodeAbrir);
  for (int i = 0; i < 3; ++i) {
    d = decide("V");
    EXPECT_EQ(d.resultado, R::PedidoEmAberto);
    EXPECT_FALSE(d.daMemoria);
  }
}

}  // namespace
