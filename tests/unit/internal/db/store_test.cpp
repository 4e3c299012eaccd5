/*
 * Runs the survey store and the panel store against a real PostgreSQL database, with one product
 * table per test. The fixture names the product after the running test, drops what an earlier run
 * left and creates the table anew, so a test starts from an empty one. Tests act through the
 * stores and use raw SQL to set what the calls under test do not, such as a date in the past, then
 * check the outcome through the store or a one-value query. Several tests hold locks on a second
 * connection or start threads, to show that a decision stays single under contention.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/db/painel_store.hpp"
#include "internal/db/pesquisa_store.hpp"

#include "internal/db/schema.hpp"
#include "tests/unit/internal/db/pool_test.hpp"

namespace {

class StoreTest : public dbtest::PoolTest {
 protected:
  // The base SetUp has to come first, since the store and the table are both built on its pool_.
  // The order after that matters too: name, drop, create, and only then table, which the raw SQL
  // of the tests uses.
  void SetUp() override {
    PoolTest::SetUp();
    // A skip or failed assertion inside the base SetUp returns from that function only, so this
    // one has to stop by itself before it touches the pool.
    if (Parado()) return;
    store_.emplace(pool_);
    // The test OpenRequestWindowIs10Days, for example, works on product
    // store_openrequestwindowis10days and table nps_store_openrequestwindowis10days.
    produto =
        "store_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The cast to unsigned char is needed because std::tolower is undefined for a negative char.
    for (auto& ch : produto) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    sql("DROP TABLE IF EXISTS nps_" + produto);
    auto t = store().EnsureTableForProduto(c, produto);
    ASSERT_TRUE(t) << t.error().Message();
    tabela_ = *t;
    table = t->Name();
  }
  // Valid only once SetUp has run to its end; until then the optional is empty.
  db::PesquisaStore& store() { return *store_; }
  db::PainelStore painel() const { return db::PainelStore(pool_); }
  const db::ProdutoTable& tabela() const { return *tabela_; }
  static contratos::PedidoInput pedido(std::string_view produtoNome, std::string_view inquilino,
                                       std::string_view usuario) {
    return {.ProdutoNome = std::string(produtoNome),
            .InquilinoCodigo = std::string(inquilino),
            .InquilinoNome = "Inq",
            .UsuarioCodigo = std::string(usuario),
            .UsuarioNome = "Usu"};
  }
  // Inserts an open request and returns its id, or an empty string on failure. The check is an
  // EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
  std::string inserir(std::string_view inquilino, std::string_view usuario) {
    auto id = store().CreatePedido(c, tabela(), pedido("Produto", inquilino, usuario),
                                   {.userAgent = "", .ip = "192.0.2.7"});
    // The message is built only when the check fails, so error() is never called on a result that
    // holds a value.
    EXPECT_TRUE(id) << id.error().Message();
    return id.value_or("");
  }

  // One deadline covers all the calls of a test that use this context, so a query stuck on a lock
  // ends in an error instead of hanging the run.
  ctx::Context c = ctx::Context().WithTimeout(std::chrono::seconds(30));
  // Optional because the pool does not exist yet when the fixture is constructed; SetUp fills
  // both.
  std::optional<db::PesquisaStore> store_;
  std::optional<db::ProdutoTable> tabela_;
  std::string produto, table;
};

// One row is moved through the states with raw SQL, and each check differs from one that passes by
// a single condition: 44 days counts and 46 does not, and an answer marked invalid does not count
// however recent it is.
TEST_F(StoreTest, RecentAnswerWindowIs45DaysOfValidAnswers) {
  std::string id = inserir("T", "U");
  auto set = [&](const std::string& assignments) {
    sql("UPDATE " + table + " SET " + assignments + " WHERE id='" + id + "'");
  };
  auto recente = [&](std::string_view inq, std::string_view usu) {
    auto v = store().HasRespostaValidaRecente(c, tabela(), inq, usu);
    EXPECT_TRUE(v) << v.error().Message();
    return v.value_or(false);
  };
  EXPECT_FALSE(recente("T", "U")) << "a request still in status pedido never counts";
  set("status='respondido', respondido_em=now()-interval '44 days'");
  EXPECT_TRUE(recente("T", "U"));
  EXPECT_FALSE(recente("t", "U")) << "codes compare exactly";
  EXPECT_FALSE(recente("T", "u"));
  set("valida=false");
  EXPECT_FALSE(recente("T", "U"));
  set("valida=true, respondido_em=now()-interval '46 days'");
  EXPECT_FALSE(recente("T", "U"));
  set("respondido_em=now(), usuario_codigo=NULL");
  // The answer is fresh and valid again, so only the code decides: a NULL user code must not match
  // an empty one.
  EXPECT_FALSE(recente("T", ""));
}

// The limit is tested from both sides, at 9 and 11 days, so that the time the test itself takes
// cannot tip a result.
TEST_F(StoreTest, OpenRequestWindowIs10Days) {
  std::string id = inserir("T", "U");
  auto aberto = [&] { return store().HasPedidoEmAbertoRecente(c, tabela(), "T", "U").value(); };
  EXPECT_TRUE(aberto());
  sql("UPDATE " + table + " SET pedido_criado_em=now()-interval '9 days' WHERE id='" + id + "'");
  EXPECT_TRUE(aberto());
  sql("UPDATE " + table + " SET pedido_criado_em=now()-interval '11 days' WHERE id='" + id + "'");
  EXPECT_FALSE(aberto());
  // The date goes back to now, so that the status alone is what makes the request stop counting as
  // open.
  sql("UPDATE " + table + " SET pedido_criado_em=now(), status='respondido' WHERE id='" + id + "'");
  EXPECT_FALSE(aberto());
}

TEST_F(StoreTest, DecidePedidoOpensOneSurveyAndThenFollowsTheRules) {
  using R = db::PesquisaStore::DecisaoPedido::Resultado;
  auto decidir = [&](std::string_view produtoNome) {
    return store().DecidePedido(c, pedido(produtoNome, "T", "U"), {.userAgent = "", .ip = ""});
  };
  // The blanks around the name must be trimmed before the table is looked up; the product returned
  // below is the trimmed one.
  auto primeira = decidir(" " + produto + " ");
  ASSERT_EQ(primeira.resultado, R::PodeAbrir) << (primeira.erro ? primeira.erro->Message() : "");
  EXPECT_EQ(primeira.id.size(), 36u);
  EXPECT_EQ(primeira.produto, produto);
  // The row the first decision inserted is what refuses this one.
  EXPECT_EQ(decidir(produto).resultado, R::PedidoEmAberto);
  sql("UPDATE " + table + " SET status='respondido', respondido_em=now() WHERE id='" + primeira.id +
      "'");
  // With that row answered just now it is no longer open, and the refusal changes to the recent
  // answer.
  EXPECT_EQ(decidir(produto).resultado, R::RespostaRecente);
  // Neither refusal may leave a row behind.
  EXPECT_EQ(scalar("SELECT count(*)::text FROM " + table), "1");
  EXPECT_EQ(decidir("!!!").resultado, R::ProdutoInvalido);
}

// The rules hold for simultaneous requests of one user: they take turns, and only the first
// finds nothing that refuses it.
TEST_F(StoreTest, SimultaneousDecisionsForOneUserOpenOneSurvey) {
  using R = db::PesquisaStore::DecisaoPedido::Resultado;
  std::vector<std::thread> threads;
  // Sized before the threads start: each thread writes its own element and the vector never
  // reallocates, so no lock is needed.
  std::vector<R> resultados(16);
  for (std::size_t i = 0; i < resultados.size(); ++i) {
    // The index is captured by value, because the loop goes on changing its own while the threads
    // run.
    threads.emplace_back([&, i] {
      resultados[i] = store().DecidePedido(c, pedido(produto, "T", "U"), {}).resultado;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::ranges::count(resultados, R::PodeAbrir), 1);
  // Every one of the other 15 must see the winner's row. Two that checked before either inserted
  // would both open a survey.
  EXPECT_EQ(std::ranges::count(resultados, R::PedidoEmAberto), 15);
  EXPECT_EQ(scalar("SELECT count(*)::text FROM " + table), "1");
}

// With only an index missing the batch runs all the same: its insert stands, once, and the
// table is completed after it.
TEST_F(StoreTest, DecidePedidoOnATableMissingAnIndexInsertsOnce) {
  using R = db::PesquisaStore::DecisaoPedido::Resultado;
  // The table itself stays usable, so the decision's statements can all run without this index.
  sql("DROP INDEX idx_nps_pedido_aberto_" + table);
  auto d = store().DecidePedido(c, pedido(produto, "T", "U"), {});
  ASSERT_EQ(d.resultado, R::PodeAbrir) << (d.erro ? d.erro->Message() : "");
  EXPECT_EQ(scalar("SELECT count(*)::text FROM " + table), "1");
  // The request leaves an existing table as it is: start-up adds the index.
  EXPECT_EQ(scalar("SELECT (to_regclass('idx_nps_pedido_aberto_" + table + "') IS NOT NULL)::text"),
            "false");
}

// Another session holds the table locked: the decision waits until the deadline in its first
// check, records nothing, and says which step failed.
TEST_F(StoreTest, DecidePedidoOnALockedTableFailsItsCheck) {
  using R = db::PesquisaStore::DecisaoPedido::Resultado;
  using E = db::PesquisaStore::DecisaoPedido::Etapa;
  auto locker = pool_->Acquire(c);
  ASSERT_TRUE(locker);
  // LOCK TABLE without a mode takes ACCESS EXCLUSIVE, which blocks even a plain SELECT, and it
  // lasts until the transaction ends.
  ASSERT_TRUE((*locker)->Exec(c, "BEGIN; LOCK TABLE " + table));
  // The decision gets a short deadline of its own, so that c is still alive for the ROLLBACK and
  // the count that follow.
  auto d = store().DecidePedido(ctx::Context().WithTimeout(std::chrono::milliseconds(300)),
                                pedido(produto, "T", "U"), {});
  // The lock is given up before the outcome is checked, because the count at the end reads the
  // same table and would wait for it.
  ASSERT_TRUE((*locker)->Exec(c, "ROLLBACK"));
  ASSERT_EQ(d.resultado, R::Falha);
  EXPECT_EQ(d.etapa, E::RespostaRecente);
  EXPECT_TRUE(d.erro->Is(ctx::ErrDeadlineExceeded)) << d.erro->Message();
  EXPECT_EQ(scalar("SELECT count(*)::text FROM " + table), "0");
}

// The first request of a new product finds no table; another session's creation commits
// while the batch waits for the user's turn, so the batch runs whole on that table. Its insert
// is the decision: run again, it would find its own row and refuse the user.
TEST_F(StoreTest, DecidePedidoOnATableMadeWhileItWaitedOpensOnce) {
  using R = db::PesquisaStore::DecisaoPedido::Resultado;
  sql("DROP TABLE " + table);
  // This must be the very text DecidePedido hashes for tenant T and user U on this table. With any
  // other key the decision would not queue behind this session.
  const std::string chave = "'" + table + "|1|TU'";
  // This session takes the user's turn first and keeps it until its transaction ends, which holds
  // the decision at a known point.
  auto vez = pool_->Acquire(c);
  ASSERT_TRUE(vez);
  ASSERT_TRUE(
      (*vez)->Exec(c, "BEGIN; SELECT pg_advisory_xact_lock(hashtextextended(" + chave + ", 0))"));
  db::PesquisaStore::DecisaoPedido d;
  std::thread decisao([&] { d = store().DecidePedido(c, pedido(produto, "T", "U"), {}); });
  // pg_locks shows a 64-bit advisory key in two halves, the low one in objid, so the hash is
  // masked to its low 32 bits. A row not yet granted means the decision has reached the lock and
  // is waiting.
  const std::string esperando =
      "SELECT count(*)::text FROM pg_locks WHERE locktype = 'advisory' AND NOT granted"
      " AND objid::int8 = (hashtextextended(" +
      chave + ", 0) & 4294967295)";
  // Polls up to 500 times with 10 ms between, about five seconds, instead of trusting one fixed
  // sleep.
  for (int i = 0; i < 500 && scalar(esperando) != "1"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(scalar(esperando), "1");
  // The table has to be created while the decision waits, so after the poll and before the
  // ROLLBACK that lets the decision go on.
  EXPECT_TRUE(db::EnsureNPSTable(c, *pool_, table));
  ASSERT_TRUE((*vez)->Exec(c, "ROLLBACK"));
  // The thread writes d, so it may be read only after the join.
  decisao.join();
  ASSERT_EQ(d.resultado, R::PodeAbrir) << (d.erro ? d.erro->Message() : "");
  EXPECT_EQ(scalar("SELECT count(*)::text FROM " + table), "1");
}

TEST_F(StoreTest, CreatePedidoStoresTheRowAsSent) {
  contratos::PedidoInput in{.ProdutoNome = "Meu Produto",
                            .InquilinoCodigo = "T",
                            .InquilinoNome = "Inq",
                            .UsuarioCodigo = "U",
                            .UsuarioNome = "Usu"};
  auto id =
      store().CreatePedido(c, tabela(), in, {.userAgent = "Navegador/2", .ip = "2001:db8::1"});
  ASSERT_TRUE(id) << id.error().Message();
  EXPECT_EQ(id->size(), 36u);
  // concat_ws leaves out NULL arguments together with their separator. The three bars after the
  // product therefore show that e-mail and telephone are empty strings: as NULLs they would give
  // "Meu Produto|pedido".
  EXPECT_EQ(scalar("SELECT concat_ws('|', produto_nome, usuario_email, usuario_telefone, status,"
                   " origem, valida, user_agent, ip_real, nota IS NULL, respondido_em IS NULL)"
                   " FROM " +
                   table + " WHERE id='" + *id + "'"),
            "Meu Produto|||pedido|widget_iframe|t|Navegador/2|2001:db8::1|t|t");
  EXPECT_EQ(scalar("SELECT (usuario_email = '' AND usuario_telefone = '')::text FROM " + table +
                   " WHERE id='" + *id + "'"),
            "true");
}

TEST_F(StoreTest, GetRegistroAnswersMissingAndMalformedIdsAlike) {
  // No record can have an id that is no UUID: it is unknown, not a database failure.
  for (std::string_view id : {"6f1c2b0a-1111-4222-8333-444455556666", "abc", ""}) {
    auto missing = store().GetRegistro(c, tabela(), id);
    ASSERT_FALSE(missing) << id;
    EXPECT_TRUE(missing.error().Is(pg::ErrNoRows)) << id;
    // Patching an id that matches no record is a success that changes nothing, unlike reading it.
    EXPECT_TRUE(store().PatchRegistro(c, tabela(), id, contratos::PatchInput{.Nota = 5})) << id;
  }

  std::string id = inserir("T", "U");
  auto reg = store().GetRegistro(c, tabela(), id);
  ASSERT_TRUE(reg) << reg.error().Message();
  EXPECT_EQ(reg->ID, id);
  EXPECT_EQ(reg->Status, "pedido");
  EXPECT_FALSE(reg->Nota);
  EXPECT_FALSE(reg->Justificativa);
  EXPECT_FALSE(reg->RespondidoEm);
}

TEST_F(StoreTest, PatchRegistroKeepsFirstAnswerTimeAndNeverReopens) {
  std::string id = inserir("T", "U");
  // Moves the update time back an hour, so that the check for the last minute can only pass if the
  // patch renewed it.
  sql("UPDATE " + table + " SET atualizado_em = now() - interval '1 hour' WHERE id='" + id + "'");
  // A score alone does not finish the survey: the status must stay pedido.
  ASSERT_TRUE(store().PatchRegistro(c, tabela(), id, {.Nota = 8}));
  EXPECT_EQ(
      scalar("SELECT concat_ws('|', nota, status, atualizado_em > now() - interval '1 minute')"
             " FROM " +
             table + " WHERE id='" + id + "'"),
      "8|pedido|t");

  ASSERT_TRUE(store().PatchRegistro(c, tabela(), id, {.Justificativa = "ok", .Finalizar = true}));
  std::string primeiro =
      scalar("SELECT respondido_em::text FROM " + table + " WHERE id='" + id + "'");
  // Makes the clock move on, so that a second finish that rewrote respondido_em would store a
  // different time.
  sql("SELECT pg_sleep(0.01)");
  ASSERT_TRUE(store().PatchRegistro(c, tabela(), id, {.Finalizar = true}));
  // An empty comment is a value and replaces "ok", while an absent score leaves the 8. Finalizar =
  // false must not reopen the record.
  ASSERT_TRUE(store().PatchRegistro(c, tabela(), id, {.Justificativa = "", .Finalizar = false}));
  EXPECT_EQ(scalar("SELECT concat_ws('|', respondido_em::text, status, nota, justificativa = '')"
                   " FROM " +
                   table + " WHERE id='" + id + "'"),
            primeiro + "|respondido|8|t");

  EXPECT_TRUE(
      store().PatchRegistro(c, tabela(), "6f1c2b0a-1111-4222-8333-444455556666", {.Nota = 3}));
}

// --- panel queries ---------------------------------------------------------------------

TEST_F(StoreTest, MonthlyNpsRoundsHalvesUpAndSkipsInvalidAnswers) {
  // Month offsets from the current month, each with the scores answered then.
  struct Mes {
    int atras;
    std::vector<std::optional<int>> notas;
    std::int64_t nps;
  };
  // The score is 100 * (promoters - detractors) / answers, with 9 and 10 as promoters and 6 and
  // below as detractors. One detractor in eight gives -12.5, which rounds up to -12. In the last
  // month the answer without a score counts only in the total: 2 of 3 is 66.7, so 67.
  std::vector<Mes> meses = {
      {11, {1, 2, 6}, -100},
      {10, {9, 10}, 100},
      {9, {9, 10, 3}, 33},
      {8, {9, 3, 4}, -33},
      {7, {9, 1, 2, 3, 7, 7, 8, 8, 7, 8}, -20},
      {6, {1, 7, 7, 7, 7, 7, 7, 7}, -12},
      {5, {std::nullopt, 9, 10}, 67},
  };
  for (const auto& m : meses) {
    for (auto nota : m.notas) {
      // Counting from the first day of the month keeps each row in its intended month, whatever
      // day the test runs.
      std::string quando = "date_trunc('month', now()) - interval '" + std::to_string(m.atras) +
                           " months' + interval '3 days'";
      sql("INSERT INTO " + table +
          " (inquilino_codigo, inquilino_nome, usuario_nome, status,"
          " respondido_em, nota) VALUES ('T', 'I', 'U', 'respondido', " +
          quando + ", " + (nota ? std::to_string(*nota) : "NULL") + ")");
    }
  }
  // The only answer of the current month is invalid, so that month must not appear at all.
  sql("INSERT INTO " + table +
      " (inquilino_codigo, inquilino_nome, usuario_nome, status,"
      " respondido_em, nota, valida) VALUES ('T','I','U','respondido', now(), 1, false)");
  // Thirteen months back lies outside the twelve asked for.
  sql("INSERT INTO " + table +
      " (inquilino_codigo, inquilino_nome, usuario_nome, status,"
      " respondido_em, nota) VALUES ('T','I','U','respondido',"
      " date_trunc('month', now()) - interval '13 months', 9)");

  auto got = painel().NPSMesAMes(c, tabela(), 12);
  ASSERT_TRUE(got) << got.error().Message();
  // Months without a valid answer give no row, so the result lines up index by index with meses,
  // oldest first.
  ASSERT_EQ(got->size(), meses.size());
  for (std::size_t i = 0; i < meses.size(); ++i) {
    EXPECT_EQ((*got)[i].NPS, meses[i].nps) << (*got)[i].Mes;
    EXPECT_EQ((*got)[i].Total, static_cast<std::int64_t>(meses[i].notas.size()));
  }
  EXPECT_EQ((*got)[6].Promotores, 2);
  EXPECT_EQ((*got)[0].Detratores, 3);
}

TEST_F(StoreTest, AnswerListPagesAndFiltersLowScores) {
  for (int i = 0; i < 120; ++i) {
    // Every third answer has no score; the others run from 1 to 10. Row i was answered i minutes
    // ago, so U0 is the newest.
    std::string nota = i % 3 == 0 ? "NULL" : std::to_string(i % 10 + 1);
    sql("INSERT INTO " + table +
        " (inquilino_codigo, inquilino_nome, usuario_nome, status,"
        " respondido_em, nota) VALUES ('T','I','U" +
        std::to_string(i) + "','respondido', now() - interval '" + std::to_string(i) +
        " minutes', " + nota + ")");
  }
  // An open request is no answer. Were it listed, page 3 below would hold 21 rows instead of 20.
  sql("INSERT INTO " + table +
      " (inquilino_codigo, inquilino_nome, usuario_nome, status) VALUES"
      " ('T','I','aberto','pedido')");
  auto page = [&](std::int64_t pagina, std::int64_t por, bool baixas) {
    auto r = painel().ListarRespostas(
        c, tabela(), {.SomenteNotasBaixas = baixas, .Pagina = pagina, .PorPagina = por});
    EXPECT_TRUE(r) << r.error().Message();
    return r.value_or(std::vector<contratos::RespostaPainel>{});
  };
  // Page 0 with size 0 falls back to the first page of 50.
  EXPECT_EQ(page(0, 0, false).size(), 50u);
  EXPECT_EQ(page(1, 500, false).front().UsuarioNome, "U0");
  EXPECT_EQ(page(3, 50, false).size(), 20u);
  // Pages 1 and 2 hold U0 to U99, so page 3 starts at U100 and has the remaining 20.
  EXPECT_EQ(page(3, 50, false).front().UsuarioNome, "U100");
  EXPECT_TRUE(page(4, 50, false).empty());
  // Multiplying this page number by 50 would overflow 64 bits; the store must still answer with an
  // empty page.
  EXPECT_TRUE(page(std::numeric_limits<std::int64_t>::max(), 50, false).empty());
  for (const auto& r : page(1, 200, true)) {
    // The filter must also drop answers without a score, not only the high ones.
    ASSERT_TRUE(r.Nota);
    EXPECT_LE(*r.Nota, 6);
  }
}

TEST_F(StoreTest, AnswerListShowsAndFiltersTheLanguage) {
  // NULL: a row from before the column, answered in the default language.
  for (std::string idioma : {"'es'", "'en'", "'pt-BR'", "NULL", "'es'"}) {
    sql("INSERT INTO " + table +
        " (inquilino_codigo, inquilino_nome, usuario_nome, status, respondido_em, nota, idioma)"
        " VALUES ('T','I','U','respondido', now(), 8, " +
        idioma + ")");
  }
  auto idiomas = [&](std::optional<std::string> filtro) {
    auto r =
        painel().ListarRespostas(c, tabela(), {.Pagina = 1, .PorPagina = 50, .Idioma = filtro});
    EXPECT_TRUE(r) << r.error().Message();
    // A multiset keeps duplicates and ignores order, which is not what this test is about.
    std::multiset<std::string> out;
    for (const auto& resposta : r.value_or(std::vector<contratos::RespostaPainel>{})) {
      out.insert(resposta.Idioma);
    }
    return out;
  };
  // The NULL row is shown as pt-BR, which makes two of them; the filter on pt-BR below must find
  // both as well.
  EXPECT_EQ(idiomas(std::nullopt),
            (std::multiset<std::string>{"en", "es", "es", "pt-BR", "pt-BR"}));
  EXPECT_EQ(idiomas("es"), (std::multiset<std::string>{"es", "es"}));
  EXPECT_EQ(idiomas("pt-BR"), (std::multiset<std::string>{"pt-BR", "pt-BR"}));
  EXPECT_TRUE(idiomas("fr").empty());
}

TEST_F(StoreTest, ProductListReadsTheCurrentSchemaOnly) {
  // IF NOT EXISTS lets the test run again on a database that already has these objects.
  sql("CREATE SCHEMA IF NOT EXISTS outro; CREATE TABLE IF NOT EXISTS outro.nps_escondido (x int);"
      " CREATE TABLE IF NOT EXISTS npsx (x int)");
  auto got = painel().ListarProdutos(c);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_NE(std::find(got->begin(), got->end(), produto), got->end());
  EXPECT_NE(std::find(got->begin(), got->end(), "npsx"), got->end());
  // This is the name outro.nps_escondido would be listed under if the query looked beyond the
  // current schema.
  EXPECT_EQ(std::find(got->begin(), got->end(), "escondido"), got->end());
}

}  // namespace
