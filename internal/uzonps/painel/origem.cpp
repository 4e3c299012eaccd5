/*
 * Refuses requests other than GET, HEAD and OPTIONS that a browser reports as coming from another
 * site. The middleware hands the Origin, or else the Referer, to OrigemPropria, which reads it and
 * each candidate host into the same lower-case host and port form and looks for a match. Text that
 * cannot be read matches nothing, so a malformed Origin leads to a refusal.
 */
#include "internal/uzonps/painel/origem.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace uzonps {

namespace {

struct Autoridade {
  std::string host;
  std::string porta;  // empty for none or the scheme's default
};

std::string Minusculas(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool CaractereDeHost(unsigned char c) {
  return std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == '~';
}

// "host", "host:port", "[v6]" or "[v6]:port"; nothing for anything else.
std::optional<Autoridade> LerAutoridade(std::string_view a) {
  Autoridade out;
  std::string_view resto;
  if (a.starts_with('[')) {
    const auto fim = a.find(']');
    if (fim == a.npos) return std::nullopt;
    const std::string_view dentro = a.substr(1, fim - 1);
    if (dentro.empty() || dentro.find_first_not_of("0123456789abcdefABCDEF:.") != dentro.npos) {
      return std::nullopt;
    }
    // The brackets stay in the host, so an IPv6 address can equal only another bracketed one.
    out.host = Minusculas(a.substr(0, fim + 1));
    resto = a.substr(fim + 1);
  } else {
    const auto dois = a.find(':');
    const std::string_view host = a.substr(0, dois);
    if (host.empty() || !std::all_of(host.begin(), host.end(), [](char c) {
          return CaractereDeHost(static_cast<unsigned char>(c));
        })) {
      return std::nullopt;
    }
    out.host = Minusculas(host);
    // `resto` keeps its colon so that the check below can tell "host:", which is refused, from
    // "host".
    resto = dois == a.npos ? std::string_view{} : a.substr(dois);
  }
  if (!resto.empty()) {
    const std::string_view porta = resto.substr(1);
    if (resto.front() != ':' || porta.empty() || porta.size() > 5 ||
        porta.find_first_not_of("0123456789") != porta.npos) {
      return std::nullopt;
    }
    // Dropping the port here makes "painel:443" and "painel" compare equal.
    if (porta != "80" && porta != "443") out.porta = std::string(porta);
  }
  return out;
}

std::optional<Autoridade> LerOrigem(std::string_view origem, bool referer, bool https) {
  const auto sep = origem.find("://");
  if (sep == origem.npos) return std::nullopt;
  if (Minusculas(origem.substr(0, sep)) != (https ? "https" : "http")) return std::nullopt;
  std::string_view resto = origem.substr(sep + 3);
  if (referer) {
    resto = resto.substr(0, resto.find_first_of("/?#"));
  } else if (resto.find_first_of("/?#") != resto.npos) {
    return std::nullopt;
  }
  return LerAutoridade(resto);
}

// What a browser's fetch metadata says of the page that started the request: another site,
// or another host of this site (a sibling the threat model does not trust), is not this one.
bool OutroSite(std::string_view fetchSite) {
  return fetchSite == "cross-site" || fetchSite == "same-site";
}

}  // namespace

bool OrigemPropria(std::string_view origem, bool referer, bool https,
                   std::initializer_list<std::string_view> hosts) {
  const auto o = LerOrigem(origem, referer, https);
  if (!o) return false;
  for (std::string_view h : hosts) {
    // A forwarded host may be a comma-separated list, of which the first name counts; an empty
    // entry matches nothing.
    const auto a = LerAutoridade(h.substr(0, h.find(',')));
    // A host without a port accepts the origin on any port, while "a.b:8443" needs 8443.
    if (a && a->host == o->host && (a->porta.empty() || a->porta == o->porta)) return true;
  }
  return false;
}

http::Handler OrigemPropriaMiddleware(http::Handler next) {
  return [next = std::move(next)](http::ResponseWriter& w, http::Request& r) {
    if (r.method != "GET" && r.method != "HEAD" && r.method != "OPTIONS") {
      const std::string_view origem = r.headers.Get("Origin");
      const std::string_view referer = r.headers.Get("Referer");
      const bool temOrigem = !origem.empty();
      // The fetch metadata can refuse even when the Origin matches. The Referer counts only when
      // the Origin is empty, and a request with none of the three headers goes on to `next`.
      if (OutroSite(r.headers.Get("Sec-Fetch-Site")) ||
          ((temOrigem || !referer.empty()) &&
           !OrigemPropria(temOrigem ? origem : referer, !temOrigem, r.https,
                          {r.host, r.headers.Get("X-Forwarded-Host")}))) {
        w.Header().Set("Content-Type", "text/plain; charset=utf-8");
        w.WriteHeader(403);
        (void)w.Write("origem recusada");
        return;
      }
    }
    next(w, r);
  };
}

}  // namespace uzonps
