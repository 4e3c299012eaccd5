/*
 * Issues and checks device values that carry their own proof. The constructor derives the key that
 * Mac uses; Emitir joins id, time and MAC with dots, and Reconhecer splits that shape, recomputes
 * the MAC and only then judges the age. Emitir and Reconhecer must change together, or issued
 * values stop being recognised.
 */
#include "internal/uzonps/painel/dispositivo_painel.hpp"

#include <openssl/crypto.h>

#include <charconv>
#include <cstdint>

#include "internal/uzonps/painel/cripto.hpp"

namespace uzonps {

namespace {

// Lengths in digits, two per byte: Emitir asks for 16 random bytes, and SHA-256 gives 32.
constexpr std::size_t kHexId = 32;
constexpr std::size_t kHexMAC = 64;
constexpr std::chrono::minutes kFolgaRelogio{1};

std::int64_t Segundos(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

bool Hex(std::string_view s) { return s.find_first_not_of("0123456789abcdef") == s.npos; }

}  // namespace

// The label separates this key from other HMACs made with the same panel key.
DispositivosPainel::DispositivosPainel(std::string_view chave, std::string_view senha)
    : chave_(HmacHex(chave, "uzo_nps_painel.dispositivo\n" + std::string(senha))) {}

std::string DispositivosPainel::Mac(std::string_view id, std::string_view emitido) const {
  std::string msg = "uzo_nps_dispositivo.";
  msg += id;
  msg += '.';
  msg += emitido;
  return HmacHex(chave_, msg);
}

std::string DispositivosPainel::Emitir(std::chrono::system_clock::time_point agora) const {
  const std::string id = AleatorioHex(kHexId / 2);
  const std::string emitido = std::to_string(Segundos(agora));
  return id + "." + emitido + "." + Mac(id, emitido);
}

std::optional<std::string> DispositivosPainel::Reconhecer(
    std::string_view valor, std::chrono::system_clock::time_point agora) const {
  const auto p1 = valor.find('.');
  if (p1 != kHexId) return std::nullopt;
  const auto p2 = valor.find('.', p1 + 1);
  // This length check is what lets CRYPTO_memcmp read kHexMAC bytes of `recebido` below.
  if (p2 == valor.npos || valor.size() - p2 - 1 != kHexMAC) return std::nullopt;
  const std::string_view id = valor.substr(0, p1);
  const std::string_view emitido = valor.substr(p1 + 1, p2 - p1 - 1);
  const std::string_view recebido = valor.substr(p2 + 1);
  // from_chars would accept a leading minus; refusing it keeps the age subtraction from
  // overflowing.
  if (!Hex(id) || emitido.empty() || emitido.front() == '-') return std::nullopt;
  std::int64_t quando = 0;
  auto [fim, ec] = std::from_chars(emitido.data(), emitido.data() + emitido.size(), quando);
  // Refuses overflow and trailing characters such as "12x".
  if (ec != std::errc() || fim != emitido.data() + emitido.size()) return std::nullopt;
  const std::string esperado = Mac(id, emitido);
  if (CRYPTO_memcmp(esperado.data(), recebido.data(), kHexMAC) != 0) return std::nullopt;
  const std::int64_t s = Segundos(agora);
  const std::int64_t validade = std::chrono::seconds(kValidade).count();
  // 90 days are 7776000 seconds: an age of 7775999 passes and 7776000 does not. A time 60 seconds
  // ahead passes, 61 does not.
  if (quando > s + std::chrono::seconds(kFolgaRelogio).count() || s - quando >= validade) {
    return std::nullopt;
  }
  return std::string(id);
}

}  // namespace uzonps
