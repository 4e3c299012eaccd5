/*
 * Verifies a compact JWS against a JSON key set and returns the payload's claims. VerificarJWS
 * splits and decodes the token, lets EscolherChave find the key, derives the algorithm from the
 * key's type, builds an OpenSSL key and checks the signature over the encoded text. RS256 and
 * ES256 are the algorithms handled. Only the signature is judged: claims such as exp, iss and aud
 * come back unexamined, for the caller to check.
 */
#include "internal/uzonps/painel/jws.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>
#include <optional>
#include <vector>

namespace uzonps {

namespace {

namespace bj = boost::json;

constexpr std::string_view kAlfabeto =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Turns a C free function into a stateless deleter, so that the handles release themselves on
// every early return.
template <auto F>
struct Liberar {
  template <typename T>
  void operator()(T* p) const {
    F(p);
  }
};
using Chave = std::unique_ptr<EVP_PKEY, Liberar<EVP_PKEY_free>>;
using Numero = std::unique_ptr<BIGNUM, Liberar<BN_free>>;

errors::Error Invalido(std::string_view porque) { return ErrTokenInvalido.Wrap(porque); }

// Reads a big-endian integer. Null stands for bad base64url and for empty text, and so also for an
// absent key member, which TextoJSON gives as empty.
Numero NumeroDe(std::string_view b64) {
  auto bytes = DeBase64Url(b64);
  if (!bytes || bytes->empty()) return nullptr;
  return Numero(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes->data()),
                          static_cast<int>(bytes->size()), nullptr));
}

Chave ChaveDe(const OSSL_PARAM_BLD* bld, const char* tipo) {
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(const_cast<OSSL_PARAM_BLD*>(bld));
  if (!params) return nullptr;
  EVP_PKEY* chave = nullptr;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, tipo, nullptr);
  // chave stays null when a step fails, and both frees below accept null, so success and failure
  // share one way out.
  if (ctx && EVP_PKEY_fromdata_init(ctx) == 1) {
    EVP_PKEY_fromdata(ctx, &chave, EVP_PKEY_PUBLIC_KEY, params);
  }
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  return Chave(chave);
}

Chave ChaveRSA(const bj::object& jwk) {
  Numero n = NumeroDe(TextoJSON(jwk, "n"));
  Numero e = NumeroDe(TextoJSON(jwk, "e"));
  if (!n || !e || BN_num_bits(n.get()) < 2048) return nullptr;
  // The builder keeps pointers to n and e, not copies, so both must live until ChaveDe has made
  // the parameters.
  std::unique_ptr<OSSL_PARAM_BLD, Liberar<OSSL_PARAM_BLD_free>> bld(OSSL_PARAM_BLD_new());
  if (!bld || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1) {
    return nullptr;
  }
  return ChaveDe(bld.get(), "RSA");
}

Chave ChaveP256(const bj::object& jwk) {
  if (TextoJSON(jwk, "crv") != "P-256") return nullptr;
  auto x = DeBase64Url(TextoJSON(jwk, "x"));
  auto y = DeBase64Url(TextoJSON(jwk, "y"));
  if (!x || !y || x->size() != 32 || y->size() != 32) return nullptr;
  // An uncompressed point: the byte 04, then x and y at exactly 32 bytes each, 65 in all. Like the
  // numbers of an RSA key, it must outlive the builder's use.
  const std::string ponto = "\x04" + *x + *y;
  std::unique_ptr<OSSL_PARAM_BLD, Liberar<OSSL_PARAM_BLD_free>> bld(OSSL_PARAM_BLD_new());
  if (!bld ||
      OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) !=
          1 ||
      OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, ponto.data(),
                                       ponto.size()) != 1) {
    return nullptr;
  }
  return ChaveDe(bld.get(), "EC");
}

// JWS ES256 carries r||s; EVP wants the DER form of ECDSA-Sig-Value.
std::optional<std::string> AssinaturaDER(std::string_view rs) {
  if (rs.size() != 64) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(rs.data());
  ECDSA_SIG* sig = ECDSA_SIG_new();
  BIGNUM* r = BN_bin2bn(p, 32, nullptr);
  BIGNUM* s = BN_bin2bn(p + 32, 32, nullptr);
  // ECDSA_SIG_set0 takes over r and s only when it succeeds: until then they are freed one by one,
  // afterwards ECDSA_SIG_free releases them with sig.
  if (!sig || !r || !s || ECDSA_SIG_set0(sig, r, s) != 1) {
    BN_free(r);
    BN_free(s);
    ECDSA_SIG_free(sig);
    return std::nullopt;
  }
  unsigned char* der = nullptr;
  const int n = i2d_ECDSA_SIG(sig, &der);
  ECDSA_SIG_free(sig);
  if (n <= 0) return std::nullopt;
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  return out;
}

bool Confere(EVP_PKEY* chave, std::string_view entrada, std::string_view assinatura) {
  std::unique_ptr<EVP_MD_CTX, Liberar<EVP_MD_CTX_free>> md(EVP_MD_CTX_new());
  if (!md || EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, chave) != 1) {
    return false;
  }
  // Errors may give values other than 0, so only 1 counts as a match. An RSA key is checked under
  // the default PKCS#1 v1.5 padding, as RS256 requires.
  return EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(assinatura.data()),
                          assinatura.size(), reinterpret_cast<const unsigned char*>(entrada.data()),
                          entrada.size()) == 1;
}

