/*
 * Checks the setting that lists the API's tokens as name:hash entries parted by commas, where the
 * hash is the token's SHA-256 in hex. Ler turns the text into a token set or an error, and
 * Autenticar hashes nothing but the given token to find its name. The tests work out the hashes
 * from plain tokens with OpenSSL.
 */
#include "internal/uzonps/resultados/tokens.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using uzonps::TokensAPI;

// Declared ahead because its definition follows the OpenSSL include at the end; both unnamed
// namespaces are the same one.
std::string Sha(std::string_view t);

TEST(TokensAPI, AuthenticatesEachConfiguredTokenByName) {
  // Blanks around an entry are dropped, and a name may hold a dot.
  auto tokens = TokensAPI::Ler(" bi:" + Sha("segredo-bi") + " , crm.v2:" + Sha("segredo-crm"));
  ASSERT_TRUE(tokens) << tokens.error();
  EXPECT_EQ(tokens->Autenticar("segredo-bi"), "bi");
  EXPECT_EQ(tokens->Autenticar("segredo-crm"), "crm.v2");
  // The token is compared exactly: a blank or line end after it is not trimmed, and case counts.
  for (std::string_view t : {"", "segredo-b", "segredo-bi ", "SEGREDO-BI", "segredo-bi\n"}) {
    EXPECT_EQ(tokens->Autenticar(t), std::nullopt) << t;
  }
  // Hashes are read in either case.
  std::string maiusculo = Sha("x");
  for (char& c : maiusculo) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(TokensAPI::Ler("n:" + maiusculo)->Autenticar("x"), "n");
}

TEST(TokensAPI, EmptySettingHasNoTokens) {
  for (std::string_view v : {"", "  "}) {
    auto t = TokensAPI::Ler(v);
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->Vazio());
    // With no entries, even an empty token must find no name.
    EXPECT_EQ(t->Autenticar(""), std::nullopt);
  }
}

TEST(TokensAPI, RefusesMalformedEntriesWithoutQuotingThem) {
  const std::string h = Sha("t");
  struct Case {
    std::string valor;
    const char* why;
  };
  // Each case breaks one rule: a name of 1 to 64 bytes without blanks, used once, and a hash of 64
  // hex digits.
  for (const Case& c : {
           Case{"bi", "no hash"},
           Case{"bi:" + h.substr(1), "63 digits"},
           Case{"bi:" + h + "0", "65 digits"},
           Case{"bi:" + h.substr(0, 63) + "g", "not hexadecimal"},
           Case{":" + h, "no name"},
           Case{"b i:" + h, "a blank in the name"},
           Case{std::string(65, 'n') + ":" + h, "a 65-byte name"},
           Case{"bi:" + h + ",bi:" + Sha("u"), "a name used twice"},
           Case{"bi:" + h + ",", "an empty entry at the end"},
       }) {
    auto t = TokensAPI::Ler(c.valor);
    ASSERT_FALSE(t) << c.why;
    // The first 16 digits of the hash are enough to show that the error repeats the entry, which
    // could end up in a log.
    EXPECT_EQ(t.error().find(h.substr(0, 16)), std::string::npos) << c.why;
  }
}

}  // namespace

#include <openssl/sha.h>

namespace {

std::string Sha(std::string_view t) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(t.data()), t.size(), d);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Two digits for each of the 32 bytes, high half first, give 64 lower-case digits.
  for (unsigned char b : d) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xf]);
  }
  return out;
}

}  // namespace
