#pragma once
// One survey record as the form page shows it, and the data of the form templates.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace contratos {

// One row of a product table.
struct Registro {
  std::string ProdutoNome{};
  std::string ID{};      // UUID, 36-character form
  std::string Status{};  // "pedido" or "respondido"
  std::optional<std::int64_t> Nota{};
  std::optional<std::string> Justificativa{};
  std::chrono::system_clock::time_point PedidoCriadoEm{};
  std::optional<std::chrono::system_clock::time_point> RespondidoEm{};
  std::optional<std::string> Idioma{};  // the form's language; absent in older rows
};

struct FormPageData {
  std::string Produto{};  // normalised product from the request path
  std::string ID{};       // record id exactly as the request path gives it
  Registro Reg{};
  std::string Idioma{};         // one of the supported languages; empty gives the default
  std::string Cor{};            // the vendor's colour, six hex digits, or empty for the form's own
  std::int64_t NotaMinima = 1;  // 0 for a product on the 0-10 scale: the first score button
};

}  // namespace contratos
