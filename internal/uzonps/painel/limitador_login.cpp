/*
 * Keeps each quota as one instant, the time when it would be full again, so no counter or timer is
 * needed: an attempt pushes the instant one interval ahead and a refund pulls it back. Tentar
 * checks the overall and the address instant under one lock and moves both or neither. The
 * middleware joins the steps for a request: build the key, take the attempt, run the login, refund
 * unless the answer is 401.
 */
#include "internal/uzonps/painel/limitador_login.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "lib/http/ip.hpp"
#include "lib/http/status_recorder.hpp"

namespace uzonps {

namespace {

using std::chrono::steady_clock;

// How far ahead the full instant may lie with an attempt still left: 10 attempts at 12 s give 9 *
// 12 = 108 s. Ten at once put it 120 s ahead, so the eleventh waits 12 s.
steady_clock::duration folga(const Cota& c) { return (c.rajada - 1) * c.intervalo; }

// The wait until a quota that is full again at `cheio` has an attempt; zero when it has one.
steady_clock::duration espera(const Cota& c, steady_clock::time_point cheio,
                              steady_clock::time_point agora) {
  return std::max(steady_clock::duration::zero(), cheio - agora - folga(c));
}

}  // namespace

LimitadorLogin::LimitadorLogin(Config cfg, Relogio relogio)
    : cfg_(cfg), relogio_(std::move(relogio)) {}

std::optional<std::chrono::seconds> LimitadorLogin::Tentar(std::string_view endereco) {
  const Instante agora = relogio_();
  std::lock_guard lock(mu_);
  auto it = porEndereco_.find(endereco);
  const Instante cheio = it == porEndereco_.end() ? agora : it->second->cheio;
  const auto falta =
      std::max(espera(cfg_.global, globalCheio_, agora), espera(cfg_.porEndereco, cheio, agora));
  if (falta > steady_clock::duration::zero()) {
    auto s = std::chrono::ceil<std::chrono::seconds>(falta);
    return std::max(s, std::chrono::seconds(1));
  }

  // Counting from now when the instant is past keeps an idle quota from saving up more than
  // `rajada` attempts.
  globalCheio_ = std::max(globalCheio_, agora) + cfg_.global.intervalo;
  if (it != porEndereco_.end()) {
    recentes_.splice(recentes_.begin(), recentes_, it->second);
  } else {
    if (porEndereco_.size() >= cfg_.maxEnderecos && !recentes_.empty()) {
      // The map key is a view of the string in the list entry, so it must go before the entry that
      // owns the text.
      porEndereco_.erase(recentes_.back().endereco);
      recentes_.pop_back();
    }
    recentes_.push_front({std::string(endereco), agora});
    porEndereco_.emplace(recentes_.front().endereco, recentes_.begin());
  }
  Entrada& e = recentes_.front();
  e.cheio = std::max(e.cheio, agora) + cfg_.porEndereco.intervalo;
  // Addresses whose quota is full again are no different from unknown ones.
  while (recentes_.size() > 1 && recentes_.back().cheio <= agora) {
    porEndereco_.erase(recentes_.back().endereco);
    recentes_.pop_back();
  }
  return std::nullopt;
}

void LimitadorLogin::Devolver(std::string_view endereco) {
  std::lock_guard lock(mu_);
  globalCheio_ -= cfg_.global.intervalo;
  // The address may have been forgotten while the login ran; then only the overall quota is
  // repaid.
  if (auto it = porEndereco_.find(endereco); it != porEndereco_.end()) {
    it->second->cheio -= cfg_.porEndereco.intervalo;
  }
}

std::size_t LimitadorLogin::EnderecosLembrados() {
  std::lock_guard lock(mu_);
  return porEndereco_.size();
}

std::string ChaveDoEndereco(std::string_view remote_addr) {
  std::string host(remote_addr);
  if (auto partes = http::SplitHostPort(remote_addr)) host = partes->first;
  in6_addr a6{};
  if (host.find(':') == std::string::npos || inet_pton(AF_INET6, host.c_str(), &a6) != 1) {
    return host;
  }
  std::array<char, INET6_ADDRSTRLEN> texto{};
  if (IN6_IS_ADDR_V4MAPPED(&a6)) {
    return inet_ntop(AF_INET, &a6.s6_addr[12], texto.data(), texto.size()) ? texto.data() : host;
  }
  // Clearing the last 8 bytes leaves the network half, so hosts of one /64 share a key.
  std::memset(&a6.s6_addr[8], 0, 8);
  if (!inet_ntop(AF_INET6, &a6, texto.data(), texto.size())) return host;
  return std::string(texto.data()) + "/64";
}

http::Middleware LimiteLoginMiddleware(std::shared_ptr<LimitadorLogin> limitador) {
  return [limitador](http::Handler next) -> http::Handler {
    return [limitador, next = std::move(next)](http::ResponseWriter& w, http::Request& r) {
      const std::string chave = ChaveDoEndereco(r.remote_addr);
      // Taken before the login runs, so that parallel guesses cannot all start before the first
      // refusal counts.
      if (auto espera = limitador->Tentar(chave)) {
        w.Header().Set("Retry-After", std::to_string(espera->count()));
        w.WriteHeader(429);
        (void)w.Write("muitas tentativas");
        return;
      }
      http::StatusRecorder ww(w);
      next(ww, r);
      if (ww.Status() != 401) limitador->Devolver(chave);
    };
  };
}

}  // namespace uzonps
