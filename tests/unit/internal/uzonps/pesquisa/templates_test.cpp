/*
 * Checks the functions the form templates call and the rendering of the shipped templates. The
 * helpers are called directly, and seq also through the function table, where the range check
 * applies. The rendering test loads templates and catalogues from the source tree and looks for
 * the product's name and the escaped comment in the page.
 */
#include "internal/uzonps/pesquisa/templates.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "internal/uzonps/pesquisa/catalogos.hpp"

TEST(Seq, CountsUpInclusive) {
  EXPECT_EQ(uzonps::seq(1, 10).size(), 10u);
  EXPECT_EQ(uzonps::seq(5, 5), std::vector<std::int64_t>{5});
  EXPECT_TRUE(uzonps::seq(3, 1).empty());
}

TEST(Seq, TheTemplateFunctionRefusesLongRanges) {
  // Taken from the table the templates use, since this entry can report an error where uzonps::seq
  // returns a plain list.
  auto seq = uzonps::FuncoesTemplates().at("seq");
  auto args = [](std::int64_t a, std::int64_t b) {
    return std::vector<tmpl::Value>{tmpl::Value(a), tmpl::Value(b)};
  };
  EXPECT_EQ(seq(args(1, 10)).value().AsList().size(), 10u);
  // 0 to 10001 would be 10002 numbers.
  EXPECT_FALSE(seq(args(0, 10001)));
  // Here and in the next check the end minus the start does not fit in 64 bits, so a length worked
  // out by plain subtraction would overflow and could slip under the limit.
  EXPECT_FALSE(seq(args(-1, std::numeric_limits<std::int64_t>::max())));
  EXPECT_FALSE(seq(args(std::numeric_limits<std::int64_t>::min(), 0)));
}

TEST(NoteEq, AbsentScoreMatchesNothing) {
  EXPECT_FALSE(uzonps::noteEq(std::nullopt, 7));
  EXPECT_TRUE(uzonps::noteEq(7, 7));
  EXPECT_FALSE(uzonps::noteEq(7, 8));
}

TEST(ProdutoLabel, CapitalisesEachWord) {
  struct Case {
    std::string_view in, want;
  };
  // Runs of underscores and blanks, the wide blank U+3000 included, part the words and vanish at
  // the ends. Just the first letter changes, so ERP stays as it is, and á becomes Á, which takes
  // treating it as a character and not as a byte.
  for (auto [in, want] : {Case{"meu_produto", "Meu Produto"}, Case{"a__b", "A B"},
                          Case{"x2_beta", "X2 Beta"}, Case{"ERP_web", "ERP Web"}, Case{"", ""},
                          Case{"financeiro", "Financeiro"}, Case{"a_b_c", "A B C"}, Case{"   ", ""},
                          Case{"ágil", "Ágil"}, Case{" _x\u3000y_ ", "X Y"}}) {
    EXPECT_EQ(uzonps::produtoLabel(in), want) << in;
  }
}

TEST(FormTemplates, TheShippedTemplatesLoadAndRender) {
  auto set = uzonps::ParseTemplates(std::string(NPS_SOURCE_DIR) + "/web/templates");
  ASSERT_TRUE(set) << set.error().Message();
  auto catalogos = uzonps::LerCatalogos(std::string(NPS_SOURCE_DIR) + "/web/templates/idiomas");
  ASSERT_TRUE(catalogos) << catalogos.error().Message();
  struct Case {
    std::string stored;
    std::string question;
  };
  for (const Case& c : {
           Case{"ERP web & <Cia>", "recomendaria ERP web &amp; &lt;Cia&gt; a um colega?"},
           Case{"", "recomendaria Meu Produto a um colega?"},  // older rows: the slug's label
       }) {
    // Produto is the slug and ProdutoNome the stored name; the question uses the slug's label when
    // the stored name is empty.
    contratos::FormPageData d{.Produto = "meu_produto",
                              .ID = "id-1",
                              .Reg = {.ProdutoNome = c.stored,
                                      .ID = "id-1",
                                      .Status = "pedido",
                                      .Nota = 7,
                                      .Justificativa = "<b>&</b>"}};
    std::string out;
    ASSERT_TRUE(
        set->Execute("form_page.html", uzonps::ValorTemplate(d, catalogos->Textos("pt-BR")), out));
    EXPECT_NE(out.find(c.question), std::string::npos) << out;
    // The comment must appear in its escaped form and, by the next check, nowhere as raw markup.
    EXPECT_NE(out.find("&lt;b&gt;&amp;&lt;/b&gt;"), std::string::npos);
    EXPECT_EQ(out.find("<b>&</b>"), std::string::npos);
  }
}

TEST(FormTemplates, LoadingFailsWithoutHtmlFiles) {
  EXPECT_FALSE(uzonps::ParseTemplates("/nonexistent-templates"));
}
