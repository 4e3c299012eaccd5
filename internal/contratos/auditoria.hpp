#pragma once
// One act of the audit trail: who did what, on what, from where; and the trail's filters.
// What a record may hold is fixed here: never a password, a session or device value or a
// token, and of a respondent only what names the act's target (a person's codes for an
// erasure, never their e-mail, phone or address).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace contratos {

// The acts recorded so far; the accounts and follow-up capabilities add theirs here.
inline constexpr std::string_view kAtoLogin = "login";
inline constexpr std::string_view kAtoLoginFalhou = "login_falhou";
inline constexpr std::string_view kAtoExportacaoCSV = "exportacao_csv";
inline constexpr std::string_view kAtoExportacaoDadosPessoais = "exportacao_dados_pessoais";
inline constexpr std::string_view kAtoAnonimizacao = "anonimizacao";
inline constexpr std::string_view kAtoReenvioWebhook = "reenvio_webhook";
inline constexpr std::string_view kAtoContaCriada = "conta_criada";
inline constexpr std::string_view kAtoContaPapel = "conta_papel";
inline constexpr std::string_view kAtoContaEstado = "conta_estado";
inline constexpr std::string_view kAtoContaSenha = "conta_senha";
inline constexpr std::string_view kAtoAcompanhamento = "acompanhamento";
// Every act above, in the order the audit page offers them as a filter.
inline constexpr std::string_view kAtos[] = {
    kAtoLogin,        kAtoLoginFalhou,    kAtoExportacaoCSV, kAtoExportacaoDadosPessoais,
    kAtoAnonimizacao, kAtoReenvioWebhook, kAtoContaCriada,   kAtoContaPapel,
    kAtoContaEstado,  kAtoContaSenha};

// Where an act came from.
inline constexpr std::string_view kOrigemPainel = "painel";
inline constexpr std::string_view kOrigemAPI = "api";

struct Ato {
  std::string Quem{};      // the account's e-mail, "administrador" or the API token's name
  std::string Origem{};    // kOrigemPainel or kOrigemAPI
  std::string Endereco{};  // the client's address, as the real-ip layer left it
  std::string Acao{};      // one of the kAto… names
  std::string Alvo{};      // what it acted on, e.g. "produto=app inquilino=T1"; may be empty
};

struct AtoRegistrado : Ato {
  std::int64_t ID = 0;
  std::chrono::system_clock::time_point Em{};
  // For an act that runs on after it is recorded (an export): whether it completed; nullopt
  // while it runs, or when it ended without saying (the process stopped).
  std::optional<bool> Concluido{};
};

// Absent fields filter nothing. Desde and Ate are dates (YYYY-MM-DD) in the panel's zone, both
// included.
struct FiltroAuditoria {
  std::optional<std::string> Acao{};
  std::optional<std::string> Quem{};
  std::optional<std::string> Desde{};
  std::optional<std::string> Ate{};
  std::int64_t Pagina = 1;
  std::int64_t PorPagina = 50;
};

}  // namespace contratos
