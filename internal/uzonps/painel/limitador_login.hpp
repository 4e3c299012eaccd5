#pragma once
// Limits failed panel logins per client address and over all addresses together, so that the
// shared password cannot be guessed at full speed. The overall quota matters because the
// client address comes from forwarding headers that any client can forge.
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lib/http/handler.hpp"

namespace uzonps {

// A quota of `rajada` attempts at once that regains one attempt every `intervalo`.
struct Cota {
  int rajada;
  std::chrono::milliseconds intervalo;
};

struct ConfigLimiteLogin {
  Cota porEndereco{10, std::chrono::seconds(12)};  // ten at once, then five a minute
  Cota global{100, std::chrono::seconds(2)};       // thirty a minute from all addresses
  std::size_t maxEnderecos = 4096;
};

// Thread-safe. Memory is bounded by `maxEnderecos`: when it is reached, the address whose
// last attempt is the oldest is forgotten (it is also the one closest to a full quota).
class LimitadorLogin {
 public:
  using Relogio = std::function<std::chrono::steady_clock::time_point()>;
  using Config = ConfigLimiteLogin;

  explicit LimitadorLogin(Config cfg = {}, Relogio relogio = std::chrono::steady_clock::now);

  // Takes one attempt from the quota of `endereco` and from the overall one and gives
  // nothing; while either quota is spent it takes nothing and gives the wait, in whole
  // seconds and at least 1, until both have an attempt again.
  std::optional<std::chrono::seconds> Tentar(std::string_view endereco);
  // Gives back the attempt that Tentar took, for a login that did not fail.
  void Devolver(std::string_view endereco);
  // How many addresses are remembered now (never more than maxEnderecos).
  std::size_t EnderecosLembrados();

 private:
  using Instante = std::chrono::steady_clock::time_point;
  struct Entrada {
    std::string endereco;
    Instante cheio;  // when its quota is full again; the quota is spent while cheio is more
                     // than (rajada - 1) intervals ahead
  };

  Config cfg_;
  Relogio relogio_;
  std::mutex mu_;
  Instante globalCheio_{};
  std::list<Entrada> recentes_;  // most recent attempt first
  std::unordered_map<std::string_view, std::list<Entrada>::iterator> porEndereco_;
};

// The key a client is limited by: the IP of `remote_addr` without its port, an IPv6 address
// by its /64 network (one subscriber's share), or the text as it stands when it is not an IP.
std::string ChaveDoEndereco(std::string_view remote_addr);

// The layer for the login form: 429 "muitas tentativas" with Retry-After while the client or
// everyone is limited; otherwise the login runs, and an answer other than 401 gives the
// attempt back, so only refused passwords count.
http::Middleware LimiteLoginMiddleware(std::shared_ptr<LimitadorLogin> limitador);

}  // namespace uzonps
