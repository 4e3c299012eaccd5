#pragma once
// The panel's analysis page and its answer export, both behind the panel's guard.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/db/analise_store.hpp"
#include "internal/db/auditoria_store.hpp"
#include "internal/db/painel_store.hpp"
#include "lib/http/handler.hpp"

namespace uzonps {

// GET /painel/analise?produto=P&meses=N&inquilino=T. A 200 page like the panel's, with its
// problems as a badge; 400 with a plain message for a period outside 1 to 36 months.
void HandlerAnalise(http::ResponseWriter& w, http::Request& r, const db::PainelStore& painel,
                    const db::AnaliseStore& store);

// GET /painel/respostas.csv?produto=P&baixas=1&grupo=G&idioma=I&inquilino=T&desde=YYYY-MM-DD
// &ate=YYYY-MM-DD&separador=;: every matching answer, newest first, as a CSV attachment,
// streamed as it is read; cells separated by commas, or by semicolons with separador=; (what
// spreadsheets in Brazilian settings open directly), sent plain or as %3B. Bad parameters
// answer 400 with a plain message before anything is read.
//
// The request's 15-second deadline bounds the checks and each read of the export (a chunk
// of rows), not the whole download: a download of millions of rows takes as long as the
// client needs to take it, and stops when the client hangs up. A read that fails before the
// first row answers 500; after it, the connection is cut so that the client sees an
// incomplete download rather than a short file that looks whole. Each export is recorded in
// the audit trail before its first row is read (500 "erro ao registrar auditoria", and no
// export, when it cannot be), and marked completed or not when it ends.
void HandlerRespostasCSV(http::ResponseWriter& w, http::Request& r, const db::PainelStore& painel,
                         const db::AnaliseStore& store, const db::AuditoriaStore& auditoria);

// What the tenant filter of a page of `tabela` suggests; none, after an ERROR line, when they
// cannot be read.
std::vector<contratos::InquilinoSugestao> SugestoesInquilinos(
    const db::PainelStore& store, const ctx::Context& c,
    const std::vector<db::ProdutoTable>& tabelas);

// The names as sent of `produtos` (db::PainelStore::NomesDosProdutos); none, after an ERROR line,
// when they cannot be read.
std::map<std::string, std::string> NomesDosProdutos(const db::PainelStore& store,
                                                    const ctx::Context& c,
                                                    const std::vector<std::string>& produtos);

}  // namespace uzonps
