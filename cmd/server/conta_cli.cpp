/*
 * Creates a panel account from the command line and turns the outcome into an exit status.
 * RunConta checks the arguments and reads the password before it loads the settings or opens the
 * database, so a mistyped command fails without waiting for input or a connection.
 */
#include "cmd/server/conta_cli.hpp"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "cmd/server/config.hpp"
#include "internal/db/pool.hpp"
#include "internal/uzonps/painel/contas_painel.hpp"
#include "lib/dotenv/dotenv.hpp"

namespace {

constexpr std::string_view kUso =
    "uso: nps-server conta criar --email E --papel administrador|analista|leitor [--nome N]\n"
    "     (a senha vem da primeira linha da entrada padrao)\n";

int Uso() {
  std::cerr << kUso;
  return 2;
}

// The first line of standard input without its line end; nothing when it is longer than any
// password may be.
std::optional<std::string> LerSenha() {
  std::string linha;
  for (int ch = std::getchar(); ch != EOF && ch != '\n'; ch = std::getchar()) {
    // The test runs before the byte is added, so linha can reach kMaxSenha + 1 bytes: room for a
    // password of full length and the '\r' of a "\r\n" line end, taken off below. Input that ends
    // at once gives an empty string, not nullopt.
    if (linha.size() > uzonps::kMaxSenha) return std::nullopt;
    linha.push_back(static_cast<char>(ch));
  }
  if (!linha.empty() && linha.back() == '\r') linha.pop_back();
  return linha;
}

}  // namespace

int RunConta(int argc, char** argv) {
  if (argc < 3 || std::string_view(argv[2]) != "criar") return Uso();
  std::string email, nome, papel;
  for (int i = 3; i < argc; i += 2) {
    const std::string_view opcao = argv[i];
    if (i + 1 >= argc) return Uso();
    if (opcao == "--email") {
      email = argv[i + 1];
    } else if (opcao == "--nome") {
      nome = argv[i + 1];
    } else if (opcao == "--papel") {
      papel = argv[i + 1];
    } else {
      return Uso();
    }
  }
  if (email.empty() || papel.empty()) return Uso();
  auto senha = LerSenha();
  if (!senha) {
    std::cerr << "conta: " << uzonps::ErrSenhaFraca.Message() << "\n";
    return 2;
  }

  dotenv::Load(".env");
  const config cfg = mustLoadConfig();
  // One limit of 30 seconds covers connecting, preparing the tables and creating the account
  // together; it starts after the password was typed.
  const ctx::Context c = ctx::Context().WithTimeout(std::chrono::seconds(30));
  auto pool = db::NewPool(c, cfg.DatabaseURL, 1);
  if (!pool) {
    std::cerr << "conta: db connect: " << pool.error().Message() << "\n";
    return 1;
  }
  const db::PainelStore store(*pool);
  if (auto ok = store.EnsureSessoesPainel(c); !ok) {
    std::cerr << "conta: " << ok.error().Message() << "\n";
    return 1;
  }
  const uzonps::ContasPainel contas(store);
  // The result is examined only after the pool is closed, so success and failure both close it.
  auto id = contas.Criar(c, email, nome, papel, *senha);
  (*pool)->Close();
  if (!id) {
    std::cerr << "conta: " << id.error().Message() << "\n";
    return uzonps::ErroDoCliente(id.error()) ? 2 : 1;
  }
  std::cout << "conta criada: " << email << " (" << papel << ")\n";
  return 0;
}
