#include "internal/uzonps/sessao_painel.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "internal/db/pool.hpp"
#include "internal/db/sessoes_painel.hpp"
#include "internal/uzonps/cripto.hpp"

namespace {

using uzonps::SessoesPainel;

TEST(DigestsDeSessao, OnlyValuesOfTheSessionFormAndAFewOfThem) {
  const std::string a(64, 'a'), b(64, 'b');
  const std::vector<std::string> valores = {
      "x", a, a, std::string(64, 'A'), a + "0", b, std::string(63, 'c'), std::string(64, 'g')};
  EXPECT_EQ(uzonps::digestsDeSessao(valores),
            (std::vector<std::string>{uzonps::sha256Hex(a), uzonps::sha256Hex(b)}));
  std::vector<std::string> muitos;
  for (char c : std::string("0123456789")) muitos.push_back(std::string(64, c));
  EXPECT_EQ(uzonps::digestsDeSessao(muitos).size(), 4u);
}

class SessoesPainelDB : public testing::Test {
 protected:
  void SetUp() override {
    const char* url = std::getenv("NPS_TEST_DATABASE_URL");
    if (!url || !*url) GTEST_SKIP() << "NPS_TEST_DATABASE_URL is not set";
    auto pool = db::NewPool(c, url);
    ASSERT_TRUE(pool) << pool.error().Message();
    pool_ = *pool;
    ASSERT_TRUE(db::EnsureSessoesPainel(c, *pool_));
    ASSERT_TRUE(db::EnsureSessoesPainel(c, *pool_)) << "a second start finds it there";
  }
  void TearDown() override {
    if (pool_) pool_->Close();
  }

  bool aberta(const SessoesPainel& s, const std::vector<std::string>& valores) {
    auto got = s.Aberta(c, valores);
    EXPECT_TRUE(got) << got.error().Message();
    return got.value_or(false);
  }

  ctx::Context c;
  std::shared_ptr<pg::Pool> pool_;
};

TEST_F(SessoesPainelDB, OpenUntilEndedAndOnlyUnderItsScope) {
  const std::string chave(32, 'k');
  const SessoesPainel s(pool_, chave, "senha");
  auto a = s.Abrir(c), b = s.Abrir(c);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 64u);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(aberta(SessoesPainel(pool_, chave, "senha"), {*a})) << "another instance";
  EXPECT_TRUE(aberta(s, {"lixo", *a})) << "a planted cookie beside the real one";
  EXPECT_FALSE(aberta(SessoesPainel(pool_, chave, "senha nova"), {*a}));
  EXPECT_FALSE(aberta(SessoesPainel(pool_, std::string(32, 'x'), "senha"), {*a}));
  EXPECT_FALSE(aberta(s, {uzonps::sha256Hex(*a)})) << "the stored digest is no cookie";
  EXPECT_FALSE(aberta(s, {}));

  ASSERT_TRUE(s.Encerrar(c, std::vector<std::string>{*a}));
  EXPECT_FALSE(aberta(s, {*a}));
  EXPECT_TRUE(aberta(s, {*b})) << "a logout ends that session only";

  ASSERT_TRUE(pool_->Exec(c,
                          "UPDATE uzonps_sessoes_painel SET expira_em = now() - interval '1 "
                          "second' WHERE id_hash = $1",
                          {uzonps::sha256Hex(*b)}));
  EXPECT_FALSE(aberta(s, {*b})) << "expired";
  ASSERT_TRUE(s.Abrir(c));
  std::int64_t vencidas = -1;
  ASSERT_TRUE(pool_
                  ->QueryRow(c, "SELECT count(*) FROM uzonps_sessoes_painel WHERE id_hash = $1",
                             {uzonps::sha256Hex(*b)})
                  .Scan(vencidas));
  EXPECT_EQ(vencidas, 0) << "a login clears expired sessions";
}

}  // namespace
