/*
 * Draws random bytes, hashes text and compares secrets, handing every result but the comparison's
 * on as lowercase hex. The comparison builds on the other two: AleatorioHex supplies its key,
 * HmacHex reduces both texts, and just the digests are compared.
 */
#include "internal/uzonps/painel/cripto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "internal/uzonps/handlerkit/hex.hpp"

namespace uzonps {

namespace {

std::span<const unsigned char> Bytes(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

}  // namespace

std::string AleatorioHex(std::size_t n) {
  std::vector<unsigned char> raw(n);
  std::size_t got = 0;
  // getrandom may deliver fewer bytes than asked, so the loop resumes at offset got until raw is
  // full; for n = 0 it does not run and the result is empty.
  while (got < raw.size()) {
    ssize_t r = getrandom(raw.data() + got, raw.size() - got, 0);
    if (r <= 0) {
      std::fputs("painel: secure random source failed\n", stderr);
      _exit(1);
    }
    got += static_cast<std::size_t>(r);
  }
  return HexMinusculo(raw);
}

std::string HmacHex(std::string_view chave, std::string_view msg) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), chave.data(), static_cast<int>(chave.size()), Bytes(msg).data(), msg.size(),
       out, &len);
  return HexMinusculo(std::span<const unsigned char>(out, len));
}

std::string Sha256Hex(std::string_view dados) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(dados.data(), dados.size(), out, &len, EVP_sha256(), nullptr);
  return HexMinusculo(std::span<const unsigned char>(out, len));
}

bool IgualEmTempoConstante(std::string_view a, std::string_view b) {
  // A static local is initialised once even when threads race here, so ha and hb share one key.
  static const std::string chave = AleatorioHex(32);
  const std::string ha = HmacHex(chave, a);
  const std::string hb = HmacHex(chave, b);
  return CRYPTO_memcmp(ha.data(), hb.data(), ha.size()) == 0;
}

}  // namespace uzonps
