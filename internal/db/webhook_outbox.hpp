#pragma once
// The webhook outbox: events about finished answers and their deliveries, kept in two shared
// tables of the current schema (neither named like a product table, so the product list never
// shows them):
//
//   uzonps_webhook_eventos   one row per event: its id (the id receivers deduplicate by), its
//                            type, the product table and record it is about, and the answer
//                            as it stood after the change: score (and the score before, for
//                            an update), comment, tenant code and name, user code and name,
//                            the record's timestamps, the tenant's NPS then, and for a
//                            follow-up its state, owner, version, actor and note's id.
//                            The body sent is made from these
//                            columns at each attempt, so an UPDATE of them (anonymising a
//                            person) reaches every delivery still pending.
//   uzonps_webhook_entregas  one row per event and destination: its state ('pendente',
//                            'entregue', 'morta'), attempts so far, when it is due next, and
//                            the last attempt's status, latency and error.
//
// An event is written by the same statement that changes the answer (PatchStatement,
// tabela_produto.hpp) or its follow-up (AcompanhamentoStore::WriteAcompanhamento), so none
// is lost when
// the process dies and none exists for a change that did not happen. Deliveries are claimed
// with FOR UPDATE SKIP LOCKED and leased by moving their due time past the attempt's end, so
// several instances never claim one delivery at the same time; a lease that runs out (its
// holder died) makes the delivery due again. The webhooks' store (webhook_store.hpp) reads
// and writes them; this header holds their records.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/ctx/context.hpp"
#include "lib/pg/error.hpp"

namespace pg {
class Pool;
}  // namespace pg

namespace db {

// What a destination receives, as the outbox decides it when an answer changes.
struct FiltroDestino {
  std::string nome;
  bool somenteDetratores = false;       // a detractor's score, now or (for an update) before
  std::vector<std::string> produtos;    // normalised products; empty: every product
  std::vector<std::string> inquilinos;  // tenant codes, compared exactly; empty: every tenant
};

// Creates both tables and their indexes when missing. Instances starting together are
// serialised by a transaction-level advisory lock.
std::expected<void, pg::Error> EnsureOutbox(const ctx::Context& ctx, pg::Pool& pool);

// A claimed delivery with its event. Timestamps are RFC 3339 texts in UTC.
struct EntregaDevida {
  std::string eventoID;
  int tentativa = 0;  // this attempt's number, from 1
  std::string tipo;
  std::string produto;      // normalised
  std::string produtoNome;  // as the host application sent it
  std::string registroID;
  std::optional<std::int64_t> nota;
  std::optional<std::int64_t> notaAnterior;
  std::optional<std::string> justificativa;
  std::string inquilinoCodigo, inquilinoNome;
  std::optional<std::string> usuarioCodigo;
  std::string usuarioNome;
  std::string pedidoCriadoEm;
  std::optional<std::string> respondidoEm;
  std::string atualizadoEm;
  std::string criadoEm;  // when the event was written
  // The tenant's NPS when the event was written (NPSInquilinoSQL, tabela_produto.hpp).
  std::optional<std::int64_t> npsInquilino{};
  // "resposta.acompanhamento" only: the follow-up after the change, who made it, and the
  // note it added, read from the notes at each attempt (so a scrubbed note goes out scrubbed).
  std::optional<std::string> estado{}, responsavel{};
  std::optional<std::int64_t> versao{};
  std::optional<std::string> ator{}, notaAutor{}, notaTexto{}, notaCriadaEm{};
};

// The outcome of one attempt.
struct ResultadoEntrega {
  std::string eventoID;
  int tentativa = 0;
  bool ok = false;
  std::optional<int> status;  // the receiver's HTTP status, when it answered
  int latenciaMs = 0;
  std::string erro;                     // empty on success
  std::chrono::milliseconds espera{0};  // on failure: how long until the next attempt
};

// Per destination: deliveries pending (claimed ones included) and dead.
struct ContagemDestino {
  std::string destino;
  std::int64_t pendentes = 0;
  std::int64_t mortas = 0;
};

// One delivery as the panel lists it.
struct EntregaListada {
  std::string eventoID, destino, tipo, produto, estado;
  int tentativas = 0;
  std::optional<int> ultimoStatus;
  std::optional<int> ultimaLatenciaMs;
  std::optional<std::string> ultimoErro;
  std::optional<std::chrono::system_clock::time_point> ultimaTentativaEm;
  std::chrono::system_clock::time_point proximaEm;
  std::chrono::system_clock::time_point criadoEm;
};
// Recentes: by last attempt, newest first; Pendentes: by due time; Mortas: newest event first.
enum class ListaEntregas { Recentes, Pendentes, Mortas };

}  // namespace db
