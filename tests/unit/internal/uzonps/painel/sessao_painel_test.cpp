#include "internal/uzonps/painel/sessao_painel.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "internal/db/painel_store.hpp"
#include "internal/uzonps/painel/cripto.hpp"
#include "tests/unit/internal/db/pool_test.hpp"

namespace {

using uzonps::SessoesPainel;

TEST(DigestsDeSessao, OnlyValuesOfTheSessionFormAndAFewOfThem) {
  const std::string a(64, 'a'), b(64, 'b');
  const std::vector<std::string> valores = {
      "x", a, a, std::string(64, 'A'), a + "0", b, std::string(63, 'c'), std::string(64, 'g')};
  EXPECT_EQ(uzonps::DigestsDeSessao(valores),
            (std::vector<std::string>{uzonps::Sha256Hex(a), uzonps::Sha256Hex(b)}));
  std::vector<std::string> muitos;
  for (char c : std::string("0123456789")) muitos.push_back(std::string(64, c));
  EXPECT_EQ(uzonps::DigestsDeSessao(muitos).size(), 4u);
}

class SessoesPainelDB : public dbtest::PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    if (Parado()) return;
    store_.emplace(pool_);
    ASSERT_TRUE(store_->EnsureSessoesPainel(c));
    ASSERT_TRUE(store_->EnsureSessoesPainel(c)) << "a second start finds it there";
  }
  bool aberta(const SessoesPainel& s, const std::vector<std::string>& valores) {
    auto got = s.Aberta(c, valores);
    EXPECT_TRUE(got) << got.error().Message();
    return got.value_or(false);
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
  EXPECT_TRUE(aberta(SessoesPainel(*store_, chave, "senha"), {*a})) << "another instance";
  EXPECT_TRUE(aberta(s, {"lixo", *a})) << "a planted cookie beside the real one";
  EXPECT_FALSE(aberta(SessoesPainel(*store_, chave, "senha nova"), {*a}));
  EXPECT_FALSE(aberta(SessoesPainel(*store_, std::string(32, 'x'), "senha"), {*a}));
  EXPECT_FALSE(aberta(s, {uzonps::Sha256Hex(*a)})) << "the stored digest is no cookie";
  EXPECT_FALSE(aberta(s, {}));

  ASSERT_TRUE(s.Encerrar(c, std::vector<std::string>{*a}));
  EXPECT_FALSE(aberta(s, {*a}));
  EXPECT_TRUE(aberta(s, {*b})) << "a logout ends that session only";

  ASSERT_TRUE(pool_->Exec(c,
                          "UPDATE uzonps_sessoes_painel SET expira_em = now() - interval '1 "
                          "second' WHERE id_hash = $1",
                          {uzonps::Sha256Hex(*b)}));
  EXPECT_FALSE(aberta(s, {*b})) << "expired";
  ASSERT_TRUE(s.Abrir(c));
  std::int64_t vencidas = -1;
  ASSERT_TRUE(pool_
                  ->QueryRow(c, "SELECT count(*) FROM uzonps_sessoes_painel WHERE id_hash = $1",
                             {uzonps::Sha256Hex(*b)})
                  .Scan(vencidas));
  EXPECT_EQ(vencidas, 0) << "a login clears expired sessions";
}

}  // namespace
