/*
 * Answers the panel's analysis page and the CSV export of one product's answers, and lends other
 * pages two lookups whose failure costs them only names or suggestions. Both handlers take the
 * same path: check the parameters, turn the product into its ProdutoTable, make sure the table
 * exists, then query. They differ on failure: once its parameters are accepted, the page is still
 * rendered, with a message in AnaliseDados, while the export answers in plain text as long as its
 * headers are unsent. Within the export, the lambdas share `buf`, `iniciado` and `falhou`: the row
 * callback fills the buffer and sends it between rows, so the buffer stays near 64 KiB however
 * many rows match.
 */
#include "internal/uzonps/painel/analise_handlers.hpp"

#include <cctz/civil_time.h>
#include <cctz/time_zone.h>
#include <fmt/format.h>

#include <charconv>
#include <chrono>

#include "internal/contratos/acompanhamento.hpp"
#include "internal/contratos/grupo_nps.hpp"
#include "internal/contratos/idioma.hpp"
#include "internal/contratos/zona.hpp"
#include "internal/uzonps/handlerkit/answers.hpp"
#include "internal/uzonps/handlerkit/ator.hpp"
#include "internal/uzonps/handlerkit/auditoria.hpp"
#include "internal/uzonps/handlerkit/csv.hpp"
#include "internal/uzonps/handlerkit/query_params.hpp"
#include "internal/uzonps/painel/grupo_parametro.hpp"
#include "internal/uzonps/painel/paginas_painel.hpp"
#include "internal/uzonps/painel/painel_page.hpp"
#include "lib/http/url.hpp"
#include "lib/unicode/utf8.hpp"

namespace uzonps {

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kInquilinosListados = 20;
// Rows per read of the export, which is also the work that one kPrazoLeitura deadline has to
// cover; raising it makes a timeout more likely.
constexpr std::int64_t kLinhasPorLeitura = 10000;
// A threshold, not a cap: the buffer is sent after the row that reaches it, so it can exceed this
// by part of one row.
constexpr std::size_t kEnvio = 64 * 1024;
// Each read of an export gets the deadline a whole request has.
constexpr auto kPrazoLeitura = 15s;

// A parameter that is absent or empty is no filter; text with a NUL byte or malformed UTF-8
// cannot be stored, so it cannot match anything and is refused.
std::optional<std::string> Opcional(const http::Values& q, std::string_view nome) {
  std::string_view v = q.Get(nome);
  if (v.empty()) return std::nullopt;
  return std::string(v);
}

// An absent value is not invalid. ToValidUTF8 gives back well-formed text unchanged, so any
// difference from the original means malformed bytes.
bool TextoInvalido(const std::optional<std::string>& v) {
  return v && (v->find('\0') != std::string::npos || unicode::ToValidUTF8(*v) != *v);
}

// ISO 8601 in the panel's zone with its offset, "2025-03-05T14:07:00-03:00". Written by hand:
// the export formats two of these per row, and cctz::format costs more than the rest of the row.
std::string FormatarDataCSV(std::chrono::system_clock::time_point t) {
  const auto local = contratos::Zona().lookup(std::chrono::time_point_cast<cctz::seconds>(t));
  const cctz::civil_second& c = local.cs;
  // cctz gives the offset in seconds east of UTC, and the sign is printed apart from the digits.
  // For -10800 s this is -180 minutes, `absoluto` is 180, and 180 / 60 and 180 % 60 print as
  // "-03:00"; dividing the signed value would give "-3" where two digits are needed.
  const int offset = local.offset / 60;
  const int absoluto = offset < 0 ? -offset : offset;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", c.year(), c.month(),
                     c.day(), c.hour(), c.minute(), c.second(), offset < 0 ? '-' : '+',
                     absoluto / 60, absoluto % 60);
}

// The thirteen cells must stay in the order of the header row written by `iniciar` in
// HandlerRespostasCSV; nothing else ties the two lists together. A missing value becomes an empty
// cell, so an unanswered request shows no score instead of a 0. Only the email and phone cells
// depend on `mascarar`.
void LinhaCSV(std::string& out, const contratos::RespostaCSV& r, char separador, bool mascarar) {
  const std::string respondido = r.RespondidoEm ? FormatarDataCSV(*r.RespondidoEm) : "";
  const std::string nota = r.Nota ? std::to_string(*r.Nota) : "";
  csv::AppendLine(out,
                  {r.ID, respondido, FormatarDataCSV(r.PedidoCriadoEm), nota,
                   contratos::NomeGrupoDaNota(r.Nota), r.UsuarioNome, r.UsuarioCodigo.value_or(""),
                   r.InquilinoNome, r.InquilinoCodigo,
                   mascarar ? MascaraPessoal(r.UsuarioEmail) : r.UsuarioEmail.value_or(""),
                   mascarar ? MascaraPessoal(r.UsuarioTelefone) : r.UsuarioTelefone.value_or(""),
                   r.Justificativa.value_or(""), r.Idioma},
                  separador);
}

}  // namespace

