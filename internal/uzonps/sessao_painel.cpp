/*
 * Opens, checks and ends panel sessions, giving the caller a random value and the database calls
 * only its SHA-256. Values that come back pass through digestsDeSessao, which drops malformed and
 * repeated ones before any query. The scope, an HMAC over the password made once in the
 * constructor, goes with opening and checking, while ending uses the digests alone.
 */
#include "internal/uzonps/sessao_painel.hpp"

#include <algorithm>

#include "internal/db/sessoes_painel.hpp"
#include "internal/uzonps/cripto.hpp"

namespace uzonps {

namespace {

constexpr std::size_t kBytesSessao = 32;
constexpr std::size_t kMaxValores = 4;

// Two hexadecimal digits per byte make 64 characters; upper-case digits are refused.
bool formaDeSessao(std::string_view v) {
  return v.size() == 2 * kBytesSessao && v.find_first_not_of("0123456789abcdef") == v.npos;
}

}  // namespace

std::vector<std::string> digestsDeSessao(std::span<const std::string> valores) {
  std::vector<std::string> out;
  for (const std::string& v : valores) {
    // The cap counts distinct digests kept, not values read, so malformed or repeated values do
    // not use up a place.
    if (out.size() == kMaxValores) break;
    if (!formaDeSessao(v)) continue;
    std::string d = sha256Hex(v);
    if (std::find(out.begin(), out.end(), d) == out.end()) out.push_back(std::move(d));
  }
  return out;
}

SessoesPainel::SessoesPainel(std::shared_ptr<pg::Pool> pool, std::string_view chave,
                             std::string_view senha)
    : pool_(std::move(pool)),
      escopo_(hmacHex(chave, "uzo_nps_painel.sessao\n" + std::string(senha))) {}

std::expected<std::string, pg::Error> SessoesPainel::Abrir(const ctx::Context& c) const {
  std::string valor = aleatorioHex(kBytesSessao);
  auto ok = db::AbrirSessaoPainel(c, *pool_, sha256Hex(valor), escopo_, kValidade);
  // The value leaves this method only once its digest is stored; on a database error the caller
  // gets the error alone.
  if (!ok) return std::unexpected(ok.error());
  return valor;
}

std::expected<bool, pg::Error> SessoesPainel::Aberta(const ctx::Context& c,
                                                     std::span<const std::string> valores) const {
  const std::vector<std::string> digests = digestsDeSessao(valores);
  if (digests.empty()) return false;
  return db::SessaoPainelAberta(c, *pool_, digests, escopo_);
}

std::expected<void, pg::Error> SessoesPainel::Encerrar(const ctx::Context& c,
                                                       std::span<const std::string> valores) const {
  const std::vector<std::string> digests = digestsDeSessao(valores);
  // With no well-formed value there is nothing to end, which counts as success without touching
  // the database.
  if (digests.empty()) return {};
  return db::EncerrarSessoesPainel(c, *pool_, digests);
}

}  // namespace uzonps
