/*
 * Signs a timestamp and a body together with HMAC-SHA256 and returns the timestamp and digest in
 * one string.
 */
#include "internal/webhooks/assinatura.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "internal/uzonps/hex.hpp"

namespace webhooks {

std::string Assinatura(std::string_view segredo, std::int64_t unixSegundos,
                       std::string_view corpo) {
  const std::string t = std::to_string(unixSegundos);
  // The dot ends the digits of `t`, so a body starting with a digit cannot pass for part of the
  // timestamp.
  std::string mensagem = t + ".";
  mensagem.append(corpo);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha256(), segredo.data(), static_cast<int>(segredo.size()),
       reinterpret_cast<const unsigned char*>(mensagem.data()), mensagem.size(), mac, &n);
  return "t=" + t + ",v1=" + uzonps::hexMinusculo({mac, n});
}

}  // namespace webhooks
