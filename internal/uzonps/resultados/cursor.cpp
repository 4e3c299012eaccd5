#include "internal/uzonps/resultados/cursor.hpp"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <span>

#include "internal/db/uuid.hpp"
#include "internal/uzonps/handlerkit/hex.hpp"

namespace uzonps {

namespace {

constexpr std::size_t kLigacao = 16;  // hex digits of the list's mark

// Each part as its length and its text, an absent one as "-": no two lists read alike.
void Parte(std::string& out, const std::optional<std::string_view>& v) {
  if (!v) {
    out += "-;";
    return;
  }
  out += std::to_string(v->size());
  out += ':';
  out += *v;
  out += ';';
}

// The mark of the list: FNV-1a (64 bits) of its parts. It tells lists apart, it guards
// nothing: a client may read any list of the API anyway.
std::string Ligacao(std::string_view produto, const contratos::FiltroRespostasAPI& f) {
  std::string partes;
  Parte(partes, produto);
  Parte(partes, f.Finalizadas ? "r" : "p");
  Parte(partes, std::to_string(static_cast<int>(f.Grupo)));
  Parte(partes, f.Inquilino);
  Parte(partes, f.Desde);
  Parte(partes, f.Ate);
  Parte(partes, f.Estado);
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : partes) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(h >> (56 - 8 * i));
  return HexMinusculo(std::span(bytes));
}

}  // namespace

// The text under the hex encoding: "<kind>:<list's mark>:<microseconds since 1970, or
// n>:<uuid>", the kind being "r" for finalised answers and "p" for open requests.
std::string CodificarCursor(std::string_view produto, const contratos::FiltroRespostasAPI& lista,
                            const contratos::PosicaoAPI& p) {
  std::string texto(lista.Finalizadas ? "r:" : "p:");
  texto += Ligacao(produto, lista);
  texto += ':';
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

std::optional<contratos::PosicaoAPI> DecodificarCursor(std::string_view produto,
                                                       const contratos::FiltroRespostasAPI& lista,
                                                       std::string_view cursor) {
  if (cursor.size() > 256) return std::nullopt;
  const std::optional<std::string> texto = DecodeHex(cursor);
  if (!texto) return std::nullopt;
  std::string_view t = *texto;
  const bool finalizadas = lista.Finalizadas;
  if (!t.starts_with(finalizadas ? "r:" : "p:")) return std::nullopt;
  t.remove_prefix(2);
  if (t.size() <= kLigacao || t.substr(0, kLigacao) != Ligacao(produto, lista) ||
      t[kLigacao] != ':') {
    return std::nullopt;
  }
  t.remove_prefix(kLigacao + 1);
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
