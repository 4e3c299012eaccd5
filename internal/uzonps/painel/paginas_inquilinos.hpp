#pragma once
// The panel's tenant pages: the tenants' list with its search, and the page of one tenant
// across every product; and the suggestions every tenant filter offers.
#include <expected>
#include <map>
#include <string>
#include <vector>

#include "internal/contratos/inquilino.hpp"
#include "lib/errors/error.hpp"
#include "lib/tmpl/value.hpp"

namespace uzonps {

// /painel/inquilinos: the search and the tenants it finds.
struct InquilinosDados {
  std::string Busca{};
  std::vector<contratos::InquilinoResumo> Inquilinos{};
  std::vector<contratos::InquilinoSugestao> SugestoesInquilinos{};
  std::string MsgErro{};
};

// /painel/inquilino: one tenant.
struct InquilinoDados {
  contratos::InquilinoResumo Resumo{};
  std::vector<contratos::ProdutoInquilino> Produtos{};
  std::vector<contratos::RespostaInquilino> Respostas{};
  contratos::AcompanhamentosInquilino Acompanhamentos{};
  // Whether the viewer may open an answer's page, where each follow-up links.
  bool AbreRespostas = false;
  std::int64_t Pagina = 1;
  std::int64_t PorPagina = 50;
  std::int64_t Meses = 12;  // the months shown: these before the current one, and it
  // Product (as listed) -> the name as a host application sent it, where known.
  std::map<std::string, std::string> NomesProdutos{};
  std::vector<contratos::InquilinoSugestao> SugestoesInquilinos{};
  std::string MsgErro{};
};

std::expected<std::string, errors::Error> BuildInquilinosHTML(const InquilinosDados& d);
std::expected<std::string, errors::Error> BuildInquilinoHTML(const InquilinoDados& d);

// The records of the "sugestoes_inquilinos" partial.
tmpl::List ListaSugestoes(const std::vector<contratos::InquilinoSugestao>& s);

// The link to the page of the tenant `codigo`.
std::string LinkInquilino(std::string_view codigo);

}  // namespace uzonps
