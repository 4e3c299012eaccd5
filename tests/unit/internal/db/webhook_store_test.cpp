/*
 * Tests the webhook outbox against a real PostgreSQL database, from the answer that writes an
 * event to the deletion of the delivered one. Patching a record through the survey store writes an
 * event and one delivery for each destination whose filter matches; the webhook store then leases
 * the deliveries, records their outcomes, brings dead ones back and deletes old ones. Other tests
 * check that anonymising a person also reaches the copies held in events, even while answers are
 * being finished. The outbox tables are shared by all tests, so the checks select by table,
 * record, destination or user.
 */
#include "internal/db/webhook_store.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <set>
#include <thread>

#include "internal/db/dados_pessoais.hpp"
#include "internal/db/dados_pessoais_store.hpp"
#include "internal/db/pesquisa_store.hpp"
#include "internal/db/schema.hpp"
#include "tests/unit/internal/db/pool_test.hpp"

namespace {

using namespace std::chrono_literals;

// With the defaults the destination takes every answer: an empty product or tenant list sets no
// limit.
db::FiltroDestino filtro(std::string nome, bool detratores = false,
                         std::vector<std::string> produtos = {},
                         std::vector<std::string> inquilinos = {}) {
  return {std::move(nome), detratores, std::move(produtos), std::move(inquilinos)};
}

// Success is derived from an empty error text. Reading erro before moving from it is sound because
// a braced list is evaluated from left to right.
db::ResultadoEntrega resultado(std::string id, int tentativa, std::optional<int> status,
                               std::string erro, std::chrono::milliseconds espera) {
  return {std::move(id), tentativa, erro.empty(), status, 12, std::move(erro), espera};
}

// Every test names its own table and destinations (with the process id), so tests running at
// once in other processes never see each other's rows in the shared outbox.
class Outbox : public dbtest::PoolTest {
 protected:
  // The outbox is ensured before any answer is patched, since a patch with a matching destination
  // writes to it. In process 4242 the test FiltersByScoreProductAndTenant gets the table
  // nps_wh4242_filtersbyscoreproductand; its product is the part after "nps_".
  void SetUp() override {
    PoolTest::SetUp();
    if (Parado()) return;
    ASSERT_TRUE(db::EnsureOutbox(c, *pool_));
    // Cut so that the product stays within its 59 characters.
    sufixo =
        std::to_string(::getpid()) + "_" +
        std::string(testing::UnitTest::GetInstance()->current_test_info()->name()).substr(0, 24);
    std::transform(sufixo.begin(), sufixo.end(), sufixo.begin(),
                   [](unsigned char ch) { return std::tolower(ch); });
    table = "nps_wh" + sufixo;
    // A later process can get the same id as one that left its table behind.
    sql("DROP TABLE IF EXISTS " + table);
    ASSERT_TRUE(db::EnsureNPSTable(c, *pool_, table));
  }
  // Runs even when SetUp skipped or failed, hence the check of pool_. Errors are ignored, as the
  // table may never have been created. The base comes last because the clean-up still needs the
  // pool.
  void TearDown() override {
    if (pool_) {
      (void)pool_->Exec(c, "DELETE FROM uzonps_webhook_eventos WHERE tabela = '" + table + "'");
      (void)pool_->Exec(c, "DROP TABLE IF EXISTS " + table);
    }
    PoolTest::TearDown();
  }

