/*
 * Turns the raw fields of a write into a checked change and formats what comes out of it.
 * MudancaValida takes the version and the actor that VersaoDoTexto and AtorDe work out, and stops
 * at the first rule broken. AlvoDoAto and AcompanhamentoJSON then describe the change for the
 * audit trail and the stored follow-up for the API. Nothing here touches the database.
 */
#include "internal/uzonps/acompanhamento/regras.hpp"

#include <fmt/format.h>

#include "internal/contratos/instante.hpp"
#include "lib/json/write.hpp"
#include "lib/unicode/space.hpp"
#include "lib/unicode/utf8.hpp"

namespace uzonps {

namespace {

// Text that the UTF-8 repair leaves unchanged was valid already. NUL needs its own test because it
// is valid UTF-8.
bool TextoAceito(std::string_view s) {
  return s.find('\0') == std::string_view::npos && unicode::ToValidUTF8(s) == s;
}

std::string Limpo(std::string_view s) { return std::string(unicode::TrimSpace(s)); }

}  // namespace

std::expected<contratos::MudancaAcompanhamento, ErroMudanca> MudancaValida(
    std::optional<std::string> estado, std::optional<std::string> responsavel,
    std::optional<std::int64_t> versao, std::optional<std::string> nota, std::string ator) {
  // The version is carried as it came and is checked further down, only when the state or the
  // owner changes.
  contratos::MudancaAcompanhamento m{.Versao = versao, .Ator = std::move(ator)};
  if (estado) {
    if (!contratos::EstadoValido(*estado)) {
      return std::unexpected(
          ErroMudanca{"estado_invalido", "estado: use nova, em_contato ou resolvida"});
    }
    m.Estado = std::move(estado);
  }
  if (responsavel) {
    std::string r = Limpo(*responsavel);
    // Measured after trimming, so outer spaces do not count, and in bytes, so "é" counts as 2. An
    // empty owner passes on purpose: it is the way to clear the field.
    if (!TextoAceito(r) || r.size() > contratos::kMaxResponsavel) {
      return std::unexpected(ErroMudanca{
          "responsavel_invalido",
          fmt::format("responsável: texto de até {} bytes", contratos::kMaxResponsavel)});
    }
    m.Responsavel = std::move(r);
  }
  if (nota) {
    std::string n = Limpo(*nota);
    // Unlike the owner, a note may not be empty, so one made only of spaces is refused.
    if (n.empty() || !TextoAceito(n) || n.size() > contratos::kMaxNotaAcompanhamento) {
      return std::unexpected(ErroMudanca{
          "nota_invalida",
          fmt::format("nota: texto de 1 a {} bytes", contratos::kMaxNotaAcompanhamento)});
    }
    m.Nota = std::move(n);
  }
  // Version 0 is accepted; only a missing or negative one is refused. A note on its own skips this
  // test.
  if (m.MudaEstadoOuResponsavel() && (!m.Versao || *m.Versao < 0)) {
    return std::unexpected(ErroMudanca{
        "versao_ausente", "versao: a versão do acompanhamento em que a mudança foi feita"});
  }
  if (!m.MudaEstadoOuResponsavel() && !m.Nota) {
    return std::unexpected(ErroMudanca{"nada_a_gravar", "informe estado, responsavel ou nota"});
  }
  return m;
}

std::optional<std::int64_t> VersaoDoTexto(std::string_view s) {
  std::int64_t v = 0;
  // At most 18 digits, leading zeros included: the largest, 999999999999999999, is below the
  // 64-bit limit of about 9.22e18, so the sum below cannot overflow. Signs and spaces are refused
  // too.
  if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  // For "42", v goes from 0 to 4 and then to 4 * 10 + 2 = 42.
  for (char ch : s) v = v * 10 + (ch - '0');
  return v;
}

std::string AtorDe(const ctx::Context& c, std::string_view outro) {
  if (std::string_view a = c.Value(contratos::kChaveAtor); !a.empty()) return std::string(a);
  if (!outro.empty()) return std::string(outro);
  return std::string(contratos::kAtorPadrao);
}

std::string AcompanhamentoJSON(std::string_view produto, std::string_view id,
                               const contratos::Acompanhamento& a) {
  json::Array notas;
  for (const auto& n : a.Notas) {
    notas.Raw(json::Object()
                  .String("autor", n.Autor)
                  .String("texto", n.Texto)
                  .String("criado_em", contratos::InstanteRFC3339(n.CriadoEm))
                  .Text());
  }
  // The optional fields go in raw so that an absent one is a bare null; a present one must
  // therefore be quoted here by hand.
  return json::Object()
      .String("produto", produto)
      .String("registro_id", id)
      .String("estado", a.Estado)
      .Raw("responsavel", a.Responsavel ? json::Quote(*a.Responsavel) : "null")
      .Int("versao", a.Versao)
      .Raw("atualizado_em",
           a.AtualizadoEm ? json::Quote(contratos::InstanteRFC3339(*a.AtualizadoEm)) : "null")
      .Raw("atualizado_por", a.AtualizadoPor ? json::Quote(*a.AtualizadoPor) : "null")
      .Raw("notas", notas.Text())
      .Text();
}

std::string AlvoDoAto(std::string_view produto, std::string_view id,
                      const contratos::MudancaAcompanhamento& m) {
  // A change to "resolvida" with a note gives "produto=abc id=7 estado=resolvida nota=1"; a change
  // of owner alone gives only the product and the id.
  std::string alvo = "produto=" + std::string(produto) + " id=" + std::string(id);
  if (m.Estado) alvo += " estado=" + *m.Estado;
  if (m.Nota) alvo += " nota=1";
  return alvo;
}

}  // namespace uzonps
