/*
 * Tests the panel's sessions from the cookie value to the table row. Opening a session hands out a
 * random value while the table keeps its SHA-256 digest, and looking one up takes all the cookie
 * values of a request. Sessions of the built-in password hang on the key and that password; those
 * of an account hang on the key and on the account's generation, so a change to the account ends
 * them. The tests use the store and plain SQL to change rows behind the back of SessoesPainel.
 */
#include "internal/uzonps/painel/sessao_painel.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "internal/db/painel_store.hpp"
#include "internal/uzonps/painel/cripto.hpp"
#include "tests/unit/internal/db/pool_test.hpp"

namespace {

using uzonps::SessoesPainel;

TEST(DigestsDeSessao, OnlyValuesOfTheSessionFormAndAFewOfThem) {
  const std::string a(64, 'a'), b(64, 'b');
  // Just a and b survive: the others are too short, too long, in upper case or not hexadecimal,
  // and the repeated a counts once. The digests keep the order in which the values came.
  const std::vector<std::string> valores = {
      "x", a, a, std::string(64, 'A'), a + "0", b, std::string(63, 'c'), std::string(64, 'g')};
  EXPECT_EQ(uzonps::DigestsDeSessao(valores),
            (std::vector<std::string>{uzonps::Sha256Hex(a), uzonps::Sha256Hex(b)}));
  // Ten good values give four digests, so a request stuffed with cookies cannot make the lookup
  // grow.
  std::vector<std::string> muitos;
  for (char c : std::string("0123456789")) muitos.push_back(std::string(64, c));
  EXPECT_EQ(uzonps::DigestsDeSessao(muitos).size(), 4u);
}

// Most of these tests can share a database, since a session is found by its random value. Those
// that need more isolation call BancoProprio first.
class SessoesPainelDB : public dbtest::PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    if (Parado()) return;
    store_.emplace(pool_);
    ASSERT_TRUE(store_->EnsureSessoesPainel(c));
    ASSERT_TRUE(store_->EnsureSessoesPainel(c)) << "a second start finds it there";
  }
  // For the tests that make accounts or remake the table: a database of their own, which tests
  // running at once in other processes do not share.
  void BancoProprio() {
    const auto* t = testing::UnitTest::GetInstance()->current_test_info();
    EmBancoProprio(fmt::format("nps_t_{:x}", std::hash<std::string>{}(std::string(t->name()))));
    // Replaces the store from SetUp with one on the pool as it now stands; the table has to be
    // ensured again, this being another database.
    store_.emplace(pool_);
    ASSERT_TRUE(store_->EnsureSessoesPainel(c));
  }
  // A failed query is recorded as a test failure here, so a false from a database error cannot
  // quietly satisfy an EXPECT_FALSE.
  bool aberta(const SessoesPainel& s, const std::vector<std::string>& valores) {
    auto got = s.Aberta(c, valores);
    EXPECT_TRUE(got) << got.error().Message();
    return got && got->has_value();
  }

  ctx::Context c;
  std::optional<db::PainelStore> store_;
};

TEST_F(SessoesPainelDB, OpenUntilEndedAndOnlyUnderItsScope) {
  const std::string chave(32, 'k');
  const SessoesPainel s(*store_, chave, "senha");
  auto a = s.Abrir(c), b = s.Abrir(c);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 64u);
  EXPECT_NE(*a, *b);
  // Nothing about a session lives in the object: the same store, key and password are enough to
  // find it again.
  EXPECT_TRUE(aberta(SessoesPainel(*store_, chave, "senha"), {*a})) << "another instance";
  EXPECT_TRUE(aberta(s, {"lixo", *a})) << "a planted cookie beside the real one";
  EXPECT_FALSE(aberta(SessoesPainel(*store_, chave, "senha nova"), {*a}));
  EXPECT_FALSE(aberta(SessoesPainel(*store_, std::string(32, 'x'), "senha"), {*a}));
  // The digest has the form of a session value, 64 hexadecimal digits, but it is hashed once more
  // on the way in and so matches no row.
  EXPECT_FALSE(aberta(s, {uzonps::Sha256Hex(*a)})) << "the stored digest is no cookie";
  EXPECT_FALSE(aberta(s, {}));

  ASSERT_TRUE(s.Encerrar(c, std::vector<std::string>{*a}));
  EXPECT_FALSE(aberta(s, {*a}));
  EXPECT_TRUE(aberta(s, {*b})) << "a logout ends that session only";

  // Moves the expiry into the past in place of waiting for it.
  ASSERT_TRUE(pool_->Exec(c,
                          "UPDATE uzonps_sessoes_painel SET expira_em = now() - interval '1 "
                          "second' WHERE id_hash = $1",
                          {uzonps::Sha256Hex(*b)}));
  EXPECT_FALSE(aberta(s, {*b})) << "expired";
  ASSERT_TRUE(s.Abrir(c));
  // Starts at -1 so that a scan that wrote nothing cannot be taken for a count of zero.
  std::int64_t vencidas = -1;
  ASSERT_TRUE(pool_
                  ->QueryRow(c, "SELECT count(*) FROM uzonps_sessoes_painel WHERE id_hash = $1",
                             {uzonps::Sha256Hex(*b)})
                  .Scan(vencidas));
  EXPECT_EQ(vencidas, 0) << "a login clears expired sessions";
}

