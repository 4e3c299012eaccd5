#pragma once
// The OpenID provider's few HTTP calls (discovery, keys, the token endpoint), with libcurl: no
// redirects followed, only http and https, a deadline for the whole call and at most 1 MiB of
// answer. Safe from any thread (each call has its own handle).
#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "lib/errors/error.hpp"

namespace uzonps {

inline const errors::Error ErrProvedorIndisponivel =
    errors::Error::Sentinel("provedor indisponivel");

struct RespostaHTTP {
  long status = 0;
  std::string corpo;
};

struct PedidoHTTP {
  std::string url;
  // Empty for a GET; else a POST of this application/x-www-form-urlencoded body.
  std::string formulario{};
  std::vector<std::string> cabecalhos{};
  std::chrono::milliseconds prazo{5000};
};

// A failure to connect, a deadline passed or an answer too long is ErrProvedorIndisponivel.
std::expected<RespostaHTTP, errors::Error> ChamarHTTP(const PedidoHTTP& p);

}  // namespace uzonps
