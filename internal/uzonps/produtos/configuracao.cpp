/*
 * Lays the posted fields over its own copy of the product's settings and returns it only if the
 * result passes ErroConfigProduto, leaving the caller's settings untouched.
 */
#include "internal/uzonps/produtos/configuracao.hpp"

#include <fmt/format.h>

#include <optional>

namespace uzonps {

namespace {

// Four digits at most keep n within 9999, so it cannot overflow. "007" gives 7; "-1", "+5" and "
// 7" are refused.
std::optional<std::int64_t> Numero(std::string_view s) {
  if (s.empty() || s.size() > 4) return std::nullopt;
  std::int64_t n = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    n = n * 10 + (ch - '0');
  }
  return n;
}

}  // namespace

std::expected<contratos::ConfigProduto, std::string> ConfigDoForm(const http::Values& form,
                                                                  contratos::ConfigProduto atual) {
  // Browsers send nothing for an unticked checkbox, so absence has to mean not paused.
  atual.Pausado = form.Get("pausado") == "1";
  for (auto [nome, campo] : {std::pair{"janela_resposta_dias", &atual.JanelaRespostaDias},
                             std::pair{"janela_pedido_dias", &atual.JanelaPedidoDias},
                             std::pair{"amostra_percentual", &atual.AmostraPercentual}}) {
    auto n = Numero(form.Get(nome));
    if (!n) return std::unexpected(fmt::format("{} deve ser um numero inteiro", nome));
    *campo = *n;
  }
  // A form from before the scale existed keeps the product's.
  if (auto escala = form.Get("escala"); !escala.empty()) atual.Escala = std::string(escala);
  if (auto erro = contratos::ErroConfigProduto(atual); !erro.empty()) {
    return std::unexpected(erro);
  }
  return atual;
}

}  // namespace uzonps
