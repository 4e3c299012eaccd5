/*
 * Exercises the password hashing, the table that gives panel routes their role, the e-mail
 * normaliser and the account service built on them. The plain tests are calls with no state; the
 * fixture ones need a database and work through a PainelStore. Accounts go in through ContasPainel
 * and are read back through the store, so a test sees the stored hash and not just the answer to a
 * login. The hashing parameters belong to the ContasPainel instance, which lets two instances over
 * one store stand for a server before and after a change of parameters.
 */
#include "internal/uzonps/painel/contas_painel.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <functional>

#include <optional>
#include <string>

#include "internal/uzonps/painel/papeis_rotas.hpp"
#include "internal/uzonps/painel/senha_argon2.hpp"
#include "tests/unit/internal/db/pool_test.hpp"

namespace {

using uzonps::ParametrosArgon2;

// Small enough for the sanitizer builds; the defaults are the server's.
constexpr ParametrosArgon2 kRapido{.memoriaKiB = 1024, .passes = 1, .lanes = 1};
// Differs from kRapido in memory and passes, so a hash made under one counts as outdated under the
// other.
constexpr ParametrosArgon2 kOutro{.memoriaKiB = 2048, .passes = 2, .lanes = 1};

TEST(SenhaArgon2, VerifiesItsOwnHashAndSaysWhenParametersChanged) {
  auto h = uzonps::HashSenha("correta horse", kRapido);
  ASSERT_TRUE(h) << h.error().Message();
  EXPECT_TRUE(h->starts_with("$argon2id$v=19$m=1024,t=1,p=1$")) << *h;
  // The salt is part of the text, so equal passwords give different hashes; a check has to go
  // through ConfereSenha and cannot compare two hashes.
  EXPECT_NE(*h, uzonps::HashSenha("correta horse", kRapido).value()) << "a fresh salt each time";
  EXPECT_TRUE(uzonps::ConfereSenha(*h, "correta horse"));
  EXPECT_FALSE(uzonps::ConfereSenha(*h, "correta horsE"));
  EXPECT_FALSE(uzonps::ConfereSenha(*h, ""));
  EXPECT_FALSE(uzonps::ConfereSenha("", "correta horse"));
  // Names argon2i where the verifier wants argon2id; like the empty hash above, it is answered
  // with false and not with an error.
  EXPECT_FALSE(uzonps::ConfereSenha("$argon2i$v=19$m=1024,t=1,p=1$x$y", "correta horse"));
  EXPECT_FALSE(uzonps::PrecisaRefazer(*h, kRapido));
  EXPECT_TRUE(uzonps::PrecisaRefazer(*h, kOutro));
  EXPECT_TRUE(uzonps::PrecisaRefazer(*h, ParametrosArgon2{}));
  // One byte over kMaxSenha is an error, not a hash of a shortened password.
  EXPECT_TRUE(uzonps::HashSenha(std::string(uzonps::kMaxSenha + 1, 'a'), kRapido)
                  .error()
                  .Is(uzonps::ErrSenhaLonga));
}

TEST(PapeisRotas, HeadIsGetAndUnknownRoutesHaveNoLine) {
  ASSERT_NE(uzonps::RotaDoPainel("HEAD", "/painel"), nullptr);
  EXPECT_EQ(uzonps::RotaDoPainel("HEAD", "/painel")->papel, uzonps::Papel::kLeitor);
  EXPECT_EQ(uzonps::RotaDoPainel("GET", "/painel/contas")->papel, uzonps::Papel::kAdministrador);
  // This route has a line whose role is empty, which is not the same as having no line: the
  // pointer is valid and papel holds nothing.
  EXPECT_FALSE(uzonps::RotaDoPainel("POST", "/painel/login")->papel);
  EXPECT_EQ(uzonps::RotaDoPainel("DELETE", "/painel"), nullptr);
  EXPECT_EQ(uzonps::RotaDoPainel("GET", "/painel/nova"), nullptr);

  http::Router r;
  auto nada = [](http::ResponseWriter&, http::Request&) {};
  http::Router painel;
  painel.Get("/", nada);
  painel.Get("/analise", nada);
  painel.Get("/nova", nada);
  painel.Post("/analise", nada);
  r.Mount("/painel", painel);
  r.Get("/fora", nada);
  // Mounting turns "/" into /painel and "/analise" into /painel/analise. Those have a line for
  // GET, but POST /painel/analise has none, so the method counts as well as the path. /fora is not
  // reported, being outside the panel. The vectors are compared in order, and the POST comes first
  // though it was registered after /nova.
  EXPECT_EQ(uzonps::RotasSemPapel(r),
            (std::vector<std::string>{"POST /painel/analise", "GET /painel/nova"}));
}

TEST(EmailDeConta, Forms) {
  EXPECT_EQ(uzonps::EmailDeConta("  ana@exemplo.com ").value_or(""), "ana@exemplo.com");
  // Spaces at the ends are trimmed, but one inside the address, a line feed or the DEL character
  // makes it invalid, as does an empty side of the @.
  for (std::string_view ruim : {"", "ana", "@exemplo.com", "ana@", "a na@exemplo.com",
                                "ana@exem\nplo.com", "ana@exemplo.com\x7f"}) {
    EXPECT_TRUE(uzonps::EmailDeConta(ruim).error().Is(uzonps::ErrEmailInvalido)) << ruim;
  }
  // 250 letters and the five characters of "@b.co" make 255, refused for the length: the same form
  // with one letter is accepted further down.
  EXPECT_FALSE(uzonps::EmailDeConta(std::string(250, 'a') + "@b.co"));
}

// Gives each test an empty store in a database named after the test. When Parado() is true SetUp
// returns early and store_ stays empty.
class ContasPainelDB : public dbtest::PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    if (Parado()) return;
    // A database of its own: tests running at once in other processes make accounts too.
    const auto* t = testing::UnitTest::GetInstance()->current_test_info();
    EmBancoProprio(fmt::format("nps_t_{:x}", std::hash<std::string>{}(std::string(t->name()))));
    // Asked again because the move to the other database can stop the test too.
    if (Parado()) return;
    // Made after the move, so that the store is given pool_ as EmBancoProprio leaves it.
    store_.emplace(pool_);
    ASSERT_TRUE(store_->EnsureSessoesPainel(c));
  }
  // Both value() calls throw, on a failed query and on a missing account, so use it for accounts
  // that exist.
  std::string Hash(std::string_view email) {
    return store_->GetContaPainel(c, email).value().value().senhaHash;
  }

  ctx::Context c;
  std::optional<db::PainelStore> store_;
};

