/*
 * Hashes account passwords with the argon2 library and checks them against the stored text.
 * HashSenha's result carries its parameters, so ConfereSenha needs none passed in, and
 * PrecisaRefazer only compares the front of that text with the parameters now wanted.
 */
#include "internal/uzonps/painel/senha_argon2.hpp"

#include <argon2.h>
#include <fmt/core.h>
#include <openssl/rand.h>

#include <array>
#include <cstdlib>

namespace uzonps {

namespace {

constexpr std::size_t kBytesSal = 16;
constexpr std::size_t kBytesHash = 32;

// Has to equal the library's own encoding byte for byte: the defaults give
// "$argon2id$v=19$m=19456,t=2,p=1$". The closing "$" keeps p=1 from matching a hash made with
// p=10.
std::string Prefixo(ParametrosArgon2 p) {
  return fmt::format("$argon2id$v=19$m={},t={},p={}$", p.memoriaKiB, p.passes, p.lanes);
}

}  // namespace

std::expected<std::string, errors::Error> HashSenha(std::string_view senha, ParametrosArgon2 p) {
  if (senha.size() > kMaxSenha) return std::unexpected(ErrSenhaLonga);
  std::array<unsigned char, kBytesSal> sal{};
  // Like the session values: without the system's random source there is no fallback.
  if (RAND_bytes(sal.data(), static_cast<int>(sal.size())) != 1) std::abort();
  std::string out(
      argon2_encodedlen(p.passes, p.memoriaKiB, p.lanes, kBytesSal, kBytesHash, Argon2_id), '\0');
  const int rc = argon2id_hash_encoded(p.passes, p.memoriaKiB, p.lanes, senha.data(), senha.size(),
                                       sal.data(), sal.size(), kBytesHash, out.data(), out.size());
  if (rc != ARGON2_OK) return std::unexpected(errors::Error(argon2_error_message(rc)));
  // The library writes a C string, so the terminator and whatever follows it are cut off.
  out.resize(out.find('\0'));
  return out;
}

bool ConfereSenha(std::string_view hash, std::string_view senha) {
  if (senha.size() > kMaxSenha || !hash.starts_with("$argon2id$")) return false;
  const std::string encoded(hash);
  return argon2id_verify(encoded.c_str(), senha.data(), senha.size()) == ARGON2_OK;
}

bool PrecisaRefazer(std::string_view hash, ParametrosArgon2 p) {
  return !hash.starts_with(Prefixo(p));
}

}  // namespace uzonps
