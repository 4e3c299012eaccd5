#pragma once
// The rows the survey's display rule looks at, written once: the store's checks select them
// with these conditions, and the product table's partial indexes are built over the same
// conditions, so that the planner can answer each check from its index alone.
#include <string>
#include <string_view>

namespace db {

// An answer that counts: the 45-day rule looks only at these, and so does the answer index.
inline constexpr std::string_view kRespostaValida = "status='respondido' AND valida=true";
// A request still waiting for its answer: the 10-day rule and the open-request index.
inline constexpr std::string_view kPedidoAberto = "status='pedido'";

// The windows of the two rules, by the database's clock: a row counts while its `coluna` is
// within `prazo` of now(). They depend on now() and so cannot be part of an index's condition.
struct Janela {
  std::string_view coluna;
  std::string_view prazo;

  // The check's condition.
  std::string Condicao() const { return std::string(coluna) + " >= now() - " + std::string(prazo); }
  // How long, in whole microseconds, the row still counts (the instant it leaves the window
  // less now()), as an int8.
  std::string Restante() const {
    return "(extract(epoch FROM " + std::string(coluna) + " + " + std::string(prazo) +
           " - now()) * 1000000)::int8";
  }
};
inline constexpr Janela kJanelaRespostaRecente{"respondido_em", "interval '45 days'"};
inline constexpr Janela kJanelaPedidoRecente{"pedido_criado_em", "interval '10 days'"};

}  // namespace db