  // Inserts an open request directly, without the survey store, so that it writes no event. The id
  // is empty if the insert fails.
  std::string pedido(std::string_view inquilino = "T1") {
    std::string id;
    auto ok = pool_
                  ->QueryRow(c,
                             "INSERT INTO " + table +
                                 " (inquilino_codigo, inquilino_nome, usuario_codigo, usuario_nome,"
                                 " status) VALUES ($1, 'Inq', 'u1', 'Usu', 'pedido') RETURNING id",
                             {inquilino})
                  .Scan(id);
    EXPECT_TRUE(ok) << ok.error().Message();
    return id;
  }
  // Patches through a store built for this one call, so each call can choose its destinations.
  // Errors are returned, not checked here, because one test expects one.
  std::expected<void, pg::Error> patch(const std::string& id, std::optional<std::int64_t> nota,
                                       std::optional<std::string> just, bool fim,
                                       const std::vector<db::FiltroDestino>& destinos) {
    // Cuts off "nps_" to get the product name back from the table name.
    auto tabela = db::ProdutoTable::For(table.substr(4));
    if (!tabela) return std::unexpected(pg::Error(tabela.error()));
    contratos::PatchInput in{.Nota = nota, .Justificativa = std::move(just), .Finalizar = fim};
    return db::PesquisaStore(pool_, destinos).PatchRegistro(c, *tabela, id, in);
  }
  // "tipo:destino" of each delivery written for record `id`, oldest first.
  std::string entregas(const std::string& id) {
    // string_agg over no rows is NULL, and coalesce turns that into the empty string the tests
    // compare with. Deliveries of one event share its time, so the destination breaks the tie and
    // the order is fixed.
    return scalar(
        "SELECT coalesce(string_agg(v.tipo || ':' || e.destino, ' ' ORDER BY v.criado_em,"
        " e.destino), '') FROM uzonps_webhook_eventos v JOIN uzonps_webhook_entregas e"
        " ON e.evento_id = v.id WHERE v.tabela = '" +
        table + "' AND v.registro_id = '" + id + "'");
  }
  // Adds the test's suffix, so that a destination or user in the shared outbox belongs to this
  // test alone.
  std::string nome(std::string_view base) { return std::string(base) + sufixo; }
  db::WebhookStore store() { return db::WebhookStore(pool_); }

