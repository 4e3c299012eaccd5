/*
 * Builds the signed text and the header value from one timestamp string, so both carry the same
 * digits.
 */
#include "internal/uzonps/webhooks/signature.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "internal/uzonps/handlerkit/hex.hpp"

namespace uzonps {

std::string SignWebhook(std::string_view segredo, std::int64_t unixSegundos,
                        std::string_view corpo) {
  const std::string t = std::to_string(unixSegundos);
  // With time 1700 and the body {}, the text authenticated is 1700.{} exactly.
  std::string mensagem = t + ".";
  mensagem.append(corpo);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha256(), segredo.data(), static_cast<int>(segredo.size()),
       reinterpret_cast<const unsigned char*>(mensagem.data()), mensagem.size(), mac, &n);
  return "t=" + t + ",v1=" + HexMinusculo({mac, n});
}

}  // namespace uzonps
