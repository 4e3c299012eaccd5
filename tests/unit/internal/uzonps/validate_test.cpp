#include "internal/uzonps/validate.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fstream>
#include <sstream>
#include <stdexcept>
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

// The cases the widget's module is tested against too.
boost::json::object casosCompartilhados() {
  const std::string path = std::string(NPS_SOURCE_DIR) + "/tests/cases/validacao.json";
  std::ifstream f(path);
  if (!f) throw std::runtime_error("cannot open " + path);
  std::stringstream text;
  text << f.rdbuf();
  return boost::json::parse(text.str()).as_object();
}

// A value of the table: a text, null, or pieces where [text, n] is that text n times.
boost::json::value valorDoCaso(const boost::json::value& v) {
  if (!v.is_array()) return v;
  std::string out;
  for (const auto& parte : v.as_array()) {
    if (parte.is_string()) {
      out += parte.as_string();
    } else {
      const auto& par = parte.as_array();
      out += repeat(par.at(0).as_string(), static_cast<int>(par.at(1).as_int64()));
    }
  }
  return boost::json::string(out);
}

}  // namespace

// Each case as the server meets it: a body made of the valid fields with the case's changes,
// decoded, then checked.
TEST(ValidatePedidoInput, FollowsTheSharedCaseTable) {
  const auto tabela = casosCompartilhados();
  const auto& casos = tabela.at("pedido").as_array();
  ASSERT_FALSE(casos.empty());
  for (const auto& item : casos) {
    const auto& caso = item.as_object();
    const std::string nome(caso.at("caso").as_string());
    boost::json::object corpo = tabela.at("valido").as_object();
    for (const auto& [campo, valor] : caso.at("campos").as_object()) {
      corpo[campo] = valorDoCaso(valor);
    }
    auto in = contratos::DecodePedidoInput(boost::json::serialize(corpo));
    ASSERT_TRUE(in) << nome;
    std::optional<std::string> want;
    if (const auto& erro = caso.at("erro"); !erro.is_null()) want = std::string(erro.as_string());
    EXPECT_EQ(uzonps::ValidatePedidoInput(*in), want) << nome;
  }
}

TEST(ValidatePedidoInput, CleansTheRecordInPlace) {
  auto in = valido();
  in.ProdutoNome = "  Gestão  ";
  in.UsuarioEmail = "  Fulano.ÄB@Exemplo.COM ";
  EXPECT_EQ(uzonps::ValidatePedidoInput(in), std::nullopt);
  EXPECT_EQ(in.ProdutoNome, "Gestão");
  EXPECT_EQ(in.UsuarioEmail, "fulano.äb@exemplo.com");
}

// The pattern's other cases are in the shared table; only here can a line end follow the
// address, as a record's e-mail is trimmed before the pattern sees it.
TEST(EmailRe, MatchesTheWholeText) {
  EXPECT_TRUE(uzonps::emailRe("a@b.c"));
  EXPECT_FALSE(uzonps::emailRe("a@b.c\n"));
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