  ctx::Context c = ctx::Context().WithTimeout(60s);
  std::string sufixo, table;
};

// Applies a series of patches to one record and compares the whole list of deliveries after each,
// so a missing event and a surplus one both show.
TEST_F(Outbox, AnswerChangesWriteTheirEventsInTheSameStatement) {
  const std::string todas = nome("todas"), detr = nome("detr");
  const std::vector<db::FiltroDestino> d = {filtro(todas), filtro(detr, true)};
  std::string id = pedido();
  struct Passo {
    std::optional<std::int64_t> nota;
    std::optional<std::string> just;
    bool fim;
    std::string depois;  // every delivery of the record so far
  };
  const std::string f = "resposta.finalizada:", a = "resposta.atualizada:";
  // The steps build on each other. Events appear only when the record is finished or a finished
  // answer really changes; a detractor-only destination hears of a change if either the old or the
  // new score is a detractor's.
  const Passo passos[] = {
      {8, std::nullopt, false, ""},                   // not finished yet: nothing to tell
      {std::nullopt, "bom", true, f + todas},         // finished with an 8: not a detractor
      {std::nullopt, std::nullopt, true, f + todas},  // finishing again changes nothing
      {8, "bom", false, f + todas},                   // the same values: no change
      {5, std::nullopt, false, f + todas + " " + a + detr + " " + a + todas},
      {9, std::nullopt, false,  // the detractor's channel hears that the 5 became a 9
       f + todas + " " + a + detr + " " + a + todas + " " + a + detr + " " + a + todas},
  };
  for (const auto& p : passos) {
    ASSERT_TRUE(patch(id, p.nota, p.just, p.fim, d));
    EXPECT_EQ(entregas(id), p.depois) << "nota " << p.nota.value_or(0);
  }
  // Six patches leave three events. The first has no earlier score, shown as "-", so it reads
  // "->8"; the others carry the score they replaced.
  EXPECT_EQ(scalar("SELECT string_agg(coalesce(nota_anterior::text, '-') || '>' || nota, ' '"
                   " ORDER BY criado_em) FROM uzonps_webhook_eventos WHERE registro_id = '" +
                   id + "'"),
            "->8 8>5 5>9");
}

// An event holds a copy of the person's name and comment until it is delivered and pruned:
// anonymising the person reaches that copy too, the comment only when asked. Anonymising
// sweeps every product table of the schema, so this one runs in a schema of its own.
TEST_F(Outbox, AnonymisingAPersonScrubsTheEventsWrittenForThem) {
  const std::string esquema = "anon" + sufixo;
  auto p = PoolEmEsquema(esquema);
  ASSERT_TRUE(p);
  // The second pool is closed before its schema is dropped; the drop itself goes through the
  // fixture's own connection.
  auto limpar = [&] {
    p->Close();
    sql("DROP SCHEMA " + esquema + " CASCADE");
  };
  // Needs no suffix, since the schema already keeps it apart.
  const std::string t = "nps_anon";
  ASSERT_TRUE(db::EnsureNPSTable(c, *p, t));
  std::string id;
  ASSERT_TRUE(p->QueryRow(c, "INSERT INTO " + t +
                                 " (inquilino_codigo, inquilino_nome, usuario_codigo, usuario_nome,"
                                 " status) VALUES ('T1', 'Inq', 'u1', 'Maria Silva', 'pedido')"
                                 " RETURNING id")
                  .Scan(id));
  // The comment contains the person's name on purpose: scrubbing the name column alone would leave
  // it there.
  const contratos::PatchInput fim{
      .Nota = 3, .Justificativa = "a Maria foi mal atendida", .Finalizar = true};
  ASSERT_TRUE(db::PesquisaStore(p, {filtro(nome("anon"))})
                  .PatchRegistro(c, *db::ProdutoTable::For("anon"), id, fim));
  const std::string evento =
      "SELECT usuario_nome || '|' || coalesce(justificativa, '-') FROM uzonps_webhook_eventos"
      " WHERE tabela = '" +
      t + "' AND registro_id = '" + id + "'";
  EXPECT_EQ(scalar(evento), "Maria Silva|a Maria foi mal atendida");

  const contratos::Titular titular{.InquilinoCodigo = "T1", .UsuarioCodigo = "u1"};
  struct Passo {
    bool justificativa;
    std::string depois;
  };
  // The first pass keeps the comment and the second removes it. The second must still count the
  // record, although its name was already anonymised.
  for (const Passo& passo :
       {Passo{false, "anonimizado|a Maria foi mal atendida"}, Passo{true, "anonimizado|-"}}) {
    auto feito = db::DadosPessoaisStore(p).AnonimizarTitular(c, titular, passo.justificativa);
    EXPECT_TRUE(feito) << (feito ? "" : feito.error().Message());
    EXPECT_EQ(feito.value_or(db::DadosPessoaisStore::Anonimizacao{}).registros, 1)
        << passo.justificativa;
    EXPECT_EQ(scalar(evento), passo.depois) << passo.justificativa;
  }
  // These events carry the table name nps_anon, which the deletion in TearDown does not match.
  sql("DELETE FROM uzonps_webhook_eventos WHERE registro_id = '" + id + "'");
  limpar();
}

// An answer finished while its person is being anonymised writes its event under the lock of
// the record's row: the anonymisation that waited for that lock must still reach the event,
// though it was committed after the anonymisation's statement began. 150 products, one record
// of the person in each, finished by three threads while the person is anonymised in a loop.
// A trigger makes each answer hold its row for a moment after its event is written, so that
// the anonymisation often waits for one.
TEST_F(Outbox, AnonymisingWhileTheirAnswersFinishLeavesNoEventWithThePersonsData) {
  const std::string esquema = "corrida" + sufixo;
  auto p = PoolEmEsquema(esquema);
  ASSERT_TRUE(p);
  constexpr int kProdutos = 150;
  // The trigger's result is ignored because it runs after the row change; returning NULL is fine
  // there. The sleep happens inside the answer's transaction, so the row lock is held through it.
  sql("CREATE FUNCTION " + esquema +
      ".devagar() RETURNS trigger LANGUAGE plpgsql AS"
      " $$BEGIN PERFORM pg_sleep(0.01); RETURN NULL; END$$");
  // The final counts select by this code, so it must be unique in the shared outbox.
  const std::string usuario = nome("u");
  std::vector<std::string> produtos, ids;
  for (int i = 0; i < kProdutos; ++i) {
    produtos.push_back("corrida" + std::to_string(i));
    const std::string t = "nps_" + produtos.back();
    ASSERT_TRUE(db::EnsureNPSTable(c, *p, t));
    // The condition limits the delay to the change from pedido to respondido, so the
    // anonymisation's own updates are not slowed down.
    sql("CREATE TRIGGER devagar AFTER UPDATE ON " + esquema + "." + t +
        " FOR EACH ROW WHEN (OLD.status = 'pedido' AND NEW.status = 'respondido')"
        " EXECUTE FUNCTION " +
        esquema + ".devagar()");
    // emplace_back returns a reference to the new string, and Scan fills it at once, before the
    // vector can grow again.
    ASSERT_TRUE(p->QueryRow(c,
                            "INSERT INTO " + t +
                                " (inquilino_codigo, inquilino_nome, usuario_codigo,"
                                " usuario_nome, status) VALUES ('T1', 'Inq', $1, 'Maria Silva',"
                                " 'pedido') RETURNING id",
                            {usuario})
                    .Scan(ids.emplace_back()));
  }
  const db::PesquisaStore loja(p, {filtro(nome("corrida"))});
  const contratos::PatchInput fim{
      .Nota = 3, .Justificativa = "a Maria foi mal atendida", .Finalizar = true};
  // proximo hands each index to exactly one thread; prontos counts the threads that have run out
  // of work.
  std::atomic<int> proximo{0}, prontos{0};
  std::vector<std::thread> finalizam;
  for (int n = 0; n < 3; ++n) {
    finalizam.emplace_back([&] {
      // Each thread takes the next product until the counter reaches 150, so the three share the
      // work however their speeds differ.
      for (int i; (i = proximo++) < kProdutos;) {
        auto ok = loja.PatchRegistro(c, *db::ProdutoTable::For(produtos[i]), ids[i], fim);
        EXPECT_TRUE(ok) << (ok ? "" : ok.error().Message());
      }
      ++prontos;
    });
  }
  const contratos::Titular titular{.InquilinoCodigo = "T1", .UsuarioCodigo = usuario};
  const db::DadosPessoaisStore dados(p);
  int voltas = 0;
  for (bool ultima = false; !ultima; ++voltas) {
    // Read before the anonymisation, not after: the last round then starts with all answers
    // committed. Read afterwards, the loop could end on a round that an answer had overtaken.
    ultima = prontos.load() == 3;
    auto feito = dados.AnonimizarTitular(c, titular, true);
    EXPECT_TRUE(feito) << (feito ? "" : feito.error().Message());
  }
  for (auto& f : finalizam) f.join();
  const std::string nossos =
      " FROM uzonps_webhook_eventos WHERE inquilino_codigo = 'T1'"
      " AND usuario_codigo = '" +
      usuario + "'";
  // One event per product proves that the next check does not pass merely because events are
  // missing.
  EXPECT_EQ(scalar("SELECT count(*)::text" + nossos), std::to_string(kProdutos));
  EXPECT_EQ(scalar("SELECT count(*)::text" + nossos +
                   " AND (usuario_nome <> 'anonimizado' OR justificativa IS NOT NULL)"),
            "0")
      << voltas << " rounds";
  // The rows belong to tables of another schema and not to this fixture's table, so TearDown would
  // leave them.
  sql("DELETE" + nossos);
  p->Close();
  sql("DROP SCHEMA " + esquema + " CASCADE");
}

// An event an earlier anonymisation left with the person's data (its record already
// anonymised): a second request reaches it and counts it, and so does the retention's sweep
// of anonymised records' events.
TEST_F(Outbox, ASecondRequestAndTheRetentionReachAnEventAnEarlierAnonymisationLeft) {
  const std::string esquema = "resto" + sufixo;
  auto p = PoolEmEsquema(esquema);
  ASSERT_TRUE(p);
  const std::string t = "nps_resto";
  ASSERT_TRUE(db::EnsureNPSTable(c, *p, t));
  // A way of sweeping again, which returns how many events it reached.
  struct Caso {
    std::string nome;
    std::function<std::expected<std::int64_t, pg::Error>()> repassar;
  };
  const contratos::Titular porCodigo{.InquilinoCodigo = "T1", .UsuarioCodigo = "u1"};
  auto pedido = [&](bool justificativa) {
    // The flag is captured by value because it is a parameter of the outer lambda and is gone by
    // the time the inner one runs.
    return [&, justificativa]() -> std::expected<std::int64_t, pg::Error> {
      auto feito = db::DadosPessoaisStore(p).AnonimizarTitular(c, porCodigo, justificativa);
      if (!feito) return std::unexpected(feito.error());
      // The record has nothing left to anonymise, so only the event may be counted.
      EXPECT_EQ(feito->registros, 0);
      return feito->eventos;
    };
  };
  const std::vector<Caso> casos = {{"pedido com comentario", pedido(true)},
                                   {"retencao", [&]() -> std::expected<std::int64_t, pg::Error> {
                                      // The sweep runs on a single connection, borrowed from the
                                      // pool for the length of the call.
                                      auto lease = p->Acquire(c);
                                      if (!lease) return std::unexpected(lease.error());
                                      return db::AnonimizarEventosRetencao(c, **lease, t);
                                    }}};
  for (const Caso& caso : casos) {
    std::string id;
    ASSERT_TRUE(p->QueryRow(c, "INSERT INTO " + t +
                                   " (inquilino_codigo, inquilino_nome, usuario_codigo,"
                                   " usuario_nome, usuario_email, status) VALUES ('T1', 'Inq',"
                                   " 'u1', 'Maria Silva', 'm@x.com', 'pedido') RETURNING id")
                    .Scan(id));
    // Finishing through the store writes the event with the person's name and comment still in it.
    ASSERT_TRUE(db::PesquisaStore(p, {filtro(nome("resto"))})
                    .PatchRegistro(c, *db::ProdutoTable::For("resto"), id,
                                   {.Nota = 3, .Justificativa = "ruim", .Finalizar = true}));
    // The record as the first anonymisation left it, its event untouched.
    ASSERT_TRUE(p->Exec(c,
                        "UPDATE " + t +
                            " SET usuario_nome = 'anonimizado', usuario_email = NULL,"
                            " justificativa = NULL WHERE id = $1",
                        {id}));
    const std::string evento =
        "SELECT usuario_nome || '|' || coalesce(justificativa, '-') FROM uzonps_webhook_eventos"
        " WHERE tabela = '" +
        t + "' AND registro_id = '" + id + "'";
    // Confirms the starting point: the record is already scrubbed and its event is not.
    EXPECT_EQ(scalar(evento), "Maria Silva|ruim") << caso.nome;
    auto n = caso.repassar();
    // An error becomes -1, so it cannot be mistaken for a count of zero.
    EXPECT_EQ(n.value_or(-1), 1) << caso.nome;
    EXPECT_EQ(scalar(evento), "anonimizado|-") << caso.nome;
    // A repeat finds nothing more to do, so events already scrubbed are not counted again.
    EXPECT_EQ(caso.repassar().value_or(-1), 0) << caso.nome;
    // Both cases use the same table, so the first must leave no event that the second would count.
    sql("DELETE FROM uzonps_webhook_eventos WHERE registro_id = '" + id + "'");
  }
  p->Close();
  sql("DROP SCHEMA " + esquema + " CASCADE");
}

TEST_F(Outbox, FiltersByScoreProductAndTenant) {
  const std::string detr = nome("detr"), outro = nome("outro"), t2 = nome("t2");
  // The second filter names a product other than this test's, so its destination must never
  // appear. The third needs both product and tenant to match.
  const std::vector<db::FiltroDestino> d = {
      filtro(detr, true),
      filtro(outro, false, {"outro_produto"}),
      filtro(t2, false, {table.substr(4)}, {"T2"}),
  };
  struct Caso {
    std::int64_t nota;
    // The rows test the edge between 6 and 7, a low score from T2 that reaches two destinations,
    // and a tenant code that differs only in case.
    std::string inquilino, entregas;
  } casos[] = {
      {6, "T1", "resposta.finalizada:" + detr},
      {7, "T1", ""},  // 7 is a passive's score
      {1, "T2", "resposta.finalizada:" + detr + " resposta.finalizada:" + t2},
      {10, "t2", ""},  // tenant codes compare exactly
  };
  for (const auto& k : casos) {
    std::string id = pedido(k.inquilino);
    ASSERT_TRUE(patch(id, k.nota, std::nullopt, true, d));
    EXPECT_EQ(entregas(id), k.entregas) << k.nota << " " << k.inquilino;
  }
}

// Covers three patches that must write no event: one the database refuses, one without
// destinations and one for an unknown id.
TEST_F(Outbox, AFailedUpdateWritesNoEventAndNoDestinationWritesNone) {
  const std::vector<db::FiltroDestino> d = {filtro(nome("todas"))};
  std::string id = pedido();
  auto err = patch(id, 11, std::nullopt, true, d);  // the table's check refuses 11
  ASSERT_FALSE(err);
  // SQLSTATE 23514 is PostgreSQL's check_violation, so it was the table's constraint that refused
  // the score.
  EXPECT_EQ(err.error().SQLState(), "23514");
  EXPECT_EQ(entregas(id), "");
  // The status is unchanged too: the finish was undone together with the score.
  EXPECT_EQ(scalar("SELECT status FROM " + table + " WHERE id = '" + id + "'"), "pedido");

  // Without destinations the answer is still saved; there is just nobody to tell.
  ASSERT_TRUE(patch(id, 3, std::nullopt, true, {}));
  EXPECT_EQ(scalar("SELECT status FROM " + table + " WHERE id = '" + id + "'"), "respondido");
  EXPECT_EQ(entregas(id), "");
  ASSERT_TRUE(patch("00000000-0000-0000-0000-000000000000", 3, std::nullopt, true, d));
}

// Four threads empty one destination's queue in batches of up to three. The 60 s lease outlasts
// the test's own deadline, so no delivery can fall due twice.
TEST_F(Outbox, ConcurrentClaimersNeverShareADelivery) {
  const std::string dest = nome("crm");
  const std::vector<db::FiltroDestino> d = {filtro(dest)};
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(patch(pedido(), 9, std::nullopt, true, d));

  std::vector<std::string> got[4];
  std::vector<std::thread> ts;
  for (auto& g : got) {
    // g is captured as a reference to this round's array element, so each thread fills its own
    // vector without a lock.
    ts.emplace_back([&, &g = g] {
      for (;;) {
        auto lote = store().ClaimEntregas(c, dest, 3, 60s);
        ASSERT_TRUE(lote) << lote.error().Message();
        // An empty batch means there is nothing more to claim, and ends this thread.
        if (lote->empty()) return;
        for (auto& e : *lote) g.push_back(e.eventoID);
      }
    });
  }
  for (auto& t : ts) t.join();
  std::multiset<std::string> todos;
  for (auto& g : got) todos.insert(g.begin(), g.end());
  // All 60 were claimed, and the set below, also of 60, shows that none was claimed twice.
  EXPECT_EQ(todos.size(), 60u);
  EXPECT_EQ(std::set<std::string>(todos.begin(), todos.end()).size(), 60u);
  auto depois = store().ClaimEntregas(c, dest, 100, 60s);
  ASSERT_TRUE(depois);
  EXPECT_TRUE(depois->empty()) << "leased deliveries are not due";
}

// Follows three deliveries through two claims. One is delivered, one fails and waits for its
// retry, and one expires, dies and is brought back by hand.
TEST_F(Outbox, OutcomesDeliverRetryDieAndRetryByHand) {
  const std::string dest = nome("crm");
  const std::vector<db::FiltroDestino> d = {filtro(dest)};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(patch(pedido(), 2, "ruim", true, d));
  // The lease is this short so that it runs out at once and the same deliveries can be claimed
  // again.
  auto lote = store().ClaimEntregas(c, dest, 10, 1ms);
  ASSERT_TRUE(lote);
  ASSERT_EQ(lote->size(), 3u);
  const auto& e = (*lote)[0];
  EXPECT_EQ(e.tentativa, 1);
  EXPECT_EQ(e.tipo, "resposta.finalizada");
  EXPECT_EQ(e.nota, 2);
  EXPECT_EQ(e.justificativa, "ruim");
  EXPECT_EQ(e.produto, table.substr(4));
  EXPECT_EQ(e.inquilinoCodigo, "T1");
  EXPECT_TRUE(e.respondidoEm);

  std::this_thread::sleep_for(5ms);  // the 1 ms LeaseFor ran out: claimed again, attempt 2
  auto de_novo = store().ClaimEntregas(c, dest, 10, 60s);
  ASSERT_TRUE(de_novo);
  ASSERT_EQ(de_novo->size(), 3u);
  EXPECT_EQ((*de_novo)[0].tentativa, 2);

  const std::string ok = (*de_novo)[0].eventoID, falha = (*de_novo)[1].eventoID,
                    velha = (*de_novo)[2].eventoID;
  // Each outcome names the attempt it belongs to. The third reports attempt 1, but attempt 2 now
  // holds that delivery, so it must be ignored.
  std::vector<db::ResultadoEntrega> r = {
      resultado(ok, 2, 204, "", 0s), resultado(falha, 2, 500, "HTTP 500", 60s),
      resultado(velha, 1, std::nullopt, "timeout", 0s),  // a stale attempt's outcome
  };
  auto mortas = store().RecordResultados(c, dest, r, 3600s);
  // With a give-up age of an hour these new events cannot die yet, so the list of dead ones is
  // empty.
  ASSERT_TRUE(mortas) << mortas.error().Message();
  EXPECT_TRUE(mortas->empty());
  // Sums up a delivery as state, last HTTP status and whether it is due more than 30 seconds from
  // now. With waits of 0 or 60 seconds the last part is clear either way.
  auto estado = [&](const std::string& id) {
    return scalar(
        "SELECT estado || ' ' || coalesce(ultimo_status::text, '-') || ' ' ||"
        " (proxima_em > now() + interval '30 seconds')::text FROM"
        " uzonps_webhook_entregas WHERE evento_id = '" +
        id + "' AND destino = '" + dest + "'");
  };
  EXPECT_EQ(estado(ok), "entregue 204 true");
  EXPECT_EQ(estado(falha), "pendente 500 true");
  EXPECT_EQ(estado(velha), "pendente - true") << "still leased to attempt 2";

  // Past the give-up age a failure is final, and only a retry by hand brings it back.
  r = {resultado(velha, 2, std::nullopt, "timeout", 1s)};
  // A give-up age of zero makes any failure final. The attempt number is the current one this
  // time, so the outcome counts, and the id comes back in the list.
  mortas = store().RecordResultados(c, dest, r, 0s);
  ASSERT_TRUE(mortas);
  EXPECT_EQ(*mortas, std::vector<std::string>{velha});
  // The count covers every destination in the shared outbox, so the test looks up its own.
  auto contagem = store().CountEntregas(c);
  ASSERT_TRUE(contagem);
  auto minha = std::find_if(contagem->begin(), contagem->end(),
                            [&](const auto& k) { return k.destino == dest; });
  ASSERT_NE(minha, contagem->end());
  // The failed delivery is pending and the expired one dead; the delivered one is in neither
  // figure.
  EXPECT_EQ(minha->pendentes, 1);
  EXPECT_EQ(minha->mortas, 1);

  auto listadas = store().ListEntregas(c, db::ListaEntregas::Mortas, 1000);
  ASSERT_TRUE(listadas);
  EXPECT_TRUE(std::any_of(listadas->begin(), listadas->end(),
                          [&](const auto& l) { return l.eventoID == velha && l.destino == dest; }));

  EXPECT_EQ(store().RetryEntregaMorta(c, falha, dest), false) << "not dead";
  // A malformed id answers false like an unknown one, not with an error, which would not compare
  // equal to false.
  EXPECT_EQ(store().RetryEntregaMorta(c, "nao-e-uuid", dest), false);
  EXPECT_EQ(store().RetryEntregaMorta(c, velha, dest), true);
  // The final false means it is due at once.
  EXPECT_EQ(estado(velha), "pendente - false");
  auto devida = store().ClaimEntregas(c, dest, 10, 60s);
  ASSERT_TRUE(devida);
  // Only the revived delivery is due: one is delivered and the other still has its 60 seconds to
  // wait.
  ASSERT_EQ(devida->size(), 1u);
  EXPECT_EQ((*devida)[0].eventoID, velha);
  // A retry by hand does not restart the numbering, so a late outcome of attempt 1 or 2 still
  // cannot pass for this one.
  EXPECT_EQ((*devida)[0].tentativa, 3);
}

TEST_F(Outbox, OldDeliveredEventsAreDeletedAndTheRestKept) {
  const std::string dest = nome("crm");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(patch(pedido(), 9, std::nullopt, true, {filtro(dest)}));
  auto lote = store().ClaimEntregas(c, dest, 10, 60s);
  ASSERT_TRUE(lote);
  ASSERT_EQ(lote->size(), 3u);
  const std::string velho = (*lote)[0].eventoID, novo = (*lote)[1].eventoID,
                    pendente = (*lote)[2].eventoID;
  // The third delivery gets no outcome and stays undelivered.
  std::vector<db::ResultadoEntrega> r = {resultado(velho, 1, 200, "", 0s),
                                         resultado(novo, 1, 200, "", 0s)};
  ASSERT_TRUE(store().RecordResultados(c, dest, r, 3600s));
  // Both the delivered and the undelivered event are made 8 days old, past the 7 asked for below,
  // so that only delivery tells them apart.
  sql("UPDATE uzonps_webhook_eventos SET criado_em = now() - interval '8 days' WHERE id IN ('" +
      velho + "', '" + pendente + "')");
  auto n = store().DeleteEntregues(c, std::chrono::days(7), 1000);
  ASSERT_TRUE(n) << n.error().Message();
  // At least one, not exactly one: the deletion covers the whole outbox and may take old events of
  // others too.
  EXPECT_GE(*n, 1);
  // Names the remaining events, newest first, so that the expected text shows both which ones are
  // left and that the old delivered one is gone.
  EXPECT_EQ(scalar("SELECT string_agg(CASE id WHEN '" + velho + "' THEN 'velho' WHEN '" + novo +
                   "' THEN 'novo' ELSE 'pendente' END, ' ' ORDER BY criado_em DESC)"
                   " FROM uzonps_webhook_eventos WHERE tabela = '" +
                   table + "'"),
            "novo pendente")
      << "a week-old delivered event goes, a new one and an undelivered one stay";
}

}  // namespace