std::map<std::string, std::string> NomesDosProdutos(const db::PainelStore& store,
                                                    const ctx::Context& c,
                                                    const std::vector<std::string>& produtos) {
  auto nomes = store.NomesDosProdutos(c, produtos);
  if (nomes) return std::move(*nomes);
  // The selector then shows the products as listed; the page itself does not depend on it.
  LogError("erro ao ler nomes dos produtos", nomes.error());
  return {};
}

std::vector<contratos::InquilinoSugestao> SugestoesInquilinos(
    const db::PainelStore& store, const ctx::Context& c,
    const std::vector<db::ProdutoTable>& tabelas) {
  // Enough for every tenant of most products; beyond it, the filter still takes any code.
  constexpr std::int64_t kSugestoes = 1000;
  auto s = store.SugestoesInquilinos(c, tabelas, kSugestoes);
  if (s) return std::move(*s);
  LogError("erro ao ler sugestoes de inquilinos", s.error());
  return {};
}

void HandlerAnalise(http::ResponseWriter& w, http::Request& r, const db::PainelStore& painel,
                    const db::AnaliseStore& store) {
  const ctx::Context& c = r.context;
  http::Values query = http::QueryValues(r.raw_query);
  auto meses = MesesDoParametro(query.Get("meses"));
  if (!meses) return WriteText(w, 400, "meses invalido: use um numero inteiro de 1 a 36");
  std::optional<std::string> inquilino = Opcional(query, "inquilino");
  if (TextoInvalido(inquilino)) return WriteText(w, 400, "inquilino invalido");

  // The page takes the tenant as plain text, empty for no filter, while the queries below take the
  // optional itself, so that no filter is not mistaken for an empty code.
  contratos::AnaliseDados d{.Produto = std::string(query.Get("produto")),
                            .Meses = *meses,
                            .Inquilino = inquilino.value_or("")};
  // Captures `d` by reference, so each early return renders whatever has been filled in by then,
  // with MsgErro if it was set.
  auto render = [&] { WritePagina(w, "painel_analise", BuildAnaliseHTML(d)); };
  db::StorePin pin(store);

  auto produtos = painel.ListarProdutos(c);
  if (!produtos) {
    LogError("erro ao listar produtos", produtos.error());
    d.MsgErro = "erro ao listar produtos";
    return render();
  }
  d.Produtos = std::move(*produtos);
  // Without a product in the address the page opens on the first one listed. If the list is empty
  // too, the product stays empty and the page is rendered below before any table is named.
  if (d.Produto.empty() && !d.Produtos.empty()) d.Produto = d.Produtos.front();
  d.NomesProdutos = NomesDosProdutos(painel, c, d.Produtos);
  if (d.Produto.empty()) return render();

  auto tabela = db::ProdutoTable::For(d.Produto);
  if (!tabela) {
    d.MsgErro = "produto inválido";
    return render();
  }
  if (auto ok = painel.EnsurePainelNPSTable(c, *tabela); !ok) {
    LogError("erro ao garantir tabela", ok.error());
    d.MsgErro = "erro ao garantir tabela";
    return render();
  }
  auto semEnvio = store.NotasSemEnvio(c, *tabela, *meses, inquilino);
  if (!semEnvio) {
    LogError("erro ao calcular analise", semEnvio.error());
    d.MsgErro = "erro ao calcular NPS";
    return render();
  }
  d.NotasSemEnvio = *semEnvio;
  d.SugestoesInquilinos = SugestoesInquilinos(painel, c, {*tabela});
  auto resumo = store.ResumoAnalise(c, *tabela, *meses, inquilino);
  // The three queries form a chain: each runs only if the one before succeeded, and otherwise
  // passes its error on. A failed ResumoAnalise thus reaches `inquilinos` with its own error, and
  // the single check below covers all three; past it, `resumo` and `porMes` are known to hold
  // values and can be dereferenced.
  auto porMes =
      resumo ? store.MesesAnalise(c, *tabela, *meses, inquilino) : std::unexpected(resumo.error());
  auto inquilinos =
      porMes ? store.InquilinosEmRisco(c, *tabela, *meses, inquilino, kInquilinosListados)
             : std::unexpected(porMes.error());
  if (!inquilinos) {
    LogError("erro ao calcular analise", inquilinos.error());
    d.MsgErro = "erro ao calcular NPS";
    return render();
  }
  d.Resumo = *resumo;
  d.PorMes = std::move(*porMes);
  d.Inquilinos = std::move(*inquilinos);
  render();
}

