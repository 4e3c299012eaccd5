/*
 * Checks the loading of the form's text catalogues, one JSON file per language. The first test
 * renders the real form with the shipped catalogues and templates. The others write small
 * catalogues into a temporary folder and check that loading fails as a whole when a language lacks
 * a file or a key, or holds something other than texts.
 */
#include "internal/uzonps/pesquisa/catalogos.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "internal/contratos/idioma.hpp"
#include "internal/uzonps/pesquisa/templates.hpp"

namespace {

const std::string kCatalogos = std::string(NPS_SOURCE_DIR) + "/web/templates/idiomas";

// Every shipped language renders both states of the form: a key a template asks for that a
// catalogue lacks fails the rendering.
TEST(Catalogos, EveryShippedLanguageRendersTheWholeForm) {
  auto catalogos = uzonps::LerCatalogos(kCatalogos);
  ASSERT_TRUE(catalogos) << catalogos.error().Message();
  auto set = uzonps::ParseTemplates(std::string(NPS_SOURCE_DIR) + "/web/templates");
  ASSERT_TRUE(set) << set.error().Message();
  for (std::string_view idioma : contratos::kIdiomas) {
    // The two states may ask for different keys, so each language is rendered in both.
    for (std::string status : {"pedido", "respondido"}) {
      contratos::FormPageData d{.Produto = "meu_produto",
                                .ID = "id-1",
                                .Reg = {.ProdutoNome = "ERP", .Status = status, .Nota = 7},
                                .Idioma = std::string(idioma)};
      std::string out;
      auto ok =
          set->Execute("form_page.html", uzonps::ValorTemplate(d, catalogos->Textos(idioma)), out);
      ASSERT_TRUE(ok) << idioma << " " << status << ": " << ok.error().Message();
      EXPECT_NE(out.find("<html lang=\"" + std::string(idioma) + "\">"), std::string::npos);
    }
  }
}

// Gives each test an empty folder of its own and removes it afterwards.
class CatalogosEmPasta : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so it needs a writable array and not a literal.
    char modelo[] = "/tmp/nps-catalogos-XXXXXX";
    ASSERT_NE(mkdtemp(modelo), nullptr);
    dir_ = modelo;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void Escrever(std::string_view idioma, std::string_view json) {
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is read; writing a language again replaces its file.
    std::ofstream(dir_ + "/" + std::string(idioma) + ".json") << json;
  }
  std::string dir_;
};

TEST_F(CatalogosEmPasta, RefusesALanguageThatLacksAKeyOrAFile) {
  Escrever("pt-BR", R"j({"enviar": "Enviar", "opcional": "(opcional)"})j");
  Escrever("en", R"j({"enviar": "Submit", "opcional": "(optional)"})j");
  // No es.json has been written yet, and the error must name the file.
  auto sem = uzonps::LerCatalogos(dir_);
  ASSERT_FALSE(sem);
  EXPECT_NE(sem.error().Message().find("es.json"), std::string::npos) << sem.error().Message();

  // A key only one language has is as much a gap as a key only one language lacks.
  Escrever("es", R"j({"enviar": "Enviar", "opcional": "(opcional)", "extra": "x"})j");
  auto falta = uzonps::LerCatalogos(dir_);
  ASSERT_FALSE(falta);
  // The key stands in es alone, and the error names a language that lacks it.
  EXPECT_EQ(falta.error().Message(), "catalogo en: falta a chave extra");

  // Valid JSON of the wrong shape is refused too: first a number as a text, then a list in place
  // of the object.
  Escrever("es", R"j({"enviar": "Enviar", "opcional": 1})j");
  EXPECT_FALSE(uzonps::LerCatalogos(dir_));
  Escrever("es", R"j(["Enviar"])j");
  EXPECT_FALSE(uzonps::LerCatalogos(dir_));

  Escrever("es", R"j({"enviar": "Enviar", "opcional": "(opcional)"})j");
  auto ok = uzonps::LerCatalogos(dir_);
  ASSERT_TRUE(ok) << ok.error().Message();
  // The other two catalogues say "Enviar" here, so "Submit" proves that the English one was
  // picked.
  EXPECT_EQ(ok->Textos("en").AsRecord().front().value.AsText(), "Submit");
}

}  // namespace
