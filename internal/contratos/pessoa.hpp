#pragma once
// The person a record is about, as every record that shows one holds it: the tenant, the user
// within it and the contact the host application sent. The records embed it as their base, so
// its fields read as theirs (RespostaAPI::UsuarioNome).
#include <optional>
#include <string>

namespace contratos {

struct Pessoa {
  std::string InquilinoCodigo{};
  std::string InquilinoNome{};
  std::optional<std::string> UsuarioCodigo{};
  std::string UsuarioNome{};
  std::optional<std::string> UsuarioEmail{};
  std::optional<std::string> UsuarioTelefone{};
};

}  // namespace contratos
