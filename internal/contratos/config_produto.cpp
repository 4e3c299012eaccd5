/*
 * Checks a product's settings, writes them as JSON and overlays a JSON body on existing ones.
 * AplicarJSON checks no ranges, so the values it leaves in `c` still have to pass
 * ErroConfigProduto.
 */
#include "internal/contratos/config_produto.hpp"

#include "lib/json/decode.hpp"
#include "lib/json/write.hpp"

namespace contratos {

std::string ErroConfigProduto(const ConfigProduto& c) {
  // Both windows share this test, inclusive at each end: 1 and 3650 pass, 0 and 3651 do not. The
  // checks below run in order and the first failure gives the message.
  auto janela = [](std::int64_t d) { return d >= 1 && d <= kJanelaMaximaDias; };
  if (!janela(c.JanelaRespostaDias)) return "janela_resposta_dias deve ser de 1 a 3650";
  if (!janela(c.JanelaPedidoDias)) return "janela_pedido_dias deve ser de 1 a 3650";
  if (c.AmostraPercentual < 0 || c.AmostraPercentual > 100) {
    return "amostra_percentual deve ser de 0 a 100";
  }
  if (c.Escala != kEscala1a10 && c.Escala != kEscala0a10) return "escala deve ser 1-10 ou 0-10";
  return {};
}

std::string ToJSON(const ConfigProduto& c) {
  return json::Object()
      .String("produto", c.Produto)
      .Bool("pausado", c.Pausado)
      .Int("janela_resposta_dias", c.JanelaRespostaDias)
      .Int("janela_pedido_dias", c.JanelaPedidoDias)
      .Int("amostra_percentual", c.AmostraPercentual)
      .String("escala", c.Escala)
      .Text();
}

std::expected<void, std::string> AplicarJSON(std::string_view body, ConfigProduto& c) {
  // Each entry points into `c`, so decoding writes the fields in place. Produto has no entry: the
  // body cannot change which product the settings belong to.
  const json::Field campos[] = {{"pausado", &c.Pausado},
                                {"janela_resposta_dias", &c.JanelaRespostaDias},
                                {"janela_pedido_dias", &c.JanelaPedidoDias},
                                {"amostra_percentual", &c.AmostraPercentual},
                                {"escala", &c.Escala}};
  if (auto ok = json::DecodeObject(body, campos); !ok) {
    return std::unexpected(std::string(ok.error().Message()));
  }
  return {};
}

}  // namespace contratos
