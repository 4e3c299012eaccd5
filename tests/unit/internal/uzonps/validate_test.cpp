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
    std::optional<std::string> want;
  };
  auto produto = [](contratos::PedidoInput& in, std::string v) { in.ProdutoNome = v; };
  auto nome = [](contratos::PedidoInput& in, std::string v) { in.UsuarioNome = v; };
  auto inquilino = [](contratos::PedidoInput& in, std::string v) { in.InquilinoCodigo = v; };
  auto email = [](contratos::PedidoInput& in, std::string v) { in.UsuarioEmail = v; };
  auto fone = [](contratos::PedidoInput& in, std::string v) { in.UsuarioTelefone = v; };
  using namespace std::string_literals;
  std::string local254 = repeat("a", 254 - 6) + "@b.com";
  std::vector<Case> cases = {
      {"produto 64", produto, repeat("p", 64), std::nullopt},
      {"produto 65", produto, repeat("p", 65), "produto_nome invalido"},
      {"produto 64 framed by blanks", produto, " \t" + repeat("p", 64) + "\t ", std::nullopt},
      {"produto blank", produto, "   ", "produto_nome invalido"},
      {"nome 64 c-cedilla", nome, repeat("ç", 64), std::nullopt},
      {"nome 65 c-cedilla", nome, repeat("ç", 65), "usuario_nome invalido"},
      {"email empty", email, "", std::nullopt},
      {"email blank", email, "  \u3000", std::nullopt},
      {"email 254", email, local254, std::nullopt},
      {"email 255", email, "a" + local254, "usuario_email invalido"},
      {"fone 64", fone, repeat("#", 64), std::nullopt},
      {"fone 65", fone, repeat("#", 65), "usuario_telefone invalido"},
      // The database would store the text cut at the NUL, and "t1" would then block "t1".
      {"inquilino with NUL", inquilino, "t1\0evil"s, "inquilino_codigo invalido"},
      {"email with NUL", email, "a\0@b.com"s, "usuario_email invalido"},
      {"fone with NUL", fone, "\0"s, "usuario_telefone invalido"},
  };
  for (const auto& c : cases) {
    auto in = valido();
    c.set(in, c.value);
    EXPECT_EQ(uzonps::ValidatePedidoInput(in), c.want) << c.name;
  }
}

TEST(ValidatePedidoInput, ReportsTheFirstFailureInFieldOrder) {
  contratos::PedidoInput vazio;
  EXPECT_EQ(uzonps::ValidatePedidoInput(vazio), "produto_nome invalido");

  auto in = valido();
  in.UsuarioTelefone = repeat("9", 65);
  in.UsuarioEmail = "sem-arroba";
  EXPECT_EQ(uzonps::ValidatePedidoInput(in), "usuario_email invalido");
}

TEST(ValidatePedidoInput, CleansTheRecordInPlace) {
  auto in = valido();
  in.ProdutoNome = "  Gestão  ";
  in.UsuarioEmail = "  Fulano.ÄB@Exemplo.COM ";
  EXPECT_EQ(uzonps::ValidatePedidoInput(in), std::nullopt);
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
    std::optional<std::string> want;
  };
  std::string longa = "  " + repeat("x", 2000) + "  ";
  for (const auto& c : std::vector<Case>{
           {1, std::nullopt, std::nullopt},
           {10, std::nullopt, std::nullopt},
           {0, std::nullopt, "nota invalida"},
           {11, std::nullopt, "nota invalida"},
           {-3, std::nullopt, "nota invalida"},
           {std::nullopt, longa, std::nullopt},
           {std::nullopt, longa + "x", "justificativa muito longa"},
           {0, repeat("x", 3000), "nota invalida"},
           {std::nullopt, std::string("bom\0 mas lento", 14), "justificativa invalida"},
           {std::nullopt, std::nullopt, std::nullopt},
       }) {
    contratos::PatchInput in;
    if (c.nota) in.Nota = *c.nota;
    in.Justificativa = c.justificativa;
    EXPECT_EQ(uzonps::ValidatePatchInput(in), c.want);
  }

  contratos::PatchInput branco;
  branco.Justificativa = "   ";
  EXPECT_EQ(uzonps::ValidatePatchInput(branco), std::nullopt);
  EXPECT_EQ(branco.Justificativa, "");
}