TEST_F(ContasPainelDB, ALoginChecksThePasswordAndRehashesUnderNewParameters) {
  const uzonps::ContasPainel antigas(*store_, kRapido);
  ASSERT_TRUE(antigas.Criar(c, " ana@exemplo.com", "Ana", "analista", "senha boa 1"));
  const std::string antes = Hash("ana@exemplo.com");
  EXPECT_TRUE(antes.starts_with("$argon2id$v=19$m=1024,t=1,p=1$"));

  // The answer has two layers: the outer one says whether the check could be made, the inner one
  // is empty when the login is refused. A wrong password and an unknown e-mail look the same to
  // the caller.
  auto errada = antigas.Conferir(c, "ana@exemplo.com", "senha ruim");
  ASSERT_TRUE(errada);
  EXPECT_FALSE(*errada);
  auto desconhecida = antigas.Conferir(c, "bia@exemplo.com", "senha boa 1");
  ASSERT_TRUE(desconhecida);
  EXPECT_FALSE(*desconhecida);
  EXPECT_EQ(Hash("ana@exemplo.com"), antes) << "a refused login changes nothing";

  const uzonps::ContasPainel novas(*store_, kOutro);
  // The login finds the account whatever the case of the e-mail, and a right password is the
  // moment when the hash can be remade, since the plain text is at hand.
  auto certa = novas.Conferir(c, "ANA@exemplo.com", "senha boa 1");
  ASSERT_TRUE(certa && *certa);
  EXPECT_EQ((*certa)->papel, "analista");
  const std::string depois = Hash("ana@exemplo.com");
  EXPECT_TRUE(depois.starts_with("$argon2id$v=19$m=2048,t=2,p=1$")) << depois;
  EXPECT_TRUE(uzonps::ConfereSenha(depois, "senha boa 1"));
  EXPECT_EQ((*store_->GetContaPainel(c, "ana@exemplo.com"))->geracao, (*certa)->geracao)
      << "a rehash is the same password: sessions stay";
  // Works because the stored text carries its own m, t and p, which the check uses in place of
  // those of the instance.
  EXPECT_TRUE(antigas.Conferir(c, "ana@exemplo.com", "senha boa 1").value())
      << "a hash under other parameters still verifies";

  ASSERT_TRUE(store_->SetAtivaContaPainel(c, (*certa)->id, false));
  auto desativada = novas.Conferir(c, "ana@exemplo.com", "senha boa 1");
  ASSERT_TRUE(desativada);
  EXPECT_FALSE(*desativada) << "a disabled account does not log in";
}

TEST_F(ContasPainelDB, FieldsAreCheckedBeforeAnythingIsStored) {
  const uzonps::ContasPainel contas(*store_, kRapido);
  struct Caso {
    std::string email, papel, senha;
    const pg::Error* erro;
  };
  // Each row breaks one field and keeps the others valid, so the error tells which check refused
  // it. The password with a NUL needs its length of 10 spelled out: built from the bare literal it
  // would end at the NUL and be just "senha", refused for another reason.
  const Caso casos[] = {
      {"sem-arroba", "leitor", "senha boa 1", &uzonps::ErrEmailInvalido},
      {"a@b.co", "dono", "senha boa 1", &uzonps::ErrPapelInvalido},
      {"a@b.co", "leitor", "curta", &uzonps::ErrSenhaFraca},
      {"a@b.co", "leitor", std::string("senha\0boa1", 10), &uzonps::ErrSenhaFraca},
      {"a@b.co", "leitor", std::string(uzonps::kMaxSenha + 1, 's'), &uzonps::ErrSenhaFraca},
  };
  for (const Caso& k : casos) {
    auto id = contas.Criar(c, k.email, "", k.papel, k.senha);
    ASSERT_FALSE(id) << k.email << " " << k.papel;
    EXPECT_TRUE(id.error().Is(*k.erro)) << id.error().Message();
    EXPECT_TRUE(uzonps::ErroDoCliente(id.error()));
  }
  // The listing shows that none of the refused calls left a row behind.
  EXPECT_TRUE(store_->ListarContasPainel(c).value().empty());
  ASSERT_TRUE(contas.Criar(c, "a@b.co", "", "leitor", "senha boa 1"));
  EXPECT_TRUE(
      contas.Criar(c, "A@B.CO", "", "leitor", "senha boa 1").error().Is(db::ErrContaExistente));
}

}  // namespace