TEST_F(SessoesPainelDB, AnAccountsSessionEndsWithEachChangeOfItsAccount) {
  // A failed ASSERT inside the helper leaves only the helper; this wrapper makes it end the test
  // as well.
  ASSERT_NO_FATAL_FAILURE(BancoProprio());
  const std::string chave(32, 'k');
  const SessoesPainel s(*store_, chave, "senha");
  // The store takes the last argument as the hash and does not check it, so "h" is enough where no
  // password is verified.
  auto id = store_->CreateContaPainel(c, "Ana@Exemplo.com", "Ana", "analista", "h");
  ASSERT_TRUE(id) << id.error().Message();
  EXPECT_TRUE(store_->CreateContaPainel(c, "ana@exemplo.COM", "", "leitor", "h")
                  .error()
                  .Is(db::ErrContaExistente))
      << "e-mails are one account whatever their case";
  auto conta = store_->GetContaPainel(c, "ANA@exemplo.com");
  ASSERT_TRUE(conta && *conta);
  // The e-mail is kept as it was typed, although the lookup ignores case.
  EXPECT_EQ((*conta)->email, "Ana@Exemplo.com");

  // Reads the account anew on each call, because AbrirConta must be given the current generation
  // and the changes below move it.
  auto abrir = [&] {
    auto conta = store_->GetContaPainel(c, "ana@exemplo.com");
    auto v = s.AbrirConta(c, (*conta)->id, (*conta)->geracao);
    EXPECT_TRUE(v && *v);
    // The first value_or covers an error and the second a refusal; both have already failed the
    // check above, and the empty text matches no session.
    return v.value_or(std::nullopt).value_or("");
  };
  const std::string valor = abrir();
  auto sessao = s.Aberta(c, std::vector<std::string>{valor});
  ASSERT_TRUE(sessao && *sessao);
  EXPECT_EQ((*sessao)->contaId, *id);
  EXPECT_EQ((*sessao)->email, "Ana@Exemplo.com");
  EXPECT_EQ((*sessao)->papel, "analista");
  EXPECT_TRUE(aberta(SessoesPainel(*store_, chave, "senha nova"), {valor}))
      << "the built-in password's change leaves accounts' sessions alone";
  // The key counts for accounts' sessions too, unlike the built-in password.
  EXPECT_FALSE(aberta(SessoesPainel(*store_, std::string(32, 'x'), "senha"), {valor}));

  using Mudanca = std::function<std::expected<bool, pg::Error>()>;
  // Disabling has to come last: the loop opens a session before each change, and a disabled
  // account opens none.
  const std::vector<std::pair<std::string, Mudanca>> mudancas = {
      {"role", [&] { return store_->SetPapelContaPainel(c, *id, "leitor"); }},
      {"password", [&] { return store_->SetSenhaContaPainel(c, *id, "h2"); }},
      {"disabled", [&] { return store_->SetAtivaContaPainel(c, *id, false); }},
  };
  for (const auto& [nome, mudar] : mudancas) {
    const std::string v = abrir();
    ASSERT_TRUE(aberta(s, {v})) << nome;
    auto ok = mudar();
    ASSERT_TRUE(ok && *ok) << nome;
    EXPECT_FALSE(aberta(s, {v})) << nome;
  }
  auto desativada = store_->GetContaPainel(c, "ana@exemplo.com");
  // Uses the current generation, so that being disabled is the one reason left for the refusal.
  auto v = s.AbrirConta(c, *id, (*desativada)->geracao);
  ASSERT_TRUE(v);
  EXPECT_FALSE(*v) << "a disabled account opens no session";
  auto velha = s.AbrirConta(c, *id, (*desativada)->geracao - 1);
  ASSERT_TRUE(store_->SetAtivaContaPainel(c, *id, true));
  // An error would turn into "x" and fail the check, so only a call that worked and gave no
  // session passes.
  EXPECT_FALSE(velha.value_or("x")) << "nor one checked against an older generation";
  // Changing an account that does not exist is an answer of false, not an error; value_or(true)
  // makes an error fail here.
  EXPECT_FALSE(store_->SetPapelContaPainel(c, *id + 1000, "leitor").value_or(true));
}

TEST_F(SessoesPainelDB, ASessionsTableFromBeforeAccountsGainsTheirColumns) {
  ASSERT_NO_FATAL_FAILURE(BancoProprio());
  // Puts back the table without the account columns, as a database from before them would have it.
  ASSERT_TRUE(pool_->Exec(c,
                          "DROP TABLE uzonps_sessoes_painel; CREATE TABLE uzonps_sessoes_painel ("
                          "id_hash text PRIMARY KEY, escopo text NOT NULL,"
                          " criada_em timestamptz NOT NULL DEFAULT now(),"
                          " expira_em timestamptz NOT NULL)"));
  const SessoesPainel s(*store_, std::string(32, 'k'), "senha");
  // Opened before the upgrade below, so that there is a row which the added columns must leave
  // usable.
  auto antiga = s.Abrir(c);
  ASSERT_TRUE(antiga);
  ASSERT_TRUE(store_->EnsureSessoesPainel(c));
  EXPECT_TRUE(aberta(s, {*antiga})) << "the built-in administrator's session stays open";
  auto id = store_->CreateContaPainel(c, "b@exemplo.com", "", "leitor", "h");
  ASSERT_TRUE(id);
  // 1 is the generation of an account that has just been created.
  auto v = s.AbrirConta(c, *id, 1);
  // The message is read only after a failure, as v may also hold a success without a session,
  // where there is no error to ask.
  ASSERT_TRUE(v && *v) << (v ? "" : v.error().Message());
}

}  // namespace
