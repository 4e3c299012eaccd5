/*
 * Builds the audit record of an act from the request, where RegistrarAto stores it first and
 * yields the id that ConcluirAto later needs to set the outcome.
 */
#include "internal/uzonps/handlerkit/auditoria.hpp"

#include <chrono>

#include "internal/uzonps/handlerkit/answers.hpp"
#include "internal/uzonps/handlerkit/api_client.hpp"
#include "lib/http/ip.hpp"

namespace uzonps {

contratos::Ato AtoDe(const http::Request& r, std::string_view acao, std::string alvo) {
  const std::string_view ator = r.context.Value(kAtor);
  const std::string_view cliente = r.context.Value(kClienteAPI);
  // The first non-empty name wins: an empty kAtor with a token named "bi" gives "bi", and with
  // both empty the built-in administrator.
  std::string quem(!ator.empty() ? ator : !cliente.empty() ? cliente : kAtorAdministrador);
  return contratos::Ato{
      .Quem = std::move(quem),
      .Origem = std::string(cliente.empty() ? contratos::kOrigemPainel : contratos::kOrigemAPI),
      .Endereco = http::BareIP(r.remote_addr),
      .Acao = std::string(acao),
      .Alvo = std::move(alvo),
  };
}

std::expected<std::int64_t, pg::Error> RegistrarAto(const db::AuditoriaStore& s,
                                                    const http::Request& r, std::string_view acao,
                                                    std::string alvo) {
  return s.Registrar(r.context, AtoDe(r, acao, std::move(alvo)));
}

void ConcluirAto(const db::AuditoriaStore& s, std::int64_t id, bool concluido) {
  // Also after the request's own deadline or its client's hang-up, which may be why it ended.
  const ctx::Context c = ctx::Context().WithTimeout(std::chrono::seconds(5));
  // Nothing is returned to the caller, so the log is the only place where a failed update shows.
  if (auto ok = s.Concluir(c, id, concluido); !ok)
    LogError("erro ao registrar auditoria", ok.error());
}

}  // namespace uzonps