// The key the token's header names; ErrChaveDesconhecida when the set has none by its "kid".
std::expected<const bj::object*, errors::Error> EscolherChave(const bj::array& chaves,
                                                              std::string_view kid) {
  // Keys marked for a use other than signing are not counted. With a kid the first match wins;
  // without one, exactly one signing key must remain, so a set of one "enc" and one "sig" key
  // still works. The pointer returned looks into chaves.
  const bj::object* escolhida = nullptr;
  int assinantes = 0;
  for (const bj::value& v : chaves) {
    if (!v.is_object()) continue;
    const bj::object& k = v.as_object();
    if (const std::string_view uso = TextoJSON(k, "use"); !uso.empty() && uso != "sig") continue;
    ++assinantes;
    if (!kid.empty() && TextoJSON(k, "kid") == kid) return &k;
    if (kid.empty()) escolhida = &k;
  }
  if (!kid.empty()) return std::unexpected(ErrChaveDesconhecida);
  if (assinantes != 1) return std::unexpected(Invalido("sem kid entre varias chaves"));
  return escolhida;
}

}  // namespace

std::string Base64Url(std::string_view dados) {
  std::string out;
  out.reserve((dados.size() * 4 + 2) / 3);
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : dados) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(kAlfabeto[(acc >> bits) & 0x3f]);
    }
  }
  // The left-over bits are padded with zeros and no "=" is added: "M" (01001101) gives T for
  // 010011, then Q for 01 padded to 010000.
  if (bits > 0) out.push_back(kAlfabeto[(acc << (6 - bits)) & 0x3f]);
  return out;
}

std::expected<std::string, errors::Error> DeBase64Url(std::string_view texto) {
  // A lone last character holds 6 bits, too few for a byte. Padded text is refused too, since "="
  // is not in the alphabet.
  if (texto.size() % 4 == 1) return std::unexpected(Invalido("base64url"));
  std::string out;
  out.reserve(texto.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : texto) {
    const std::size_t i = kAlfabeto.find(c);
    if (i == std::string_view::npos) return std::unexpected(Invalido("base64url"));
    acc = (acc << 6) | static_cast<std::uint32_t>(i);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return out;
}

std::expected<bj::object, errors::Error> VerificarJWS(std::string_view token,
                                                      std::string_view jwks) {
  const std::size_t p1 = token.find('.');
  // A missing first dot is passed on as npos, so one test below covers both; a third dot is
  // refused as well.
  const std::size_t p2 = p1 == std::string_view::npos ? p1 : token.find('.', p1 + 1);
  if (p2 == std::string_view::npos || token.find('.', p2 + 1) != std::string_view::npos) {
    return std::unexpected(Invalido("forma"));
  }
  auto cabecalhoTexto = DeBase64Url(token.substr(0, p1));
  auto cargaTexto = DeBase64Url(token.substr(p1 + 1, p2 - p1 - 1));
  auto assinatura = DeBase64Url(token.substr(p2 + 1));
  if (!cabecalhoTexto || !cargaTexto || !assinatura) return std::unexpected(Invalido("base64url"));
  auto cabecalho = ObjetoJSON(*cabecalhoTexto);
  auto carga = ObjetoJSON(*cargaTexto);
  auto conjunto = ObjetoJSON(jwks);
  if (!cabecalho || !carga) return std::unexpected(Invalido("json"));
  // crit lists extensions that a verifier must understand; none is handled here, so its mere
  // presence refuses the token.
  if (cabecalho->contains("crit")) return std::unexpected(Invalido("crit"));
  const bj::value* chaves = conjunto ? conjunto->if_contains("keys") : nullptr;
  if (!chaves || !chaves->is_array()) return std::unexpected(Invalido("jwks"));
  // jwk points into conjunto, which must stay unchanged until the key is built.
  auto jwk = EscolherChave(chaves->as_array(), TextoJSON(*cabecalho, "kid"));
  if (!jwk) return std::unexpected(jwk.error());
  // The key decides the algorithm; the header may only agree with it.
  const std::string_view kty = TextoJSON(**jwk, "kty");
  const std::string_view alg = kty == "RSA" ? "RS256" : kty == "EC" ? "ES256" : "";
  // A header that names HS256 or none fails here, whichever key was chosen.
  if (alg.empty() || TextoJSON(*cabecalho, "alg") != alg) return std::unexpected(Invalido("alg"));
  if (const std::string_view a = TextoJSON(**jwk, "alg"); !a.empty() && a != alg) {
    return std::unexpected(Invalido("alg da chave"));
  }
  Chave chave = alg == "RS256" ? ChaveRSA(**jwk) : ChaveP256(**jwk);
  if (!chave) return std::unexpected(Invalido("chave"));
  std::optional<std::string> sig =
      alg == "ES256" ? AssinaturaDER(*assinatura) : std::optional(*assinatura);
  // The signature covers the first two parts as sent, dot included, so the token's own text is
  // checked, not what was decoded from it.
  if (!sig || !Confere(chave.get(), token.substr(0, p2), *sig)) {
    return std::unexpected(Invalido("assinatura"));
  }
  return std::move(*carga);
}

std::optional<bj::object> ObjetoJSON(std::string_view texto) {
  boost::system::error_code ec;
  // This form reports bad input in ec instead of throwing; extra text after the value is an error
  // too.
  bj::value v = bj::parse(texto, ec);
  if (ec || !v.is_object()) return std::nullopt;
  return std::move(v.as_object());
}

// A missing member and one that is no string both read as empty. The view points into o and is
// valid only while o lives unchanged.
std::string_view TextoJSON(const bj::object& o, std::string_view chave) {
  const bj::value* v = o.if_contains(chave);
  return v && v->is_string() ? std::string_view(v->as_string()) : std::string_view();
}

}  // namespace uzonps
