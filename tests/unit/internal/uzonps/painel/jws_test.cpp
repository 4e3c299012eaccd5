/*
 * Checks the Base64Url codec and the verifier of compact JWS. ChaveDeTeste makes a real P-256 key
 * with OpenSSL, publishes it as a JWK and signs tokens with it, so the refusals can start from a
 * genuine token or key set and spoil one thing. The verifier takes a token and the text of a key
 * set, and gives back the payload as a JSON object. Its failures come as two sentinels, one for a
 * bad token or set and one for a kid that the set does not hold.
 */
#include "internal/uzonps/painel/jws.hpp"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>

#include <memory>
#include <string>

namespace {

using uzonps::Base64Url;
using uzonps::DeBase64Url;

TEST(Base64Url, RoundTripsAndRefusesOtherAlphabets) {
  // Lengths from nought to four bytes cover the three remainders of a division by three, where the
  // encoded length changes.
  for (std::string_view s : {"", "f", "fo", "foo", "foob", "\xff\xfe\x00\x01"}) {
    auto volta = DeBase64Url(Base64Url(s));
    ASSERT_TRUE(volta.has_value());
    EXPECT_EQ(*volta, s);
  }
  // The bits 11111011 11111111 split into 62, 63 and 60 (two zero bits added), which are "-", "_"
  // and "8"; standard Base64 would write "+/8=".
  EXPECT_EQ(Base64Url("\xfb\xff"), "-_8");
  // In turn: one character holds only six bits and makes no byte, padding, the standard alphabet,
  // a space, and five characters, which leave one over.
  for (std::string_view ruim : {"a", "ab==", "a+b/", "a b", "abcde"}) {
    EXPECT_FALSE(DeBase64Url(ruim).has_value()) << ruim;
  }
}

// A P-256 key made for the test, its JWK, and compact JWS signed with it as JWS wants (r||s).
class ChaveDeTeste {
 public:
  ChaveDeTeste() : chave_(EVP_EC_gen("P-256"), EVP_PKEY_free) {}

  // The kty can be replaced while the coordinates stay those of the real key, which gives a set
  // whose key is wrong in its type alone.
  std::string Jwk(std::string_view kid, std::string_view kty = "EC") const {
    // Starting from null makes OpenSSL allocate the numbers, so they belong to this method and are
    // freed below.
    BIGNUM* x = nullptr;
    BIGNUM* y = nullptr;
    EVP_PKEY_get_bn_param(chave_.get(), OSSL_PKEY_PARAM_EC_PUB_X, &x);
    EVP_PKEY_get_bn_param(chave_.get(), OSSL_PKEY_PARAM_EC_PUB_Y, &y);
    const std::string jwk = R"({"kty":")" + std::string(kty) + R"(","crv":"P-256","kid":")" +
                            std::string(kid) + R"(","x":")" + Coord(x) + R"(","y":")" + Coord(y) +
                            R"("})";
    BN_free(x);
    BN_free(y);
    return jwk;
  }

  std::string Assinar(std::string_view cabecalho, std::string_view carga) const {
    // The signature covers the encoded text with its dot, not the raw JSON, so the verifier must
    // check the token's own characters.
    const std::string entrada = Base64Url(cabecalho) + "." + Base64Url(carga);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, chave_.get());
    std::size_t n = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(entrada.data());
    // Without a buffer this call only reports the largest size. The second one signs and sets n to
    // the real length, which varies in DER, so the parse below takes n and not der.size().
    EVP_DigestSign(md.get(), nullptr, &n, in, entrada.size());
    std::string der(n, '\0');
    EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(der.data()), &n, in, entrada.size());
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(n));
    // JWS wants r and s at 32 bytes each. A number with leading zero bytes is shorter than that,
    // and without the padding s would start at the wrong place.
    std::string rs(64, '\0');
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), reinterpret_cast<unsigned char*>(rs.data()), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), reinterpret_cast<unsigned char*>(rs.data()) + 32, 32);
    // The get0 calls lend r and s without giving them away, so freeing sig frees them too.
    ECDSA_SIG_free(sig);
    return entrada + "." + Base64Url(rs);
  }

 private:
  // A P-256 coordinate is padded to 32 bytes as well, which always gives 43 characters.
  static std::string Coord(const BIGNUM* b) {
    std::string out(32, '\0');
    BN_bn2binpad(b, reinterpret_cast<unsigned char*>(out.data()), 32);
    return Base64Url(out);
  }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> chave_;
};

