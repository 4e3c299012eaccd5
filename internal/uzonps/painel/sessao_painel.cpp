/*
 * Opens, looks up and ends panel sessions through the store, which is handed digests and never the
 * session values themselves. Opening draws a random value, stores its digest under a scope and
 * returns the value only once the store has accepted it. Lookup and logout both pass the request's
 * cookie values through DigestsDeSessao first.
 */
#include "internal/uzonps/painel/sessao_painel.hpp"

#include <algorithm>

#include "internal/uzonps/painel/cripto.hpp"

namespace uzonps {

namespace {

constexpr std::size_t kBytesSessao = 32;
constexpr std::size_t kMaxValores = 4;

// With 32 bytes that is exactly 64 digits; uppercase hexadecimal is refused, since its digest
// would differ from the stored one.
bool FormaDeSessao(std::string_view v) {
  return v.size() == 2 * kBytesSessao && v.find_first_not_of("0123456789abcdef") == v.npos;
}

}  // namespace

std::vector<std::string> DigestsDeSessao(std::span<const std::string> valores) {
  std::vector<std::string> out;
  for (const std::string& v : valores) {
    // The cap counts distinct digests kept, so malformed or repeated values ahead of a real
    // session do not use it up.
    if (out.size() == kMaxValores) break;
    if (!FormaDeSessao(v)) continue;
    std::string d = Sha256Hex(v);
    if (std::find(out.begin(), out.end(), d) == out.end()) out.push_back(std::move(d));
  }
  return out;
}

// The newline after the first label keeps the two HMAC inputs apart: the other label has "_" at
// that position, so no password can make them equal.
SessoesPainel::SessoesPainel(db::PainelStore store, std::string_view chave, std::string_view senha)
    : store_(std::move(store)),
      escopo_(HmacHex(chave, "uzo_nps_painel.sessao\n" + std::string(senha))),
      escopoContas_(HmacHex(chave, "uzo_nps_painel.sessao_conta")) {}

std::expected<std::string, pg::Error> SessoesPainel::Abrir(const ctx::Context& c) const {
  std::string valor = AleatorioHex(kBytesSessao);
  auto ok = store_.CreateSessaoPainel(c, Sha256Hex(valor), escopo_, kValidade);
  if (!ok) return std::unexpected(ok.error());
  return valor;
}

std::expected<std::optional<std::string>, pg::Error> SessoesPainel::AbrirConta(
    const ctx::Context& c, std::int64_t contaId, std::int64_t geracao) const {
  std::string valor = AleatorioHex(kBytesSessao);
  auto aberta = store_.CreateSessaoContaPainel(c, Sha256Hex(valor), escopoContas_, kValidade,
                                               contaId, geracao);
  if (!aberta) return std::unexpected(aberta.error());
  // No session was stored, so the value drawn above is dropped and the caller gets an empty
  // optional rather than an error.
  if (!*aberta) return std::nullopt;
  return valor;
}

std::expected<std::optional<db::SessaoPainelAberta>, pg::Error> SessoesPainel::Aberta(
    const ctx::Context& c, std::span<const std::string> valores) const {
  const std::vector<std::string> digests = DigestsDeSessao(valores);
  if (digests.empty()) return std::nullopt;
  return store_.GetSessaoPainelAberta(c, digests, escopo_, escopoContas_);
}

std::expected<void, pg::Error> SessoesPainel::Encerrar(const ctx::Context& c,
                                                       std::span<const std::string> valores) const {
  const std::vector<std::string> digests = DigestsDeSessao(valores);
  if (digests.empty()) return {};
  return store_.DeleteSessoesPainel(c, digests);
}

}  // namespace uzonps
