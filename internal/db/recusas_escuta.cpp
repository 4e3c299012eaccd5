/*
 * Connects the notices that arrive on kCanalRecusas to the memory of refusals. The constructor
 * gives pg::Listener three callbacks: one turns the memory on, one turns it off, and one passes
 * the notice text to AplicarAvisoRecusas. Whatever that function cannot read ends in ForgetAll,
 * since forgetting too much costs a query while forgetting too little keeps a stale refusal.
 */
#include "internal/db/recusas_escuta.hpp"

#include <boost/json.hpp>

#include "internal/db/recusas_gatilhos.hpp"
#include "lib/slog/logger.hpp"

namespace db {

void AplicarAvisoRecusas(MemoriaRecusas& memoria, std::string_view aviso) {
  boost::system::error_code ec;
  const boost::json::value v = boost::json::parse(aviso, ec);
  const boost::json::object* o = ec ? nullptr : v.if_object();
  // A product's settings changed (config_produto.hpp): every refusal may end or begin.
  if (const boost::json::string* c = o && o->contains("c") ? o->at("c").if_string() : nullptr) {
    // Marked before forgetting, so that whoever meets the emptied memory already finds the product
    // among those with settings.
    memoria.MarkConfigurado(*c);
    return memoria.ForgetAll();
  }
  const boost::json::string* tabela = o && o->contains("t") ? o->at("t").if_string() : nullptr;
  const boost::json::array* chaves = o && o->contains("k") ? o->at("k").if_array() : nullptr;
  if (!tabela || !chaves) return memoria.ForgetAll();
  for (const boost::json::value& k : *chaves) {
    const boost::json::array* par = k.if_array();
    if (!par || par->size() != 2 || !(*par)[0].is_string() || !(*par)[1].is_string()) {
      return memoria.ForgetAll();
    }
    // Example: {"t":"nps_x","k":[["a","b"]]} drops one key, while {"t":"nps_x"} has no "k" and has
    // already ended in ForgetAll above.
    memoria.Forget(memoria.ChaveDe(*tabela, (*par)[0].get_string(), (*par)[1].get_string()));
  }
}

EscutaRecusas::EscutaRecusas(const pg::Config& cfg, std::shared_ptr<MemoriaRecusas> memoria,
                             pg::Listener::Options opcoes)
    : memoria_(std::move(memoria)) {
  // The callbacks hold a plain pointer; memoria_ is declared before listener_, so it is destroyed
  // after it.
  MemoriaRecusas* m = memoria_.get();
  // Shared by the two callbacks' copies; false at first, so the initial start of listening is not
  // logged.
  auto perdida = std::make_shared<bool>(false);
  listener_ = std::make_unique<pg::Listener>(
      cfg, std::string(kCanalRecusas),
      pg::Listener::Events{
          .listening =
              [m, perdida] {
                m->Enable();
                if (*perdida) slog::Default()->Info("memoria_recusas_escutando");
              },
          .lost =
              [m, perdida](const pg::Error& err) {
                m->Disable();
                *perdida = true;
                slog::Default()->Warn("memoria_recusas_escuta_perdida", {slog::Err(err.Message())});
              },
          .notified = [m](std::string_view aviso) { AplicarAvisoRecusas(*m, aviso); },
      },
      opcoes);
}

}  // namespace db
