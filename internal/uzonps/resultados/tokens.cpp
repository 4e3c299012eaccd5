/*
 * Parses the comma-separated token setting into pairs of name and SHA-256 digest, then matches
 * presented bearer tokens against them. Ler stops at the first bad entry and returns an error,
 * never a partial list. Autenticar hashes the token it is given and compares digests, so the plain
 * token is never stored here.
 */
#include "internal/uzonps/resultados/tokens.hpp"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <fmt/format.h>

namespace uzonps {

namespace {

std::string_view Aparado(std::string_view s) {
  const std::size_t a = s.find_first_not_of(" \t");
  if (a == std::string_view::npos) return {};
  // Some character other than a space or tab exists by now, so the second search cannot fail. For
  // "  ab " the start is 2 and the last index 3, giving a length of 2.
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

bool NomeValido(std::string_view n) {
  if (n.empty() || n.size() > 64) return false;
  for (char c : n) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

int Digito(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::expected<TokensAPI, std::string> TokensAPI::Ler(std::string_view configuracao) {
  TokensAPI out;
  if (Aparado(configuracao).empty()) return out;
  std::size_t posicao = 0;
  while (true) {
    ++posicao;
    // On the last entry virgula is npos and substr takes the whole rest. A trailing comma leaves
    // one more, empty entry, which fails for want of a colon.
    const std::size_t virgula = configuracao.find(',');
    const std::string_view entrada = Aparado(configuracao.substr(0, virgula));
    const std::size_t dois = entrada.find(':');
    if (dois == std::string_view::npos) {
      return std::unexpected(fmt::format("entry {}: expected name:sha256", posicao));
    }
    // Only the ends of the entry were trimmed, so a space beside the colon makes the name or the
    // hash invalid.
    const std::string_view nome = entrada.substr(0, dois);
    const std::string_view hex = entrada.substr(dois + 1);
    if (!NomeValido(nome)) {
      return std::unexpected(
          fmt::format("entry {}: the name must be 1 to 64 of A-Z a-z 0-9 _ . -", posicao));
    }
    Entrada e{std::string(nome), {}};
    // The length is settled first, which keeps hex[2 * i + 1] in range. The digits "3f" give 3 *
    // 16 + 15 = 63. A bad digit ends the loop and the entry is dropped below.
    bool ok = hex.size() == 64;
    for (std::size_t i = 0; ok && i < 32; ++i) {
      const int alto = Digito(hex[2 * i]), baixo = Digito(hex[2 * i + 1]);
      ok = alto >= 0 && baixo >= 0;
      e.hash[i] = static_cast<unsigned char>(alto * 16 + baixo);
    }
    if (!ok) {
      return std::unexpected(
          fmt::format("entry {}: the hash must be 64 hexadecimal digits of SHA-256", posicao));
    }
    for (const Entrada& outra : out.entradas_) {
      if (outra.nome == e.nome) {
        return std::unexpected(fmt::format("entry {}: the name is used twice", posicao));
      }
    }
    out.entradas_.push_back(std::move(e));
    if (virgula == std::string_view::npos) break;
    configuracao.remove_prefix(virgula + 1);
  }
  return out;
}

std::optional<std::string> TokensAPI::Autenticar(std::string_view token) const {
  std::array<unsigned char, 32> hash{};
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), hash.data());
  std::optional<std::string> achado;
  for (const Entrada& e : entradas_) {
    // Ler refuses repeated names but not repeated hashes; if two entries share one, the later name
    // is returned.
    if (CRYPTO_memcmp(e.hash.data(), hash.data(), hash.size()) == 0) achado = e.nome;
  }
  return achado;
}

}  // namespace uzonps
