#include "lib/json/decode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A record with one field of each kind.
struct Rec {
  std::string nome{};
  bool ativo = false;
  std::int64_t conta = 0;
  std::optional<std::string> nota_texto{};
  std::optional<std::int64_t> nota{};

  bool operator==(const Rec&) const = default;
};

std::expected<Rec, errors::Error> Decode(std::string_view body, Rec start = {}) {
  Rec r = std::move(start);
  const json::Field fields[] = {
      {"nome", &r.nome}, {"ativo", &r.ativo}, {"conta", &r.conta}, {"nota_texto", &r.nota_texto},
      {"nota", &r.nota},
  };
  if (auto ok = json::DecodeObject(body, fields); !ok) return std::unexpected(ok.error());
  return r;
}

TEST(DecodeObject, AcceptedBodies) {
  struct Case {
    std::string body;
    Rec want;
  };
  const std::vector<Case> cases = {
      {"{}", {}},
      {"null", {}},
      {" \r\n\t{\"nome\":\"a\"}", {.nome = "a"}},
      {R"({"nome":"a","ativo":true,"conta":-3,"nota_texto":"x","nota":7})",
       {"a", true, -3, "x", 7}},
      // Only the first value counts; anything after it is ignored.
      {R"({"nome":"a"} {"nome":"b"})", {.nome = "a"}},
      {R"({"nome":"a"}garbage)", {.nome = "a"}},
      {"null,", {}},
      // Exact match first, else letter case ignored; the later duplicate wins.
      {R"({"NOME":"a"})", {.nome = "a"}},
      {R"({"Nome":"a","nome":"b"})", {.nome = "b"}},
      {R"({"nome":"b","NOME":"a"})", {.nome = "a"}},
      {R"({"nota":1,"nota":2})", {.nota = 2}},
      // Unknown keys are skipped whatever they hold.
      {R"({"outra":[1,{"nome":"x"},1e400,"\u0000"],"conta":5})", {.conta = 5}},
      {R"({"nota":7,"outra":1})", {.nota = 7}},
      // Integers: the whole signed 64-bit range, "-0" included.
      {R"({"conta":9223372036854775807})", {.conta = 9223372036854775807}},
      {R"({"conta":-9223372036854775808})", {.conta = INT64_MIN}},
      {R"({"nota":-0})", {.nota = 0}},
      // Strings: escapes, invalid UTF-8 and lone surrogates.
      {R"({"nome":"a\"\\\/\n\u00e9\ud83d\ude00"})", {.nome = "a\"\\/\n\u00e9\U0001F600"}},
      {"{\"nome\":\"a\xff\xe2\x82z\"}", {.nome = "a\uFFFD\uFFFD\uFFFDz"}},
      {R"({"nome":"\ud800x\udc00\ud800\u0041"})", {.nome = "\uFFFDx\uFFFD\uFFFDA"}},
      {R"({"nome":"\\ud800"})", {.nome = "\\ud800"}},
  };
  for (const auto& c : cases) {
    auto got = Decode(c.body);
    ASSERT_TRUE(got.has_value()) << c.body << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.body;
  }
}

TEST(DecodeObject, NullLeavesPlainFieldsAndClearsOptionals) {
  const Rec start{"a", true, 4, "x", 9};
  auto got =
      Decode(R"({"nome":null,"ativo":null,"conta":null,"nota_texto":null,"nota":null})", start);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (Rec{"a", true, 4, std::nullopt, std::nullopt}));
}

TEST(DecodeObject, RefusedBodies) {
  const std::vector<std::string> cases = {
      "",
      "   \n",
      "{",
      R"({"nome":"a")",
      R"({"nome":"a)",
      "nul",
      "{,}",
      R"({"nome":"a",})",
      "[]",
      "\"x\"",
      "7",
      "true",
      // wrong kinds for a field
      R"({"nome":7})",
      R"({"nome":true})",
      R"({"nome":["a"]})",
      R"({"nome":{}})",
      R"({"nota":"7"})",
      R"({"nota":7.0})",
      R"({"nota":7e0})",
      R"({"nota":7.5})",
      R"({"nota":9223372036854775808})",
      R"({"conta":-9223372036854775809})",
      R"({"nota":[7]})",
      R"({"ativo":1})",
      R"({"ativo":"true"})",
      R"({"nota_texto":1})",
      // a wrong kind fails even when a later duplicate would fit
      R"({"nota":"x","nota":1})",
  };
  for (const auto& body : cases) {
    EXPECT_FALSE(Decode(body).has_value()) << body;
  }
}

TEST(EqualFold, SimpleCaseFolding) {
  struct Case {
    std::string_view a, b;
    bool want;
  };
  for (auto [a, b, want] : {
           Case{"produto_nome", "PRODUTO_NOME", true},
           Case{"\u03c3", "\u03c2", true},  // sigma and final sigma
           Case{"\u00df", "\u1e9e", true},  // sharp s
           Case{"k", "\u212a", true},       // Kelvin sign
           Case{"i", "\u0130", false},      // dotted capital I has no simple folding
           Case{"I", "\u0131", false},
           Case{"ab", "a", false},
       }) {
    EXPECT_EQ(json::EqualFold(a, b), want) << a << " " << b;
  }
}

}  // namespace
