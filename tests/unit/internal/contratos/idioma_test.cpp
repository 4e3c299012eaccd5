/*
 * Runs IdiomaMaisProximo() over the tag and language pairs of a JSON file in the source tree,
 * showing a case's name when it fails.
 */
#include "internal/contratos/idioma.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "lib/files/read_file.hpp"

namespace {

TEST(IdiomaMaisProximo, PicksTheClosestSupportedLanguage) {
  // The cases the form's address is tested against too.
  auto text = files::ReadFile(std::string(NPS_SOURCE_DIR) + "/tests/cases/idiomas.json");
  // Stops here if the file cannot be read, since *text below needs a value.
  ASSERT_TRUE(text) << text.error().Message();
  const boost::json::value casos = boost::json::parse(*text);
  for (const auto& c : casos.as_array()) {
    const auto& caso = c.as_object();
    EXPECT_EQ(contratos::IdiomaMaisProximo(caso.at("tag").as_string()),
              std::string_view(caso.at("idioma").as_string()))
        << caso.at("caso").as_string();
  }
}

}  // namespace
