/*
 * Checks how AtoDe turns a request into an audit record: the actor and the origin come from two
 * context values, the address from remote_addr, and the action and target from the caller.
 */
#include "internal/uzonps/handlerkit/auditoria.hpp"

#include <gtest/gtest.h>

#include "internal/uzonps/handlerkit/api_client.hpp"

namespace {

// Who acts, by what the guards left in the request's context.
TEST(AtoDe, NamesWhoActsAndFromWhere) {
  struct Caso {
    std::string ator, cliente, remoto;
    std::string quem, origem, endereco;
  };
  for (const Caso& k : {
           Caso{"", "", "127.0.0.1:5000", "administrador", "painel",
                "127.0.0.1"},  // the shared password
           Caso{"ana@exemplo.com", "", "[2001:db8::1]:443", "ana@exemplo.com", "painel",
                "2001:db8::1"},
           Caso{"", "bi", "10.0.0.2:1", "bi", "api", "10.0.0.2"},
           Caso{"ana@exemplo.com", "bi", "10.0.0.2:1", "ana@exemplo.com", "api", "10.0.0.2"},
       }) {
    http::Request r;
    r.remote_addr = k.remoto;
    // An empty table cell leaves the key out of the context, so the first row tests absent values,
    // not empty ones.
    if (!k.ator.empty()) r.context = r.context.WithValue(uzonps::kAtor, k.ator);
    if (!k.cliente.empty()) r.context = r.context.WithValue(uzonps::kClienteAPI, k.cliente);
    const contratos::Ato a = uzonps::AtoDe(r, contratos::kAtoLogin, "alvo");
    EXPECT_EQ(a.Quem, k.quem) << k.ator << "/" << k.cliente;
    // With both values set, kAtor wins for Quem while kClienteAPI alone decides Origem.
    EXPECT_EQ(a.Origem, k.origem) << k.ator << "/" << k.cliente;
    EXPECT_EQ(a.Endereco, k.endereco) << k.remoto;
    EXPECT_EQ(a.Acao, "login");
    EXPECT_EQ(a.Alvo, "alvo");
  }
}

}  // namespace
