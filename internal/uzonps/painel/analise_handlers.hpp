#pragma once
// The panel's analysis page and its answer export, both behind the panel's guard.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/db/store.hpp"
#include "lib/http/handler.hpp"

namespace uzonps {

// GET /painel/analise?produto=P&meses=N&inquilino=T. A 200 page like the panel's, with its
// problems as a badge; 400 with a plain message for a period outside 1 to 36 months.
void HandlerAnalise(http::ResponseWriter& w, http::Request& r, const db::Store& store);

// GET /painel/respostas.csv?produto=P&baixas=1&inquilino=T&desde=YYYY-MM-DD&ate=YYYY-MM-DD:
// every matching answer, newest first, as a CSV attachment, streamed as it is read. Bad
// parameters answer 400 with a plain message before anything is read.
//
// The request's 15-second deadline bounds the checks and each read of the export (a chunk
// of rows), not the whole download: a download of millions of rows takes as long as the
// client needs to take it, and stops when the client hangs up. A read that fails before the
// first row answers 500; after it, the connection is cut so that the client sees an
// incomplete download rather than a short file that looks whole.
void HandlerRespostasCSV(http::ResponseWriter& w, http::Request& r, const db::Store& store);

// The "meses" parameter: absent or empty gives 12; a decimal integer from 1 to 36 (digits
// only) gives itself; anything else nullopt.
std::optional<std::int64_t> MesesDoParametro(std::string_view v);

// True for a calendar date written YYYY-MM-DD (year 0001 to 9999).
bool DataValida(std::string_view v);

}  // namespace uzonps
