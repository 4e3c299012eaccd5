/*
 * Binds JSON keys to the members of a PedidoInput for json::DecodeObject to fill, and writes a
 * PedidoResponse one key at a time, so the order of the calls is the order of the output.
 */
#include "internal/contratos/pedido.hpp"

#include "lib/json/decode.hpp"
#include "lib/json/write.hpp"

namespace contratos {

std::expected<PedidoInput, errors::Error> DecodePedidoInput(std::string_view body) {
  PedidoInput in;
  const json::Field fields[] = {
      {"produto_nome", &in.ProdutoNome},     {"inquilino_codigo", &in.InquilinoCodigo},
      {"inquilino_nome", &in.InquilinoNome}, {"usuario_codigo", &in.UsuarioCodigo},
      {"usuario_nome", &in.UsuarioNome},     {"usuario_telefone", &in.UsuarioTelefone},
      {"usuario_email", &in.UsuarioEmail},   {"idioma", &in.Idioma},
  };
  if (auto ok = json::DecodeObject(body, fields); !ok) return std::unexpected(ok.error());
  return in;
}

std::string ToJSON(const PedidoResponse& r) {
  json::Object o;
  // Written even when false, so the answer always says whether the survey may open.
  o.Bool("pode_abrir", r.PodeAbrir);
  if (!r.Motivo.empty()) o.String("motivo", r.Motivo);
  if (!r.ID.empty()) o.String("id", r.ID);
  if (!r.Produto.empty()) o.String("produto", r.Produto);
  return o.Text();
}

}  // namespace contratos