void HandlerRespostasCSV(http::ResponseWriter& w, http::Request& r, const db::PainelStore& painel,
                         const db::AnaliseStore& store, const db::AuditoriaStore& auditoria) {
  // Browsers send "separador=;" unencoded.
  auto query = http::ParseQueryKeepingSemicolons(r.raw_query);
  if (!query) return WriteText(w, 400, "parametros invalidos");
  const std::string_view produto = query->Get("produto");
  if (produto.empty()) return WriteText(w, 400, "produto obrigatorio");
  auto tabela = db::ProdutoTable::For(produto);
  if (!tabela) return WriteText(w, 400, "produto invalido");
  contratos::FiltroCSV filtro;
  const std::string_view baixas = query->Get("baixas");
  // Anything but these three texts is refused, so a mistyped value cannot quietly export every
  // score.
  if (baixas != "" && baixas != "0" && baixas != "1") {
    return WriteText(w, 400, "baixas invalido: use 1 para notas de 1 a 6");
  }
  filtro.SomenteNotasBaixas = baixas == "1";
  const auto grupo = GrupoDoParametro(query->Get("grupo"));
  if (!grupo) return WriteText(w, 400, "grupo invalido: use detrator, neutro ou promotor");
  filtro.Grupo = contratos::GrupoDoFiltro(*grupo);
  filtro.Idioma = Opcional(*query, "idioma");
  if (filtro.Idioma && !contratos::IdiomaSuportado(*filtro.Idioma)) {
    return WriteText(w, 400, "idioma invalido: use pt-BR, es ou en");
  }
  const std::string_view sep = query->Get("separador");
  if (sep != "" && sep != "," && sep != ";")
    return WriteText(w, 400, "separador invalido: use , ou ;");
  const char separador = sep == ";" ? ';' : ',';
  filtro.Inquilino = Opcional(*query, "inquilino");
  // The tenant code is free text, hence the check for text that can be stored; the language, state
  // and dates are held to fixed values or a format instead.
  if (TextoInvalido(filtro.Inquilino)) return WriteText(w, 400, "inquilino invalido");
  filtro.Desde = Opcional(*query, "desde");
  filtro.Ate = Opcional(*query, "ate");
  if (filtro.Desde && !DataValida(*filtro.Desde)) {
    return WriteText(w, 400, "desde invalido: use uma data AAAA-MM-DD");
  }
  if (filtro.Ate && !DataValida(*filtro.Ate)) {
    return WriteText(w, 400, "ate invalido: use uma data AAAA-MM-DD");
  }
  // Both dates have passed DataValida, and in AAAA-MM-DD form the order of the texts is the order
  // of the days: "2025-03-05" is greater than "2025-02-28", so that pair is refused. The same day
  // on both sides is accepted and asks for one day.
  if (filtro.Desde && filtro.Ate && *filtro.Desde > *filtro.Ate) {
    return WriteText(w, 400, "desde posterior a ate");
  }
  filtro.Estado = Opcional(*query, "estado");
  if (filtro.Estado && !contratos::EstadoValido(*filtro.Estado)) {
    return WriteText(w, 400, "estado invalido: use nova, em_contato ou resolvida");
  }

  // Every parameter has been checked by now, so a refused request leaves neither a table nor an
  // audit record behind.
  if (auto ok = painel.EnsurePainelNPSTable(r.context, *tabela); !ok) {
    LogError("erro ao garantir tabela", ok.error());
    return WriteText(w, 500, "erro ao garantir tabela");
  }
  std::string alvo = "produto=" + tabela->Produto();
  if (filtro.SomenteNotasBaixas) alvo += " baixas=1";
  if (filtro.Inquilino) alvo += " inquilino=" + *filtro.Inquilino;
  if (filtro.Desde) alvo += " desde=" + *filtro.Desde;
  if (filtro.Ate) alvo += " ate=" + *filtro.Ate;
  if (filtro.Estado) alvo += " estado=" + *filtro.Estado;
  // `ato` identifies the record that ConcluirAto later marks with the outcome, so it has to be
  // kept until the export ends.
  auto ato = RegistrarAto(auditoria, r, contratos::kAtoExportacaoCSV, std::move(alvo));
  if (!ato) {
    LogError("erro ao registrar auditoria", ato.error());
    return WriteText(w, 500, "erro ao registrar auditoria");
  }

  // Decided once for the whole file, so that all its rows are treated alike.
  const bool mascarar = !VeDadosPessoais(r.context);
  std::string buf;
  // True once the status and headers are out. Until then a failure can still be answered with a
  // 500.
  bool iniciado = false;
  bool falhou = false;
  // Runs at the first row and again after the last read, where it does nothing if a row came
  // before. Putting the headers off until a row exists is what leaves room for an error status,
  // and the second call gives an export without matches a file with just the column names.
  auto iniciar = [&] {
    if (iniciado) return;
    iniciado = true;
    const std::string hoje =
        cctz::format("%Y-%m-%d", std::chrono::system_clock::now(), contratos::Zona());
    w.Header().Set("Content-Type", "text/csv; charset=utf-8");
    w.Header().Set("Content-Disposition",
                   "attachment; filename=\"respostas-" + tabela->Produto() + "-" + hoje + ".csv\"");
    w.WriteHeader(200);
    // The byte order mark must be the very first bytes of the body, as spreadsheets use it to
    // recognise UTF-8. It goes through the buffer like the rows, so it leaves with the first
    // chunk.
    buf += csv::kBOM;
    csv::AppendLine(buf,
                    {"id", "respondido_em", "pedido_criado_em", "nota", "grupo", "usuario_nome",
                     "usuario_codigo", "inquilino_nome", "inquilino_codigo", "usuario_email",
                     "usuario_telefone", "justificativa", "idioma"},
                    separador);
  };
  // Sends what has been gathered and tells whether reading should go on. `falhou` is never reset,
  // so one failed write is still known after the read has ended. An empty buffer counts as
  // success.
  auto enviar = [&] {
    if (buf.empty()) return true;
    if (!w.Write(buf)) falhou = true;
    buf.clear();
    return !falhou;
  };

  // Not the request's deadline, which would end a long download: each read gets its own,
  // and a client that hangs up still cancels the read in progress.
  const ctx::Context leitura = ctx::Context().WithHangupFd(r.context.HangupFd());
  auto contexto = [&] { return leitura.WithTimeout(kPrazoLeitura); };
  auto lido = store.LerRespostasCSV(contexto, *tabela, filtro, kLinhasPorLeitura,
                                    [&](const contratos::RespostaCSV& linha) {
                                      if (auto e = r.context.Err(); e && e->Is(ctx::ErrCanceled))
                                        return false;
                                      iniciar();
                                      LinhaCSV(buf, linha, separador, mascarar);
                                      // Below the threshold the next row is simply asked for; at
                                      // 65536 bytes or more the buffer is sent, and a failed write
                                      // returns false, which ends the read.
                                      return buf.size() < kEnvio || enviar();
                                    });
  // A client that hung up ends the export, canceled (LogError ends the request then).
  if (!lido) {
    // Marked before LogError, which may not return when the client has hung up; the other way
    // round the record would stay without an outcome.
    ConcluirAto(auditoria, *ato, false);
    LogError("erro ao exportar respostas", lido.error());
    if (!iniciado) return WriteText(w, 500, "erro ao exportar respostas");
    throw http::AbortHandler{};
  }
  // A value in `lido` does not prove that every row was sent, since the callback may have stopped
  // the read. The two reasons it has for stopping are looked up here.
  if (auto e = r.context.Err(); falhou || (e && e->Is(ctx::ErrCanceled))) {
    ClienteDesistiu("exportacao de respostas");
  }
  if (r.context.Err()) {
    ConcluirAto(auditoria, *ato, false);
    throw http::AbortHandler{};
  }
  iniciar();
  // Sends the last, partly filled buffer. The 200 is already out, so a failure here can no longer
  // change the answer and shows only in the audit record.
  const bool enviado = enviar() && !falhou;
  ConcluirAto(auditoria, *ato, enviado);
}

}  // namespace uzonps
