/*
 * Maps roles to names and back and reads the acting role from a request's context, where
 * permission checks compare roles by their enum order.
 */
#include "internal/uzonps/handlerkit/ator.hpp"

namespace uzonps {

std::string_view NomeDoPapel(Papel p) {
  switch (p) {
    case Papel::kAdministrador:
      return "administrador";
    case Papel::kAnalista:
      return "analista";
    case Papel::kLeitor:
      break;
  }
  return "leitor";
}

std::optional<Papel> PapelDoNome(std::string_view nome) {
  for (Papel p : {Papel::kLeitor, Papel::kAnalista, Papel::kAdministrador}) {
    if (nome == NomeDoPapel(p)) return p;
  }
  return std::nullopt;
}

Papel PapelDe(const ctx::Context& c) {
  // An unknown name counts as none: "Analista" with a capital matches nothing, so it gives
  // kLeitor.
  return PapelDoNome(c.Value(kPapel)).value_or(Papel::kLeitor);
}

bool VeDadosPessoais(const ctx::Context& c) { return PapelDe(c) >= Papel::kAnalista; }

std::string MascaraPessoal(const std::optional<std::string>& v) {
  return v && !v->empty() ? "oculto" : "";
}

}  // namespace uzonps
