#pragma once
// The bearer tokens the operator gives API clients. Configured as API_TOKENS:
// "name:sha256,name:sha256", where each sha256 is the 64 hexadecimal digits of the SHA-256 of
// a token (`printf %s "$TOKEN" | sha256sum`), so that the configuration, the environment and
// the process hold no token itself. Several entries let a token be rotated (add the new one,
// move the client, remove the old one) and tell clients apart in the log by name.
//
// Immutable after construction; safe to share between threads.
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace uzonps {

class TokensAPI {
 public:
  // An empty setting gives no tokens. A name is 1 to 64 of [A-Za-z0-9_.-]; names are unique.
  // The error names the faulty entry by position, never by its text.
  static std::expected<TokensAPI, std::string> Ler(std::string_view configuracao);

  bool Vazio() const { return entradas_.empty(); }

  // The name of the entry whose hash is the token's SHA-256, or nullopt. The token is
  // compared with every entry, in constant time for each, whatever matches.
  std::optional<std::string> Autenticar(std::string_view token) const;

 private:
  struct Entrada {
    std::string nome;
    std::array<unsigned char, 32> hash;
  };
  std::vector<Entrada> entradas_;
};

}  // namespace uzonps
