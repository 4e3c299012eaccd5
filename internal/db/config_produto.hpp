#pragma once
// The products' settings (contratos::ConfigProduto) in the database, and the parts of the
// survey decision they enter. One table, uzonps_config_produto, one row per product that has
// been given settings; a product without a row is decided with the defaults, which are the
// seed's behaviour. The decision reads the row in its own statements (pesquisa_store.cpp), in
// its one round trip, so a decision always sees the settings committed before it.
//
// Every change of a row announces its product on kCanalRecusas (recusas_gatilhos.hpp) as
// {"c":PRODUCT}, and emptying the table as {}: the refusals' memory forgets what it kept under
// the old settings (a refusal read before the change is never kept after it) and counts the
// product among those with settings, whose decisions read them; a product it knows to have
// none is decided by the plain batch with the default windows (recusas_memoria.hpp).
#include <optional>
#include <string>
#include <string_view>

namespace db {

inline constexpr std::string_view kTabelaConfigProduto = "uzonps_config_produto";

// Makes the table, its trigger function and its two triggers exist (start-up, like the
// outbox); instances starting together take turns on an advisory lock.
std::string ConfigProdutoScript();

// One row: the products with settings, as a comma-separated text (products hold no comma).
std::string ProdutosConfiguradosSQL();

// --- the decision's parts; `p`, `inq` and `usu` are the placeholders (or expressions) of the
// normalised product and the tenant and user codes ------------------------------------------

// The product's window after an answer and while a request is open, as an interval; with no
// `p`, the defaults (a product without settings).
std::string PrazoRespostaSQL(std::optional<std::string_view> p);
std::string PrazoPedidoSQL(std::optional<std::string_view> p);

// Over a row `c` of the settings: true when the product is paused or the user falls outside
// its sample. The sample is drawn per period of the product's answer window (periods counted
// from the Unix epoch, so every instance and session agrees): the SHA-256 of the product, the
// period's index and the codes (length-prefixed), its first 32 bits modulo 10000, against the
// percentage in hundredths. The same user gets the same draw on every request of the period.
std::string ForaDaPesquisaSQL(std::string_view c, std::string_view p, std::string_view inq,
                              std::string_view usu);

// One row over $1 product: its scale (contratos::kEscala1a10 without settings).
std::string EscalaSQL();

// One row over $1 product, $2 tenant, $3 user: paused (bool), outside the sample (bool), and
// how long, in whole microseconds, until the period of the draw ends (int8).
std::string ConfigDecisaoSQL();

}  // namespace db
