#include "internal/uzonps/painel/papeis_rotas.hpp"

namespace uzonps {

namespace {

constexpr auto kLeitor = Papel::kLeitor;
constexpr auto kAnalista = Papel::kAnalista;
constexpr auto kAdministrador = Papel::kAdministrador;

}  // namespace

const std::vector<RotaPainel>& RotasPainel() {
  static const std::vector<RotaPainel> kTabela = {
      {"GET", "/painel/login", std::nullopt},
      {"POST", "/painel/login", std::nullopt},
      {"POST", "/painel/sair", std::nullopt},
      {"GET", "/painel/sso", std::nullopt},
      {"GET", "/painel/sso/retorno", std::nullopt},
      // A reader sees these with respondents' e-mails and phones masked.
      {"GET", "/painel", kLeitor},
      {"GET", "/painel/analise", kLeitor},
      {"GET", "/painel/comentarios", kLeitor},
      {"GET", "/painel/temas", kLeitor},
      {"GET", "/painel/respostas.csv", kLeitor},
      // No e-mail, phone or address on the tenant pages.
      {"GET", "/painel/inquilinos", kLeitor},
      {"GET", "/painel/inquilino", kLeitor},
      // The request's own addresses and headers, for setting up proxies.
      {"GET", "/painel/debug/ip", kAdministrador},
      {"GET", "/painel/webhooks", kAnalista},
      {"POST", "/painel/webhooks/reenviar", kAnalista},
      {"GET", "/painel/dados-pessoais", kAnalista},
      {"POST", "/painel/dados-pessoais/exportar", kAnalista},
      {"POST", "/painel/dados-pessoais/anonimizar", kAdministrador},
      {"GET", "/painel/contas", kAdministrador},
      {"POST", "/painel/contas", kAdministrador},
      {"POST", "/painel/contas/{id}/papel", kAdministrador},
      {"POST", "/painel/contas/{id}/estado", kAdministrador},
      {"POST", "/painel/contas/{id}/senha", kAdministrador},
      // An answer's page shows the person in full; its follow-up is the analysts' work.
      {"GET", "/painel/respostas/{produto}/{id}", kAnalista},
      {"POST", "/painel/respostas/{produto}/{id}/nota", kAnalista},
      {"POST", "/painel/respostas/{produto}/{id}/estado", kAnalista},
      // How a product is surveyed: read by analysts, changed by administrators.
      {"GET", "/painel/produtos/{produto}", kAnalista},
      {"POST", "/painel/produtos/{produto}", kAdministrador},
      // Who did what, account e-mails and addresses of administrators among it.
      {"GET", "/painel/auditoria", kAdministrador},
  };
  return kTabela;
}

const RotaPainel* RotaDoPainel(std::string_view metodo, std::string_view rota) {
  if (metodo == "HEAD") metodo = "GET";
  for (const RotaPainel& l : RotasPainel()) {
    if (l.metodo == metodo && l.rota == rota) return &l;
  }
  return nullptr;
}

std::vector<std::string> RotasSemPapel(const http::Router& r) {
  std::vector<std::string> out;
  for (const http::Router::RoutePattern& p : r.Patterns()) {
    if (p.pattern != "/painel" && !p.pattern.starts_with("/painel/")) continue;
    for (std::string_view m : p.methods) {
      if (m == "HEAD" || RotaDoPainel(m, p.pattern)) continue;
      out.push_back(std::string(m) + " " + p.pattern);
    }
  }
  return out;
}

}  // namespace uzonps
