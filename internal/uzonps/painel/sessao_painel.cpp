/*
 * Issues and checks session values that carry their own expiry. Emitir and Valida both go through
 * mac(), so they agree on the signed text, and nothing is stored between the two calls.
 */
#include "internal/uzonps/painel/sessao_painel.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <charconv>
#include <cstdint>

#include "internal/uzonps/painel/hex.hpp"

namespace uzonps {

namespace {

// Part of every signed message; changing it invalidates all sessions already issued.
constexpr std::string_view kRotulo = "uzo_nps_painel.";
// SHA-256 gives 32 bytes, two hex digits each.
constexpr std::size_t kHexMAC = 64;

std::int64_t Segundos(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

std::string SessaoAssinada::mac(std::string_view expiraDecimal) const {
  std::string msg(kRotulo);
  msg += expiraDecimal;
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), segredo_.data(), static_cast<int>(segredo_.size()),
       reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), out, &len);
  return HexMinusculo(std::span<const unsigned char>(out, len));
}

std::string SessaoAssinada::Emitir(std::chrono::system_clock::time_point agora) const {
  // Issued at second 1700000000, a session expires at 1700043200, which is 12 × 3600 seconds
  // later.
  std::string expira = std::to_string(Segundos(agora + kValidade));
  return expira + "." + mac(expira);
}

bool SessaoAssinada::Valida(std::string_view valor,
                            std::chrono::system_clock::time_point agora) const {
  const auto ponto = valor.find('.');
  if (ponto == std::string_view::npos || ponto == 0) return false;
  const std::string_view expira = valor.substr(0, ponto);
  const std::string_view recebido = valor.substr(ponto + 1);
  // CRYPTO_memcmp reads kHexMAC bytes from both sides, so the length must be settled first.
  if (recebido.size() != kHexMAC) return false;
  std::int64_t quando = 0;
  auto [fim, ec] = std::from_chars(expira.data(), expira.data() + expira.size(), quando);
  // The expiry must be digits to its end; from_chars alone would accept a minus sign or trailing
  // text.
  if (ec != std::errc() || fim != expira.data() + expira.size() || expira.front() == '-') {
    return false;
  }
  const std::string esperado = mac(expira);
  if (CRYPTO_memcmp(esperado.data(), recebido.data(), kHexMAC) != 0) return false;
  // Strictly later: the value is already refused in its expiry second.
  return quando > Segundos(agora);
}

}  // namespace uzonps
