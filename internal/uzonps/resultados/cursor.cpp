#include "internal/uzonps/resultados/cursor.hpp"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <span>

#include "internal/db/uuid.hpp"
#include "internal/uzonps/handlerkit/hex.hpp"

namespace uzonps {

// The text under the hex encoding: "<list>:<microseconds since 1970, or n>:<uuid>", the list
// being "r" for finalised answers and "p" for open requests.
std::string CodificarCursor(bool finalizadas, const contratos::PosicaoAPI& p) {
  std::string texto(finalizadas ? "r:" : "p:");
  if (p.Instante) {
    texto += std::to_string(
        std::chrono::duration_cast<std::chrono::microseconds>(p.Instante->time_since_epoch())
            .count());
  } else {
    texto += 'n';
  }
  texto += ':';
  texto += p.ID;
  return HexMinusculo(
      std::span(reinterpret_cast<const unsigned char*>(texto.data()), texto.size()));
}

std::optional<contratos::PosicaoAPI> DecodificarCursor(bool finalizadas, std::string_view cursor) {
  if (cursor.size() > 256) return std::nullopt;
  const std::optional<std::string> texto = DecodeHex(cursor);
  if (!texto) return std::nullopt;
  std::string_view t = *texto;
  if (!t.starts_with(finalizadas ? "r:" : "p:")) return std::nullopt;
  t.remove_prefix(2);
  const std::size_t dois = t.find(':');
  if (dois == std::string_view::npos) return std::nullopt;
  const std::string_view instante = t.substr(0, dois);
  const std::string_view id = t.substr(dois + 1);
  if (!db::IsCanonicalUUID(id)) return std::nullopt;
  contratos::PosicaoAPI p{.ID = std::string(id)};
  if (instante == "n") {
    // Only finalised answers can lack their instant.
    if (!finalizadas) return std::nullopt;
    return p;
  }
  std::int64_t micros = 0;
  auto [fim, erro] = std::from_chars(instante.data(), instante.data() + instante.size(), micros);
  if (instante.empty() || erro != std::errc() || fim != instante.data() + instante.size()) {
    return std::nullopt;
  }
  // What the clock's nanoseconds hold (about 1685 to 2255), far beyond any stored instant.
  constexpr std::int64_t kMin = -9'000'000'000'000'000;
  constexpr std::int64_t kMax = 9'000'000'000'000'000;
  if (micros < kMin || micros > kMax) return std::nullopt;
  p.Instante = std::chrono::system_clock::time_point(std::chrono::microseconds(micros));
  return p;
}

}  // namespace uzonps