TEST(VerificarJWS, TheKeyDecidesTheAlgorithm) {
  const ChaveDeTeste chave;
  const ChaveDeTeste outra;
  const std::string jwks = R"({"keys":[)" + chave.Jwk("a") + "]}";
  const std::string carga = R"({"sub":"x"})";
  auto ok = uzonps::VerificarJWS(chave.Assinar(R"({"alg":"ES256","kid":"a"})", carga), jwks);
  ASSERT_TRUE(ok.has_value()) << ok.error().Message();
  EXPECT_EQ(ok->at("sub").as_string(), "x");
  // Without a kid, the set's only key.
  EXPECT_TRUE(uzonps::VerificarJWS(chave.Assinar(R"({"alg":"ES256"})", carga), jwks).has_value());

  const std::string bom = chave.Assinar(R"({"alg":"ES256","kid":"a"})", carga);
  struct Case {
    std::string_view porque;
    std::string token, jwks;
  };
  // The RS256 and HS256 tokens are signed with the right EC key, so it is the alg in the header
  // that gets them refused. The changed payload keeps the header and signature of the good token.
  // The cut signature goes from 86 characters to 82, which hold 61 bytes and not 64.
  for (const Case& c : {
           Case{"another key", outra.Assinar(R"({"alg":"ES256","kid":"a"})", carga), jwks},
           Case{"alg none", Base64Url(R"({"alg":"none","kid":"a"})") + "." + Base64Url(carga) + ".",
                jwks},
           Case{"alg of another key type", chave.Assinar(R"({"alg":"RS256","kid":"a"})", carga),
                jwks},
           Case{"HS256", chave.Assinar(R"({"alg":"HS256","kid":"a"})", carga), jwks},
           Case{"key of unknown type", bom, R"({"keys":[)" + chave.Jwk("a", "oct") + "]}"},
           Case{"no kid among two keys", chave.Assinar(R"({"alg":"ES256"})", carga),
                R"({"keys":[)" + chave.Jwk("a") + "," + outra.Jwk("b") + "]}"},
           Case{"payload changed",
                bom.substr(0, bom.find('.') + 1) + Base64Url(R"({"sub":"y"})") +
                    bom.substr(bom.rfind('.')),
                jwks},
           Case{"signature cut", bom.substr(0, bom.size() - 4), jwks},
           Case{"four parts", bom + ".x", jwks},
           Case{"no JSON header", Base64Url("nope") + "." + Base64Url(carga) + ".AA", jwks},
           Case{"no key set", bom, "[]"},
           Case{"crit header", chave.Assinar(R"({"alg":"ES256","kid":"a","crit":["x"]})", carga),
                jwks},
       }) {
    auto r = uzonps::VerificarJWS(c.token, c.jwks);
    ASSERT_FALSE(r.has_value()) << c.porque;
    EXPECT_TRUE(r.error().Is(uzonps::ErrTokenInvalido)) << c.porque;
  }
  // A kid that is not in the set has its own sentinel, so a caller can tell a key it has not seen
  // from a token that is bad.
  auto semChave =
      uzonps::VerificarJWS(chave.Assinar(R"({"alg":"ES256","kid":"novo"})", carga), jwks);
  ASSERT_FALSE(semChave.has_value());
  EXPECT_TRUE(semChave.error().Is(uzonps::ErrChaveDesconhecida));
}

}  // namespace
