#pragma once
// A person whose data is asked for, and one stored record about them.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "internal/contratos/pessoa.hpp"

namespace contratos {

// Either a tenant code with a user code, or an e-mail address, or both (records matching
// either are the person's). An e-mail matches regardless of letter case.
struct Titular {
  std::optional<std::string> InquilinoCodigo{};
  std::optional<std::string> UsuarioCodigo{};
  std::optional<std::string> UsuarioEmail{};

  bool PorCodigo() const { return InquilinoCodigo && UsuarioCodigo; }
  bool PorEmail() const { return UsuarioEmail.has_value(); }
};

// Every column of a product table's row, with the normalised product it belongs to.
struct RegistroPessoal : Pessoa {
  std::string Produto{};
  std::string ID{};
  std::string ProdutoNome{};
  std::string Status{};
  std::chrono::system_clock::time_point PedidoCriadoEm{};
  std::optional<std::chrono::system_clock::time_point> RespondidoEm{};
  std::chrono::system_clock::time_point AtualizadoEm{};
  std::optional<std::int64_t> Nota{};
  std::optional<std::string> Justificativa{};
  bool Valida = true;
  std::string Origem{};
  std::optional<std::string> UserAgent{};
  std::optional<std::string> IpReal{};
};

}  // namespace contratos
