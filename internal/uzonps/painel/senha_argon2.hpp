#pragma once
// Account passwords, stored as Argon2id in its standard encoded form
// ("$argon2id$v=19$m=<KiB>,t=<passes>,p=<lanes>$<salt>$<hash>", salt 16 random bytes, hash 32
// bytes), which carries its own parameters: a hash made under older parameters still verifies,
// and PrecisaRefazer says when a login should store a new one. Pure functions, safe from any
// thread; the password is never kept or logged.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "lib/errors/error.hpp"

namespace uzonps {

// The defaults follow the current guidance for Argon2id: 19 MiB, two passes, one lane (about
// 30 ms on one core here). Each hash being computed holds its memory, and hashes run on the
// request workers, so the worker cap bounds the total.
struct ParametrosArgon2 {
  std::uint32_t memoriaKiB = 19456;
  std::uint32_t passes = 2;
  std::uint32_t lanes = 1;
};

// A password longer than this is refused unhashed (the work grows with its length).
inline constexpr std::size_t kMaxSenha = 1024;

inline const errors::Error ErrSenhaLonga = errors::Error::Sentinel("senha longa demais");

// The encoded hash of `senha` under `p`, with a fresh salt.
std::expected<std::string, errors::Error> HashSenha(std::string_view senha, ParametrosArgon2 p);
// True when `senha` matches `hash`; false for a wrong password and for a hash that is not an
// Argon2id one.
bool ConfereSenha(std::string_view hash, std::string_view senha);
// True when `hash` was not made under `p` (and so should be made again at the next login).
bool PrecisaRefazer(std::string_view hash, ParametrosArgon2 p);

}  // namespace uzonps
