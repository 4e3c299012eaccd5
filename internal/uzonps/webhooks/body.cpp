/*
 * Turns one due webhook delivery into the request body to send, in one of two shapes: a structured
 * event for programs, or a single "text" message for chat tools. Both read the same delivery
 * record and share the panel link and the follow-up type, but they treat gaps differently: the
 * event mostly writes null, while the message drops the phrase or line. The functions only build
 * strings and keep no state.
 */
#include "internal/uzonps/webhooks/body.hpp"

#include <fmt/format.h>

#include "internal/contratos/grupo_nps.hpp"
#include "lib/json/write.hpp"

namespace uzonps {

namespace {

std::string TextOrNull(const std::optional<std::string>& s) { return s ? json::Quote(*s) : "null"; }

std::string IntOrNull(std::optional<std::int64_t> n) { return n ? std::to_string(*n) : "null"; }

// What chat tools read as markup: "&", "<" and ">".
std::string EscapeChat(std::string_view s) {
  // One pass over the input, so the "&" of an inserted entity is not escaped again: "a<b & c"
  // becomes "a&lt;b &amp; c".
  std::string out;
  out.reserve(s.size());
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

// The note's text decides whether there is a note: without it "nota" is null even if an author or
// a date is set. With it, a missing author becomes an empty string.
std::string Acompanhamento(const db::EntregaDevida& e) {
  std::string nota = "null";
  if (e.notaTexto) {
    nota = json::Object()
               .String("autor", e.notaAutor.value_or(""))
               .String("texto", *e.notaTexto)
               .Raw("criado_em", TextOrNull(e.notaCriadaEm))
               .Text();
  }
  return json::Object()
      .Raw("estado", TextOrNull(e.estado))
      .Raw("responsavel", TextOrNull(e.responsavel))
      .Raw("versao", IntOrNull(e.versao))
      .Raw("ator", TextOrNull(e.ator))
      .Raw("nota", nota)
      .Text();
}

constexpr std::string_view kTipoAcompanhamento = "resposta.acompanhamento";

}  // namespace

// The separator is added here, so the base address must come without a trailing slash. An empty
// base gives an empty link, which the event writes as null and the chat message leaves out.
std::string LinkPainel(const db::EntregaDevida& e, std::string_view urlPainel) {
  if (urlPainel.empty()) return {};
  return fmt::format("{}/painel/respostas/{}/{}", urlPainel, e.produto, e.registroID);
}

std::string BuildEventoBody(const db::EntregaDevida& e, std::string_view urlPainel) {
  const std::string_view grupo = contratos::NomeGrupoDaNota(e.nota);
  json::Object dados;
  dados.String("registro_id", e.registroID)
      .String("produto", e.produto)
      .String("produto_nome", e.produtoNome)
      .Raw("nota", IntOrNull(e.nota))
      .Raw("grupo", grupo.empty() ? "null" : json::Quote(grupo));
  // The key exists only for this type of event, where null means there was no earlier score; for
  // other types it is absent altogether. "acompanhamento" below is tied to its own type in the
  // same way.
  if (e.tipo == "resposta.atualizada") dados.Raw("nota_anterior", IntOrNull(e.notaAnterior));
  dados.Raw("justificativa", TextOrNull(e.justificativa))
      .Raw(
          "inquilino",
          json::Object().String("codigo", e.inquilinoCodigo).String("nome", e.inquilinoNome).Text())
      .Raw("usuario", json::Object()
                          .Raw("codigo", TextOrNull(e.usuarioCodigo))
                          .String("nome", e.usuarioNome)
                          .Text())
      .String("pedido_criado_em", e.pedidoCriadoEm)
      .Raw("respondido_em", TextOrNull(e.respondidoEm))
      .String("atualizado_em", e.atualizadoEm);
  const std::string link = LinkPainel(e, urlPainel);
  dados.Raw("link_painel", link.empty() ? "null" : json::Quote(link))
      .Raw("nps_inquilino", IntOrNull(e.npsInquilino));
  if (e.tipo == kTipoAcompanhamento) dados.Raw("acompanhamento", Acompanhamento(e));
  return json::Object()
      .String("id", e.eventoID)
      .String("tipo", e.tipo)
      .String("criado_em", e.criadoEm)
      .Raw("dados", dados.Text())
      .Text();
}

std::string BuildChatBody(const db::EntregaDevida& e, std::string_view urlPainel) {
  const std::string_view grupo = contratos::NomeGrupoDaNota(e.nota);
  std::string nota = e.nota ? fmt::format("nota {}", *e.nota) : "sem nota";
  if (!grupo.empty()) nota += fmt::format(" ({})", grupo);
  // The earlier score is mentioned only if it differs, so an edit of the comment alone does not
  // read as a change of score. Going from 9 to 4 gives "nota 4", the group in brackets, then ",
  // antes 9"; a score that was removed gives "sem nota, antes 9".
  if (e.tipo == "resposta.atualizada" && e.notaAnterior && e.notaAnterior != e.nota) {
    nota += fmt::format(", antes {}", *e.notaAnterior);
  }
  // Text from the delivery goes through EscapeChat, while the fixed labels and the numbers need no
  // escaping. Any type other than the two tested gets the heading of a new answer.
  std::string texto = fmt::format("{}: {}\nProduto: {} ({})\nInquilino: {} ({})\nUsuário: {}",
                                  e.tipo == kTipoAcompanhamento ? "Acompanhamento de resposta NPS"
                                  : e.tipo == "resposta.atualizada" ? "Resposta NPS alterada"
                                                                    : "Nova resposta NPS",
                                  nota, EscapeChat(e.produtoNome), EscapeChat(e.produto),
                                  EscapeChat(e.inquilinoNome), EscapeChat(e.inquilinoCodigo),
                                  EscapeChat(e.usuarioNome));
  if (e.usuarioCodigo) texto += fmt::format(" ({})", EscapeChat(*e.usuarioCodigo));
  if (e.justificativa && !e.justificativa->empty()) {
    texto += "\nComentário: " + EscapeChat(*e.justificativa);
  }
  if (e.npsInquilino) texto += fmt::format("\nNPS do inquilino (90 dias): {}", *e.npsInquilino);
  if (e.tipo == kTipoAcompanhamento) {
    // The state line appears in every follow-up message, empty if the state is missing; the person
    // responsible, the actor and the note are added only when present.
    texto += "\nEstado: " + EscapeChat(e.estado.value_or(""));
    if (e.responsavel) texto += " · responsável: " + EscapeChat(*e.responsavel);
    if (e.ator) texto += " · por " + EscapeChat(*e.ator);
    if (e.notaTexto) {
      texto += fmt::format("\nNota de {}: {}", EscapeChat(e.notaAutor.value_or("")),
                           EscapeChat(*e.notaTexto));
    }
  }
  if (const std::string link = LinkPainel(e, urlPainel); !link.empty()) {
    texto += "\nVer no painel: " + link;
  }
  // Chat escaping and JSON quoting are separate layers: the text is already escaped for the chat
  // tool, and String then encodes its line breaks and quotes for JSON.
  return json::Object().String("text", texto).Text();
}

}  // namespace uzonps
