#pragma once
// The check of a compact JWS (an OpenID provider's ID token) against the provider's published
// keys (a JWK Set), with libcrypto. Only RS256 (an RSA key of at least 2048 bits) and ES256 (a
// P-256 key; the signature is r||s, 64 bytes) are accepted, and the algorithm must be the one
// the chosen key's type implies: a token naming "none", HS256 or an algorithm other than its
// key's is refused whatever else it holds. Pure functions, safe from any thread.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json.hpp>

#include "lib/errors/error.hpp"

namespace uzonps {

// The token names a key the set does not hold: the provider may have rotated its keys.
inline const errors::Error ErrChaveDesconhecida = errors::Error::Sentinel("chave desconhecida");
inline const errors::Error ErrTokenInvalido = errors::Error::Sentinel("token invalido");

// The unpadded base64url form of `dados`, and back (padding and other alphabets refused).
std::string Base64Url(std::string_view dados);
std::expected<std::string, errors::Error> DeBase64Url(std::string_view texto);

// The token's payload when its signature is right under one key of `jwks` (the set's JSON
// text): the key its "kid" names, or without a "kid" the set's only signing key. Every fault
// is ErrTokenInvalido, but an unknown "kid", which is ErrChaveDesconhecida.
std::expected<boost::json::object, errors::Error> VerificarJWS(std::string_view token,
                                                               std::string_view jwks);

// The provider's JSON, read the same way by the token check and the sign-on flow: `texto` as an
// object, or nothing for any other text; the string under `chave`, or "" when absent or not a
// string.
std::optional<boost::json::object> ObjetoJSON(std::string_view texto);
std::string_view TextoJSON(const boost::json::object& o, std::string_view chave);

}  // namespace uzonps
