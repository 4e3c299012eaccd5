#pragma once
// The rows the survey's display rule looks at, written once: the store's checks select them
// with these conditions, and the product table's partial indexes are built over the same
// conditions, so that the planner can answer each check from its index alone.
#include <string_view>

namespace db {

// An answer that counts: the 45-day rule looks only at these, and so does the answer index.
inline constexpr std::string_view kRespostaValida = "status='respondido' AND valida=true";
// A request still waiting for its answer: the 10-day rule and the open-request index.
inline constexpr std::string_view kPedidoAberto = "status='pedido'";

// The windows of the two rules, by the database's clock. They depend on now() and so cannot
// be part of an index's condition.
inline constexpr std::string_view kJanelaRespostaRecente =
    "respondido_em >= now() - interval '45 days'";
inline constexpr std::string_view kJanelaPedidoRecente =
    "pedido_criado_em >= now() - interval '10 days'";

}  // namespace db
