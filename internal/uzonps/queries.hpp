#pragma once
// Store: the survey service's access to the product tables. Each operation is one statement
// (ChecarPedido: the table probe and two checks, sent together) on one product table whose
// name has been checked again before it enters the statement text; every value goes as a
// bound parameter. Shared by all request threads: it holds only the pool, which is
// thread-safe.
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/contratos/painel.hpp"
#include "internal/contratos/patch.hpp"
#include "internal/contratos/pedido.hpp"
#include "internal/contratos/registro.hpp"
#include "internal/db/webhooks.hpp"
#include "lib/ctx/context.hpp"
#include "lib/http/request.hpp"
#include "lib/pg/error.hpp"
#include "lib/pg/pool.hpp"

namespace uzonps {

class Store {
 public:
  explicit Store(std::shared_ptr<pg::Pool> pool, std::vector<db::FiltroDestino> destinos = {})
      : pool_(std::move(pool)),
        destinos_(std::make_shared<const std::vector<db::FiltroDestino>>(std::move(destinos))) {}

  // The pool, for callers that ensure a product table themselves.
  const std::shared_ptr<pg::Pool>& poolRef() const { return pool_; }

  // Normalises the product, makes sure its table exists, and gives the table name.
  std::expected<std::string, pg::Error> EnsureTableForProduto(const ctx::Context& c,
                                                              std::string_view produtoNome) const;
  // A valid answer from the last 45 days (database clock) for this tenant and user code.
  std::expected<bool, pg::Error> HasRespostaValidaRecente(const ctx::Context& c,
                                                          std::string_view table,
                                                          std::string_view inquilinoCodigo,
                                                          std::string_view usuarioCodigo) const;
  // An unanswered request from the last 10 days (database clock) for this tenant and user.
  std::expected<bool, pg::Error> HasPedidoEmAbertoRecente(const ctx::Context& c,
                                                          std::string_view table,
                                                          std::string_view inquilinoCodigo,
                                                          std::string_view usuarioCodigo) const;
  // EnsureTableForProduto and both checks above. When the table is complete, the table
  // probe and the two checks go to the server together, in one round trip; when the second
  // check runs after a failed first one, it gives pg::ErrSkipped. A failed table gives its
  // error in all three: db::ErrProdutoInvalido for a name that does not normalise, else the
  // database's. A check that fails, or that the deadline cuts short while it waits on the
  // table, gives its own error and leaves the table's outcome standing.
  struct Checagem {
    std::expected<std::string, pg::Error> table;
    std::expected<bool, pg::Error> respondeu;
    std::expected<bool, pg::Error> aberto;
  };
  Checagem ChecarPedido(const ctx::Context& c, std::string_view produtoNome,
                        std::string_view inquilinoCodigo, std::string_view usuarioCodigo) const;
  // Records a survey request with the browser's User-Agent and client address; gives its id.
  std::expected<std::string, pg::Error> CreatePedido(const ctx::Context& c, std::string_view table,
                                                     const contratos::PedidoInput& in,
                                                     const http::Request& r) const;
  // The record with this id; pg::ErrNoRows when there is none.
  std::expected<contratos::Registro, pg::Error> GetRegistro(const ctx::Context& c,
                                                            std::string_view table,
                                                            std::string_view id) const;
  // Applies an answer update; an id that matches no row is not an error. The events the
  // change causes for the webhook destinations are written by the same statement.
  std::expected<void, pg::Error> PatchRegistro(const ctx::Context& c, std::string_view table,
                                               std::string_view id,
                                               const contratos::PatchInput& in) const;

  // Products that have a table in schema public, by table name.
  std::expected<std::vector<std::string>, pg::Error> ListarProdutos(const ctx::Context& c) const;
  // One row per month with answers, from the start of the month `meses` months ago.
  std::expected<std::vector<contratos::NPSMensal>, pg::Error> NPSMesAMes(const ctx::Context& c,
                                                                         std::string_view tabela,
                                                                         std::int64_t meses) const;
  // One page of valid answers, newest first.
  std::expected<std::vector<contratos::RespostaPainel>, pg::Error> ListarRespostas(
      const ctx::Context& c, std::string_view tabela,
      contratos::ListarRespostasFiltro filtro) const;

 private:
  std::shared_ptr<pg::Pool> pool_;
  std::shared_ptr<const std::vector<db::FiltroDestino>> destinos_;
};

Store NewStore(std::shared_ptr<pg::Pool> pool, std::vector<db::FiltroDestino> destinos = {});

// The client address as the request chain left it, without port; empty unless it is an IP.
std::string ipReal(const http::Request& r);

// The error of every operation given a table name that is not a product table's.
inline const errors::Error ErrTabelaInvalida = errors::Error::Sentinel("tabela invalida");

}  // namespace uzonps
