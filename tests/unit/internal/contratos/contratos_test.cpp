/*
 * Checks the JSON edges of the contratos types: decoding of request bodies, the exact text of a
 * response, and the paging limits of a filter. Decoders return either a value or an error, so
 * accepted bodies are compared as whole structs and refused ones by the absence of a value.
 */
#include <gtest/gtest.h>

#include <vector>

#include "internal/contratos/painel.hpp"
#include "internal/contratos/patch.hpp"
#include "internal/contratos/pedido.hpp"

namespace {

using contratos::PatchInput;
using contratos::PedidoInput;

TEST(DecodePedidoInput, MapsEveryKey) {
  auto got = contratos::DecodePedidoInput(
      R"({"produto_nome":"P","inquilino_codigo":"1","inquilino_nome":"T","usuario_codigo":"2",)"
      R"("usuario_nome":"U","usuario_telefone":"9","usuario_email":"e@x","extra":1})");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(*got, (PedidoInput{"P", "1", "T", "2", "U", "9", "e@x"}));

  // Keys match without regard to case. The body "null" decodes to an empty input, while an empty
  // body is an error, and a number is not converted to text.
  got = contratos::DecodePedidoInput(R"({"Produto_Nome":"P"})");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->ProdutoNome, "P");
  EXPECT_EQ(contratos::DecodePedidoInput("null"), PedidoInput{});
  EXPECT_FALSE(contratos::DecodePedidoInput("").has_value());
  EXPECT_FALSE(contratos::DecodePedidoInput(R"({"usuario_codigo":12})").has_value());
}

TEST(DecodePatchInput, Bodies) {
  struct Case {
    std::string_view body;
    PatchInput want;
  };
  for (const auto& c : {
           // A null counts as an absent key, but an empty justificativa is kept as a present,
           // empty text.
           Case{"{}", {}},
           Case{R"({"nota":null,"finalizar":true})", {std::nullopt, std::nullopt, true}},
           Case{R"({"NOTA":7})", {7, std::nullopt, false}},
           Case{R"({"nota":7,"outra":1})", {7, std::nullopt, false}},
           Case{R"({"justificativa":"","finalizar":null})", {std::nullopt, "", false}},
       }) {
    auto got = contratos::DecodePatchInput(c.body);
    ASSERT_TRUE(got.has_value()) << c.body << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.body;
  }
  // No value is coerced: even 7.0, equal to a whole number, is refused for nota.
  for (std::string_view body : {R"({"nota":7.5})", R"({"nota":"7"})", R"({"nota":7.0})",
                                R"({"finalizar":"true"})", R"({"justificativa":1})"}) {
    EXPECT_FALSE(contratos::DecodePatchInput(body).has_value()) << body;
  }
}

TEST(PedidoResponseJSON, FieldOrderAndOmissions) {
  // The unqualified ToJSON is found through its argument's namespace. Empty texts are omitted,
  // whereas pode_abrir is written even when false.
  EXPECT_EQ(ToJSON(contratos::PedidoResponse{.Motivo = "erro"}),
            R"({"pode_abrir":false,"motivo":"erro"})");
  EXPECT_EQ(ToJSON(contratos::PedidoResponse{}), R"({"pode_abrir":false})");
  EXPECT_EQ(ToJSON(contratos::PedidoResponse{true, "", "id-1", "p<1>"}),
            R"({"pode_abrir":true,"id":"id-1","produto":"p\u003c1\u003e"})");
}

TEST(ListarRespostasFiltro, Normalizar) {
  struct Case {
    std::int64_t pagina, por_pagina, want_pagina, want_por_pagina;
  };
  // A page below 1 becomes 1. A page size outside 1 to 200 falls back to 50 instead of the nearest
  // limit, so 201 gives 50, not 200.
  for (auto c : {Case{0, 0, 1, 50}, Case{-3, 200, 1, 200}, Case{7, 201, 7, 50}, Case{1, -5, 1, 50},
                 Case{2, 1, 2, 1}}) {
    contratos::ListarRespostasFiltro f{true, c.pagina, c.por_pagina};
    f.Normalizar();
    EXPECT_EQ(f.Pagina, c.want_pagina) << c.pagina;
    EXPECT_EQ(f.PorPagina, c.want_por_pagina) << c.por_pagina;
    EXPECT_TRUE(f.SomenteNotasBaixas);
  }
}

}  // namespace
