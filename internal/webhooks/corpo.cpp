/*
 * Turns a delivery read from the database into the JSON text to POST, in one of two shapes.
 * CorpoEvento gives the structured event, with null for absent values, while CorpoChat gives a
 * single `text` field of readable lines. Both take the score's group from Grupo.
 */
#include "internal/webhooks/corpo.hpp"

#include <fmt/format.h>

#include "lib/json/write.hpp"

namespace webhooks {

namespace {

// Yields a complete JSON value either way, quoted text or a bare null, so the result can go to
// Raw.
std::string textoOuNulo(const std::optional<std::string>& s) {
  return s ? json::Quote(*s) : "null";
}

std::string inteiroOuNulo(std::optional<std::int64_t> n) { return n ? std::to_string(*n) : "null"; }

// What chat tools read as markup: "&", "<" and ">".
std::string escaparChat(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // One pass over the input, so the `&` of an added entity is not escaped again: `a<b` becomes
  // `a&lt;b`.
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string_view Grupo(std::optional<std::int64_t> nota) {
  // An empty group means a missing score or one outside 1 to 10; 6 is the last detrator and 8 the
  // last neutro.
  if (!nota || *nota < 1 || *nota > 10) return "";
  if (*nota <= 6) return "detrator";
  return *nota <= 8 ? "neutro" : "promotor";
}

std::string CorpoEvento(const db::EntregaDevida& e) {
  const std::string_view grupo = Grupo(e.nota);
  json::Object dados;
  dados.String("registro_id", e.registroID)
      .String("produto", e.produto)
      .String("produto_nome", e.produtoNome)
      .Raw("nota", inteiroOuNulo(e.nota))
      .Raw("grupo", grupo.empty() ? "null" : json::Quote(grupo));
  // The key appears only in updates, where null says that no earlier score is known.
  if (e.tipo == "resposta.atualizada") dados.Raw("nota_anterior", inteiroOuNulo(e.notaAnterior));
  dados.Raw("justificativa", textoOuNulo(e.justificativa))
      .Raw(
          "inquilino",
          json::Object().String("codigo", e.inquilinoCodigo).String("nome", e.inquilinoNome).Text())
      .Raw("usuario", json::Object()
                          .Raw("codigo", textoOuNulo(e.usuarioCodigo))
                          .String("nome", e.usuarioNome)
                          .Text())
      .String("pedido_criado_em", e.pedidoCriadoEm)
      .Raw("respondido_em", textoOuNulo(e.respondidoEm))
      .String("atualizado_em", e.atualizadoEm);
  return json::Object()
      .String("id", e.eventoID)
      .String("tipo", e.tipo)
      .String("criado_em", e.criadoEm)
      .Raw("dados", dados.Text())
      .Text();
}

std::string CorpoChat(const db::EntregaDevida& e) {
  const std::string_view grupo = Grupo(e.nota);
  std::string nota = e.nota ? fmt::format("nota {}", *e.nota) : "sem nota";
  if (!grupo.empty()) nota += fmt::format(" ({})", grupo);
  // The earlier score shows only if it differs: 6 changed to 9 gives `nota 9 (promotor), antes 6`.
  // A score that is now absent also differs, giving `sem nota, antes 6`.
  if (e.tipo == "resposta.atualizada" && e.notaAnterior && e.notaAnterior != e.nota) {
    nota += fmt::format(", antes {}", *e.notaAnterior);
  }
  std::string texto = fmt::format(
      "{}: {}\nProduto: {} ({})\nInquilino: {} ({})\nUsuário: {}",
      e.tipo == "resposta.atualizada" ? "Resposta NPS alterada" : "Nova resposta NPS", nota,
      escaparChat(e.produtoNome), escaparChat(e.produto), escaparChat(e.inquilinoNome),
      escaparChat(e.inquilinoCodigo), escaparChat(e.usuarioNome));
  if (e.usuarioCodigo) texto += fmt::format(" ({})", escaparChat(*e.usuarioCodigo));
  if (e.justificativa && !e.justificativa->empty()) {
    texto += "\nComentário: " + escaparChat(*e.justificativa);
  }
  return json::Object().String("text", texto).Text();
}

}  // namespace webhooks
