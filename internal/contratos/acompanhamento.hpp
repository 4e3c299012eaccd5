#pragma once
// The follow-up of one answer: its state, who owns it, and its notes, which are only ever
// added. An answer nobody has followed up yet is in state kEstadoNova with no owner and no
// notes, and its version is 0.
//
// The version counts the changes of state or owner. A change of either names the version it
// was made from, and is refused when another change came first; a note names none and is
// always added, so two people writing at once never lose a note.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace contratos {

inline constexpr std::string_view kEstadoNova = "nova";
inline constexpr std::string_view kEstadoEmContato = "em_contato";
inline constexpr std::string_view kEstadoResolvida = "resolvida";
inline constexpr std::array<std::string_view, 3> kEstadosAcompanhamento = {
    kEstadoNova, kEstadoEmContato, kEstadoResolvida};

// Bounds of what people type, in bytes.
inline constexpr std::size_t kMaxResponsavel = 120;
inline constexpr std::size_t kMaxNotaAcompanhamento = 4000;

// Who acts when the request names nobody: the shared panel password's user.
inline constexpr std::string_view kAtorPadrao = "administrador";
// The request context's key of the acting person's name.
inline constexpr std::string_view kChaveAtor = "ator";

struct NotaAcompanhamento {
  std::string Autor{};
  std::string Texto{};
  std::chrono::system_clock::time_point CriadoEm{};
};

struct Acompanhamento {
  std::string Estado{std::string(kEstadoNova)};
  std::optional<std::string> Responsavel{};
  std::int64_t Versao = 0;
  std::optional<std::chrono::system_clock::time_point> AtualizadoEm{};
  std::optional<std::string> AtualizadoPor{};
  std::vector<NotaAcompanhamento> Notas{};  // oldest first
};

// One write: a change of state and/or owner (with the version it was made from), a note, or
// both. An empty Responsavel clears the owner.
struct MudancaAcompanhamento {
  std::optional<std::string> Estado{};
  std::optional<std::string> Responsavel{};
  std::optional<std::int64_t> Versao{};
  std::optional<std::string> Nota{};
  std::string Ator{};

  bool MudaEstadoOuResponsavel() const { return Estado.has_value() || Responsavel.has_value(); }
};

inline bool EstadoValido(std::string_view e) {
  for (std::string_view v : kEstadosAcompanhamento) {
    if (v == e) return true;
  }
  return false;
}

}  // namespace contratos
