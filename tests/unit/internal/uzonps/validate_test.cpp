#include "internal/uzonps/validate.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

contratos::PedidoInput valido() {
  contratos::PedidoInput in;
  in.ProdutoNome = "Produto";
  in.InquilinoCodigo = "T1";
  in.InquilinoNome = "Tenant";
  in.UsuarioCodigo = "U1";
  in.UsuarioNome = "User";
  return in;
}

// Success when `want` is null, else a failure that is that sentinel.
::testing::AssertionResult Gives(const std::expected<void, errors::Error>& got,
                                 const errors::Error* want) {
  if (!want && got) return ::testing::AssertionSuccess();
  if (!want) return ::testing::AssertionFailure() << "failed with " << got.error().Message();
  if (got) return ::testing::AssertionFailure() << "passed, want " << want->Message();
  if (got.error().Is(*want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "got " << got.error().Message() << ", want " << want->Message();
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

TEST(ValidatePedidoInput, LimitsCountUtf8BytesAfterTrimming) {
  struct Case {
    std::string name;
    void (*set)(contratos::PedidoInput&, std::string);
    std::string value;
    const errors::Error* want;
  };
  auto produto = [](contratos::PedidoInput& in, std::string v) { in.ProdutoNome = v; };
  auto nome = [](contratos::PedidoInput& in, std::string v) { in.UsuarioNome = v; };
  auto inquilino = [](contratos::PedidoInput& in, std::string v) { in.InquilinoCodigo = v; };
  auto email = [](contratos::PedidoInput& in, std::string v) { in.UsuarioEmail = v; };
  auto fone = [](contratos::PedidoInput& in, std::string v) { in.UsuarioTelefone = v; };
  using namespace std::string_literals;
  std::string local254 = repeat("a", 254 - 6) + "@b.com";
  std::vector<Case> cases = {
      {"produto 64", produto, repeat("p", 64), nullptr},
      {"produto 65", produto, repeat("p", 65), &uzonps::ErrProdutoNomeInvalido},
      {"produto 64 framed by blanks", produto, " \t" + repeat("p", 64) + "\t ", nullptr},
      {"produto blank", produto, "   ", &uzonps::ErrProdutoNomeInvalido},
      {"nome 64 c-cedilla", nome, repeat("ç", 64), nullptr},
      {"nome 65 c-cedilla", nome, repeat("ç", 65), &uzonps::ErrUsuarioNomeInvalido},
      {"email empty", email, "", nullptr},
      {"email blank", email, "  \u3000", nullptr},
      {"email 254", email, local254, nullptr},
      {"email 255", email, "a" + local254, &uzonps::ErrUsuarioEmailInvalido},
      {"fone 64", fone, repeat("#", 64), nullptr},
      {"fone 65", fone, repeat("#", 65), &uzonps::ErrUsuarioTelefoneInvalido},
      // The database would store the text cut at the NUL, and "t1" would then block "t1".
      {"inquilino with NUL", inquilino, "t1\0evil"s, &uzonps::ErrInquilinoCodigoInvalido},
      {"email with NUL", email, "a\0@b.com"s, &uzonps::ErrUsuarioEmailInvalido},
      {"fone with NUL", fone, "\0"s, &uzonps::ErrUsuarioTelefoneInvalido},
  };
  for (const auto& c : cases) {
    auto in = valido();
    c.set(in, c.value);
    EXPECT_TRUE(Gives(uzonps::ValidatePedidoInput(in), c.want)) << c.name;
  }
}

TEST(ValidatePedidoInput, ReportsTheFirstFailureInFieldOrder) {
  contratos::PedidoInput vazio;
  EXPECT_TRUE(Gives(uzonps::ValidatePedidoInput(vazio), &uzonps::ErrProdutoNomeInvalido));

  auto in = valido();
  in.UsuarioTelefone = repeat("9", 65);
  in.UsuarioEmail = "sem-arroba";
  EXPECT_TRUE(Gives(uzonps::ValidatePedidoInput(in), &uzonps::ErrUsuarioEmailInvalido));
}

TEST(ValidatePedidoInput, CleansTheRecordInPlace) {
  auto in = valido();
  in.ProdutoNome = "  Gestão  ";
  in.UsuarioEmail = "  Fulano.ÄB@Exemplo.COM ";
  EXPECT_TRUE(Gives(uzonps::ValidatePedidoInput(in), nullptr));
  EXPECT_EQ(in.ProdutoNome, "Gestão");
  EXPECT_EQ(in.UsuarioEmail, "fulano.äb@exemplo.com");
}

TEST(EmailRe, MatchesTheWholeText) {
  struct Case {
    std::string_view in;
    bool want;
  };
  for (auto [in, want] :
       {Case{"a@b.c", true}, Case{"a@b..c", true}, Case{"a.b@c.d.e", true}, Case{"ã@b.c", true},
        Case{"a\v@b.c", true}, Case{"ab.c", false}, Case{"a@b@c.d", false}, Case{"a b@c.d", false},
        Case{"a@bc", false}, Case{"a@.bc", false}, Case{"a@bc.", false}, Case{"@b.c", false},
        Case{"a@b.c\n", false}, Case{"a@b\t.c", false}}) {
    EXPECT_EQ(uzonps::emailRe(in), want) << in;
  }
}

TEST(ValidatePatchInput, ChecksScoreThenTrimsComment) {
  struct Case {
    std::optional<long long> nota;
    std::optional<std::string> justificativa;
    const errors::Error* want;
  };
  std::string longa = "  " + repeat("x", 2000) + "  ";
  for (const auto& c : std::vector<Case>{
           {1, std::nullopt, nullptr},
           {10, std::nullopt, nullptr},
           {0, std::nullopt, &uzonps::ErrNotaInvalida},
           {11, std::nullopt, &uzonps::ErrNotaInvalida},
           {-3, std::nullopt, &uzonps::ErrNotaInvalida},
           {std::nullopt, longa, nullptr},
           {std::nullopt, longa + "x", &uzonps::ErrJustificativaMuitoLonga},
           {0, repeat("x", 3000), &uzonps::ErrNotaInvalida},
           {std::nullopt, std::string("bom\0 mas lento", 14), &uzonps::ErrJustificativaInvalida},
           {std::nullopt, std::nullopt, nullptr},
       }) {
    contratos::PatchInput in;
    if (c.nota) in.Nota = *c.nota;
    in.Justificativa = c.justificativa;
    EXPECT_TRUE(Gives(uzonps::ValidatePatchInput(in), c.want));
  }

  contratos::PatchInput branco;
  branco.Justificativa = "   ";
  EXPECT_TRUE(Gives(uzonps::ValidatePatchInput(branco), nullptr));
  EXPECT_EQ(branco.Justificativa, "");
}

// The handlers send these messages to the client as they stand.
TEST(Validate, EachFailureIsItsOwnSentinelWithTheClientText) {
  const std::vector<std::pair<const errors::Error*, std::string_view>> all = {
      {&uzonps::ErrProdutoNomeInvalido, "produto_nome invalido"},
      {&uzonps::ErrInquilinoCodigoInvalido, "inquilino_codigo invalido"},
      {&uzonps::ErrInquilinoNomeInvalido, "inquilino_nome invalido"},
      {&uzonps::ErrUsuarioCodigoInvalido, "usuario_codigo invalido"},
      {&uzonps::ErrUsuarioNomeInvalido, "usuario_nome invalido"},
      {&uzonps::ErrUsuarioEmailInvalido, "usuario_email invalido"},
      {&uzonps::ErrUsuarioTelefoneInvalido, "usuario_telefone invalido"},
      {&uzonps::ErrNotaInvalida, "nota invalida"},
      {&uzonps::ErrJustificativaMuitoLonga, "justificativa muito longa"},
      {&uzonps::ErrJustificativaInvalida, "justificativa invalida"},
  };
  for (const auto& [err, text] : all) {
    EXPECT_EQ(err->Message(), text);
    for (const auto& [other, _] : all) EXPECT_EQ(err->Is(*other), err == other) << text;
  }
}
