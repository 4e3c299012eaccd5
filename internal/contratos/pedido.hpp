#pragma once
// The survey request: the body the widget sends and the answer it gets.
#include <expected>
#include <string>
#include <string_view>

#include "lib/errors/error.hpp"

namespace contratos {

// JSON keys: produto_nome, inquilino_codigo, inquilino_nome, usuario_codigo, usuario_nome,
// usuario_telefone, usuario_email, and the optional idioma (a BCP 47 tag).
struct PedidoInput {
  std::string ProdutoNome{};
  std::string InquilinoCodigo{};
  std::string InquilinoNome{};
  std::string UsuarioCodigo{};
  std::string UsuarioNome{};
  std::string UsuarioTelefone{};
  std::string UsuarioEmail{};
  std::string Idioma{};

  bool operator==(const PedidoInput&) const = default;
};

// Written as {"pode_abrir":…,"motivo":…,"id":…,"produto":…} in this order; "motivo", "id"
// and "produto" are left out when empty.
struct PedidoResponse {
  bool PodeAbrir = false;
  std::string Motivo{};
  std::string ID{};
  std::string Produto{};
};

// Reads the request body with the rules of lib/json/decode.hpp; the error says why.
std::expected<PedidoInput, errors::Error> DecodePedidoInput(std::string_view body);

// Compact JSON, no line end.
std::string ToJSON(const PedidoResponse& r);

}  // namespace contratos
