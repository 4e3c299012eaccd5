/*
 * Checks the validation of survey requests and of the later score and comment, partly from a JSON
 * table shared with the widget's tests and partly from cases written here. Shared request cases
 * pass through JSON text and the decoder before the validator, while the local ones fill the
 * records directly. The validators also clean the record they are given, so the tests look at its
 * fields afterwards. Failures are fixed sentinel errors, compared by identity with Is or by the
 * text that the client gets.
 */
#include "internal/uzonps/pesquisa/validate.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <stdexcept>
#include <string>

#include "lib/files/read_file.hpp"

namespace {

// Holds the fields a request cannot do without. E-mail and telephone stay unset, so a test that
// passes with this record shows that they are optional.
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
  // Asks for the sentinel itself, so another error with a similar text does not pass.
  if (got.error().Is(*want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "got " << got.error().Message() << ", want " << want->Message();
}

// A count of zero or less gives an empty text.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The cases the widget's module is tested against too.
boost::json::object casosCompartilhados() {
  const std::string path = std::string(NPS_SOURCE_DIR) + "/tests/cases/validacao.json";
  auto text = files::ReadFile(path);
  // Throws because ASSERT needs a function that returns nothing; the exception fails the test that
  // called.
  if (!text) throw std::runtime_error(text.error().Message());
  return boost::json::parse(*text).as_object();
}

// A value of the table: a text, null, or pieces where [text, n] is that text n times.
boost::json::value valorDoCaso(const boost::json::value& v) {
  // Texts and null go through as they are, so a case can send a null field.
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
  // Refers into tabela, which must therefore live as long as the loop.
  const auto& casos = tabela.at("pedido").as_array();
  // An empty list would otherwise pass without checking anything.
  ASSERT_FALSE(casos.empty());
  for (const auto& item : casos) {
    const auto& caso = item.as_object();
    const std::string nome(caso.at("caso").as_string());
    // A fresh copy for each case, so that one case's changes do not leak into the next.
    boost::json::object corpo = tabela.at("valido").as_object();
    for (const auto& [campo, valor] : caso.at("campos").as_object()) {
      // Replaces a valid field or adds one the valid body lacks.
      corpo[campo] = valorDoCaso(valor);
    }
    auto in = contratos::DecodePedidoInput(boost::json::serialize(corpo));
    // The table is about validation, so a case whose body does not even decode is a failure here.
    ASSERT_TRUE(in) << nome;
    // Empty means that the case must pass. Comparing two optionals covers an unexpected success,
    // an unexpected failure and a wrong text in one check.
    std::optional<std::string> want;
    if (const auto& erro = caso.at("erro"); !erro.is_null()) want = std::string(erro.as_string());
    auto got = uzonps::ValidatePedidoInput(*in);
    std::optional<std::string> gotText;
    if (!got) gotText = got.error().Message();
    EXPECT_EQ(gotText, want) << nome;
  }
}

TEST(ValidatePedidoInput, CleansTheRecordInPlace) {
  auto in = valido();
  in.ProdutoNome = "  Gestão  ";
  // Lowercasing has to know more than ASCII: the Ä must become ä.
  in.UsuarioEmail = "  Fulano.ÄB@Exemplo.COM ";
  EXPECT_TRUE(Gives(uzonps::ValidatePedidoInput(in), nullptr));
  EXPECT_EQ(in.ProdutoNome, "Gestão");
  EXPECT_EQ(in.UsuarioEmail, "fulano.äb@exemplo.com");
}

// The pattern's other cases are in the shared table; only here can a line end follow the
// address, as a record's e-mail is trimmed before the pattern sees it.
TEST(EmailRe, MatchesTheWholeText) {
  EXPECT_TRUE(uzonps::emailRe("a@b.c"));
  EXPECT_FALSE(uzonps::emailRe("a@b.c\n"));
}

TEST(ValidatePatchInput, FollowsTheSharedScoreTable) {
  const boost::json::object tabela = casosCompartilhados();
  for (const auto& v : tabela.at("nota").as_array()) {
    const auto& caso = v.as_object();
    contratos::PatchInput in;
    in.Nota = caso.at("nota").as_int64();
    // The scale comes with the case, because it decides which scores are in range.
    auto got = uzonps::ValidatePatchInput(in, caso.at("escala").as_string());
    const std::string erro = got ? "" : std::string(got.error().Message());
    const auto& want = caso.at("erro");
    EXPECT_EQ(erro, want.is_null() ? "" : std::string(want.as_string()))
        << caso.at("caso").as_string();
  }
}

TEST(ValidatePatchInput, ChecksScoreThenTrimsComment) {
  struct Case {
    std::optional<long long> nota;
    std::optional<std::string> justificativa;
    const errors::Error* want;
  };
  // The limit counts after trimming: 2004 characters shrink to 2000 and pass. With an "x" appended
  // the two spaces before it are no longer at the end, so 2003 remain and the comment is too long.
  std::string longa = "  " + repeat("x", 2000) + "  ";
  // Without a scale the scores run from 1 to 10. The row with both a bad score and a long comment
  // gives the score's error, which fixes the order of the checks.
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
    // Left unset when the case has no score, since a patch may bring just a comment, or neither.
    if (c.nota) in.Nota = *c.nota;
    in.Justificativa = c.justificativa;
    EXPECT_TRUE(Gives(uzonps::ValidatePatchInput(in), c.want));
  }

  contratos::PatchInput branco;
  branco.Justificativa = "   ";
  EXPECT_TRUE(Gives(uzonps::ValidatePatchInput(branco), nullptr));
  // A blank comment ends up as an empty text that is still present, not as a missing one.
  EXPECT_EQ(branco.Justificativa, "");
}

// The handlers send these messages to the client as they stand.
TEST(Validate, EachFailureIsItsOwnSentinelWithTheClientText) {
  // Pointers, because the loop below compares the identity of the sentinels and not copies of
  // them.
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
    // Goes through each pair of the list: a sentinel must match itself and none of the others, or
    // a caller could mistake one failure for another.
    for (const auto& [other, _] : all) EXPECT_EQ(err->Is(*other), err == other) << text;
  }
}
