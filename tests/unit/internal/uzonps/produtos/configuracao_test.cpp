#include "internal/uzonps/produtos/configuracao.hpp"

#include <gtest/gtest.h>

#include "internal/contratos/config_produto.hpp"

namespace {

using contratos::ConfigProduto;

http::Values Form(std::initializer_list<std::pair<const char*, const char*>> campos) {
  http::Values v;
  for (auto [k, val] : campos) v.Add(k, val);
  return v;
}

TEST(ConfigDoForm, TakesEveryFieldOrNamesTheFirstBadOne) {
  const ConfigProduto atual{.Produto = "p", .Pausado = true};
  struct Caso {
    std::initializer_list<std::pair<const char*, const char*>> campos;
    std::string erro;
  };
  const std::pair<const char*, const char*> r{"janela_resposta_dias", "30"},
      p{"janela_pedido_dias", "7"}, a{"amostra_percentual", "25"};
  for (const Caso& c : {
           Caso{{{"pausado", "1"}, r, p, a}, ""},
           Caso{{r, p, a}, ""},  // an unchecked box is absent: the product resumes
           Caso{{r, p, {"amostra_percentual", "0"}}, ""},
           Caso{{r, p, {"amostra_percentual", "100"}}, ""},
           Caso{{r, p, {"amostra_percentual", "101"}}, "amostra_percentual deve ser de 0 a 100"},
           Caso{{{"janela_resposta_dias", "0"}, p, a}, "janela_resposta_dias deve ser de 1 a 3650"},
           Caso{{r, {"janela_pedido_dias", "3651"}, a}, "janela_pedido_dias deve ser de 1 a 3650"},
           Caso{{r, {"janela_pedido_dias", "3650"}, a}, ""},
           Caso{{r, p, a, {"escala", "0-10"}}, ""},
           Caso{{r, p, a, {"escala", "0 a 10"}}, "escala deve ser 1-10 ou 0-10"},
           Caso{{r, p}, "amostra_percentual deve ser um numero inteiro"},  // missing
           Caso{{r, p, {"amostra_percentual", " 25"}},
                "amostra_percentual deve ser um numero inteiro"},
           Caso{{r, p, {"amostra_percentual", "-1"}},
                "amostra_percentual deve ser um numero inteiro"},
           Caso{{r, p, {"amostra_percentual", "2.5"}},
                "amostra_percentual deve ser um numero inteiro"},
           // 20 digits would overflow a 64-bit count; never read past four.
           Caso{{{"janela_resposta_dias", "99999999999999999999"}, p, a},
                "janela_resposta_dias deve ser um numero inteiro"},
       }) {
    auto got = uzonps::ConfigDoForm(Form(c.campos), atual);
    if (c.erro.empty()) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(got->Produto, "p");
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.erro);
    }
  }
  auto got = uzonps::ConfigDoForm(Form({{"pausado", "1"}, r, p, a}), atual);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->Pausado);
  EXPECT_EQ(got->JanelaRespostaDias, 30);
  EXPECT_EQ(got->JanelaPedidoDias, 7);
  EXPECT_EQ(got->AmostraPercentual, 25);
  EXPECT_FALSE(uzonps::ConfigDoForm(Form({r, p, a}), atual)->Pausado);
  // A form without the scale keeps the product's.
  ConfigProduto zero = atual;
  zero.Escala = "0-10";
  EXPECT_EQ(uzonps::ConfigDoForm(Form({r, p, a}), zero)->Escala, "0-10");
  EXPECT_EQ(uzonps::ConfigDoForm(Form({r, p, a, {"escala", "1-10"}}), zero)->Escala, "1-10");
}

TEST(ConfigProdutoJSON, KeysPresentReplaceAndAbsentOnesStay) {
  ConfigProduto c{.Produto = "p", .JanelaPedidoDias = 3};
  ASSERT_TRUE(contratos::AplicarJSON(R"({"pausado":true,"amostra_percentual":10})", c));
  EXPECT_EQ(contratos::ToJSON(c),
            R"({"produto":"p","pausado":true,"janela_resposta_dias":45,"janela_pedido_dias":3,)"
            R"("amostra_percentual":10,"escala":"1-10"})");
  ASSERT_TRUE(contratos::AplicarJSON(R"({"escala":"0-10"})", c));
  EXPECT_EQ(c.Escala, "0-10");
  for (const char* ruim :
       {R"({"pausado":"sim"})", R"({"amostra_percentual":1.5})", R"({"escala":10})", "[1]", ""}) {
    EXPECT_FALSE(contratos::AplicarJSON(ruim, c)) << ruim;
  }
}

}  // namespace
