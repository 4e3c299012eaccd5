#pragma once
// The panel's few uses of OpenSSL: HMAC-SHA256, SHA-256 and comparing secrets. Pure functions,
// safe from any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace uzonps {

// `n` bytes from the operating system's secure random source as 2n lowercase hex digits. Ends
// the process if the source fails: nothing may fall back to a guessable value.
std::string AleatorioHex(std::size_t n);

// HMAC-SHA256 of `msg` keyed with `chave`, as 64 lowercase hexadecimal digits.
std::string HmacHex(std::string_view chave, std::string_view msg);

// SHA-256 of `dados`, as 64 lowercase hexadecimal digits.
std::string Sha256Hex(std::string_view dados);

// True when `a` and `b` are equal. Both are reduced to HMACs under a key drawn once per process
// and the HMACs compared with CRYPTO_memcmp, so the time depends neither on where the texts
// differ nor on whether their lengths do.
bool IgualEmTempoConstante(std::string_view a, std::string_view b);

}  // namespace uzonps
