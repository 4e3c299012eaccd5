#pragma once
// A product's survey settings, with the seed's behaviour as every default: a product without a
// row of settings is asked as one with ConfigProduto{}'s values.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace contratos {

struct ConfigProduto {
  std::string Produto;                   // the normalised product
  bool Pausado = false;                  // every survey request refused with "pausado"
  std::int64_t JanelaRespostaDias = 45;  // no survey this long after a valid answer
  std::int64_t JanelaPedidoDias = 10;    // nor while a request this recent is open
  std::int64_t AmostraPercentual = 100;  // of the users the rules let through, those asked
  std::string Escala = "1-10";           // the scores offered: "1-10" or "0-10"
};

inline constexpr std::string_view kEscala1a10 = "1-10";
inline constexpr std::string_view kEscala0a10 = "0-10";

// The lowest score a product on `escala` takes: 0 on the 0-10 scale, else 1.
constexpr std::int64_t NotaMinimaDaEscala(std::string_view escala) {
  return escala == kEscala0a10 ? 0 : 1;
}

inline constexpr std::int64_t kJanelaMaximaDias = 3650;

// The first setting out of range, as the message the panel and the API show; empty when all
// are in range: windows 1 to kJanelaMaximaDias days, the sample 0 to 100 percent, the scale
// kEscala1a10 or kEscala0a10.
std::string ErroConfigProduto(const ConfigProduto& c);

// {"produto":…,"pausado":…,"janela_resposta_dias":…,"janela_pedido_dias":…,
// "amostra_percentual":…,"escala":…}
std::string ToJSON(const ConfigProduto& c);

// The settings `body` (a JSON object) changes in `c`: each key present replaces its field, an
// absent one keeps it. The error is the decoder's ("cannot read string into pausado").
std::expected<void, std::string> AplicarJSON(std::string_view body, ConfigProduto& c);

}  // namespace contratos
