/*
 * Turns the JSON text of the webhook settings into a checked WebhookConfig, or into the first
 * error met. ParseWebhookConfig walks the root object and hands each entry of "destinos" to
 * ParseDestino; both lean on small checkers whose errors are passed up unchanged, already carrying
 * the path of the key. Keys may come in any order, so rules that join two keys run only after the
 * loops. No state is kept between calls. VisibleURL stands apart from the parsing and reduces a
 * URL to the parts fit for display.
 */
#include "internal/uzonps/webhooks/config.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cmath>
#include <memory>
#include <optional>

namespace uzonps {

namespace {

namespace bj = boost::json;

using Failure = std::unexpected<errors::Error>;

// Returns an unexpected, so one `return Fail(...)` serves functions with different value types.
// The path comes first, as in "destinos[0].url: must not be empty".
Failure Fail(std::string_view onde, std::string_view msg) {
  return Failure(errors::Error(fmt::format("{}: {}", onde, msg)));
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// curl_url_get hands over an allocated string that the caller must release with curl_free; the
// destructor does it on both returns of Part, also when nothing was set.
struct CurlText {
  char* p = nullptr;
  ~CurlText() { curl_free(p); }
};

// A part that is absent and a part that could not be read both give nullopt, and the caller picks
// the default.
std::optional<std::string> Part(CURLU* u, CURLUPart p) {
  CurlText t;
  if (curl_url_get(u, p, &t.p, 0) != CURLUE_OK || !t.p) return std::nullopt;
  return std::string(t.p);
}

bool IsLoopback(std::string host) {
  if (host == "localhost") return true;
  // libcurl gives an IPv6 host in brackets, while inet_pton wants it bare: "[::1]" becomes "::1".
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  in_addr v4;
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6;
  return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::expected<void, errors::Error> CheckURL(std::string_view onde, const std::string& url,
                                            bool httpLoopback) {
  Url u(curl_url());
  // The NUL test comes before curl_url_set because c_str() would show libcurl only the text up to
  // the NUL. With flags 0 libcurl guesses no scheme, so a bare host name is refused here.
  if (!u || url.find('\0') != std::string::npos ||
      curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return Fail(onde, "not a valid absolute URL");
  }
  auto scheme = Part(u.get(), CURLUPART_SCHEME).value_or("");
  auto host = Part(u.get(), CURLUPART_HOST).value_or("");
  if (scheme == "https") return {};
  if (scheme != "http") return Fail(onde, "the scheme must be https");
  // Both conditions are needed: the flag does not open http to other hosts, and a loopback host
  // does not do without the flag.
  if (!httpLoopback || !IsLoopback(host)) {
    return Fail(onde, "http is allowed only for a loopback address with \"http_loopback\": true");
  }
  return {};
}

// A duration given in seconds, fractions allowed, within (0, max].
std::expected<std::chrono::milliseconds, errors::Error> Seconds(std::string_view onde,
                                                                const bj::value& v, double max) {
  if (!v.is_number()) return Fail(onde, "must be a number of seconds");
  const double s = v.to_number<double>();
  // The comparisons with 0 and max would let a NaN through, hence the isfinite test.
  if (!std::isfinite(s) || s <= 0 || s > max) {
    return Fail(onde, fmt::format("must be more than 0 and at most {} seconds", max));
  }
  // A tiny positive value must not turn into zero: 0.0004 s rounds to 0 ms and is raised to 1 ms,
  // while 2.5 s gives 2500 ms.
  return std::chrono::milliseconds(std::max<std::int64_t>(1, std::llround(s * 1000)));
}

std::expected<std::string, errors::Error> Text(std::string_view onde, const bj::value& v) {
  if (!v.is_string()) return Fail(onde, "must be a string");
  std::string s(v.get_string());
  if (s.empty()) return Fail(onde, "must not be empty");
  if (s.find('\0') != std::string::npos) return Fail(onde, "must not hold a NUL character");
  return s;
}

// An empty array is accepted and gives an empty list. The first bad element ends the parse, named
// by its index, as in "destinos[0].produtos[2]".
std::expected<std::vector<std::string>, errors::Error> Texts(std::string_view onde,
                                                             const bj::value& v) {
  if (!v.is_array()) return Fail(onde, "must be an array of strings");
  std::vector<std::string> out;
  for (std::size_t i = 0; i < v.get_array().size(); ++i) {
    auto s = Text(fmt::format("{}[{}]", onde, i), v.get_array()[i]);
    if (!s) return Failure(s.error());
    out.push_back(std::move(*s));
  }
  return out;
}

// Compares ASCII ranges directly, so the locale plays no part; capitals, accented letters and
// spaces are refused.
bool ValidNome(std::string_view n) {
  if (n.empty() || n.size() > 64) return false;
  return std::all_of(n.begin(), n.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// Counted in bytes, so an accented letter in UTF-8 counts as two.
constexpr std::size_t kSegredoMinimo = 16;

// Fills a WebhookDestino key by key over its defaults, then checks what depends on more than one
// key.
std::expected<WebhookDestino, errors::Error> ParseDestino(const std::string& onde,
                                                          const bj::value& v) {
  if (!v.is_object()) return Fail(onde, "must be an object");
  WebhookDestino d;
  // Kept until the loop ends, since "http_loopback" may come after "url" in the object.
  bool httpLoopback = false;
  bool temSegredo = false;
  for (const auto& [chave, valor] : v.get_object()) {
    const std::string campo = fmt::format("{}.{}", onde, std::string_view(chave));
    if (chave == "nome") {
      if (!valor.is_string() || !ValidNome(valor.get_string())) {
        return Fail(campo, "must be 1 to 64 characters of a-z, 0-9, \"_\" and \"-\"");
      }
      d.filtro.nome = valor.get_string();
    } else if (chave == "url") {
      auto s = Text(campo, valor);
      if (!s) return Failure(s.error());
      d.url = std::move(*s);
    } else if (chave == "segredo") {
      if (!valor.is_string() || valor.get_string().size() < kSegredoMinimo) {
        return Fail(campo, fmt::format("must be a string of at least {} bytes", kSegredoMinimo));
      }
      d.segredo = valor.get_string();
      temSegredo = true;
    } else if (chave == "formato") {
      // A JSON value of another type just compares unequal, so a number or null here reaches the
      // error below.
      if (valor == "evento") {
        d.formato = WebhookFormato::Evento;
      } else if (valor == "chat") {
        d.formato = WebhookFormato::Chat;
      } else {
        return Fail(campo, "must be \"evento\" or \"chat\"");
      }
    } else if (chave == "filtro") {
      if (valor == "todas") {
        d.filtro.somenteDetratores = false;
      } else if (valor == "detratores") {
        d.filtro.somenteDetratores = true;
      } else {
        return Fail(campo, "must be \"todas\" or \"detratores\"");
      }
    } else if (chave == "produtos") {
      auto lista = Texts(campo, valor);
      if (!lista) return Failure(lista.error());
      for (std::size_t i = 0; i < lista->size(); ++i) {
        // The filter keeps the form NormalizeProduto returns, not the text as typed in the file.
        auto p = db::NormalizeProduto((*lista)[i]);
        if (!p) return Fail(fmt::format("{}[{}]", campo, i), "is not a valid product name");
        d.filtro.produtos.push_back(std::move(*p));
      }
    } else if (chave == "inquilinos") {
      auto lista = Texts(campo, valor);
      if (!lista) return Failure(lista.error());
      // Tenant codes are kept exactly as written, unlike the product names above.
      d.filtro.inquilinos = std::move(*lista);
    } else if (chave == "tempo_limite_s") {
      auto t = Seconds(campo, valor, 60);
      if (!t) return Failure(t.error());
      d.tempoLimite = *t;
    } else if (chave == "concorrencia") {
      // Only a JSON integer passes: 4.0 is a double and is refused. The range test also makes the
      // cast to int lossless.
      if (!valor.is_int64() || valor.get_int64() < 1 || valor.get_int64() > 64) {
        return Fail(campo, "must be an integer from 1 to 64");
      }
      d.concorrencia = static_cast<int>(valor.get_int64());
    } else if (chave == "http_loopback") {
      if (!valor.is_bool()) return Fail(campo, "must be true or false");
      httpLoopback = valor.get_bool();
    } else {
      // Refusing unknown keys keeps a misspelt optional key, such as "filtros", from silently
      // leaving the default in force.
      return Fail(campo, "unknown key");
    }
  }
  // Empty can only mean that the key was absent, since the loop refuses an empty name or URL.
  if (d.filtro.nome.empty()) return Fail(onde + ".nome", "is required");
  if (d.url.empty()) return Fail(onde + ".url", "is required");
  if (auto ok = CheckURL(onde + ".url", d.url, httpLoopback); !ok) return Failure(ok.error());
  // A chat destination may go without a secret; when it has one, the dispatcher signs its bodies
  // too.
  if (!temSegredo && d.formato == WebhookFormato::Evento) {
    return Fail(onde + ".segredo", "is required for the \"evento\" format");
  }
  return d;
}

}  // namespace

// Copies the filters in the order of `destinos`.
std::vector<db::FiltroDestino> WebhookConfig::Filtros() const {
  std::vector<db::FiltroDestino> out;
  for (const auto& d : destinos) out.push_back(d.filtro);
  return out;
}

std::expected<WebhookConfig, errors::Error> ParseWebhookConfig(std::string_view texto) {
  boost::system::error_code ec;
  // With an error_code argument the parser reports bad syntax through `ec` instead of throwing.
  bj::value raiz = bj::parse(texto, ec);
  if (ec) return Failure(errors::Error("not valid JSON: " + ec.message()));
  if (!raiz.is_object()) return Failure(errors::Error("the file must hold one JSON object"));
  WebhookConfig c;
  bool temDestinos = false;
  for (const auto& [chave, valor] : raiz.get_object()) {
    const std::string campo(chave);
    if (chave == "destinos") {
      if (!valor.is_array()) return Fail(campo, "must be an array");
      temDestinos = true;
      for (std::size_t i = 0; i < valor.get_array().size(); ++i) {
        auto d = ParseDestino(fmt::format("destinos[{}]", i), valor.get_array()[i]);
        if (!d) return Failure(d.error());
        // Names must be unique because deliveries are claimed and recorded by name: two
        // destinations sharing one would draw on the same deliveries.
        for (const auto& outro : c.destinos) {
          if (outro.Nome() == d->Nome()) {
            return Fail(fmt::format("destinos[{}].nome", i), "repeats an earlier destination");
          }
        }
        c.destinos.push_back(std::move(*d));
      }
    } else if (chave == "espera_inicial_s") {
      auto t = Seconds(campo, valor, 3600);
      if (!t) return Failure(t.error());
      c.esperaInicial = *t;
    } else if (chave == "espera_maxima_s") {
      auto t = Seconds(campo, valor, 86400);
      if (!t) return Failure(t.error());
      c.esperaMaxima = *t;
    } else if (chave == "desistir_apos_s") {
      auto t = Seconds(campo, valor, 30 * 86400);
      if (!t) return Failure(t.error());
      // Rounds up to whole seconds, so 0.2 s becomes 1 s and never 0.
      c.desistirApos = std::chrono::ceil<std::chrono::seconds>(*t);
    } else {
      return Fail(campo, "unknown key");
    }
  }
  // Tells a missing key from an empty array: "destinos": [] is valid and gives a configuration
  // with no destinations.
  if (!temDestinos) return Fail("destinos", "is required");
  // Compared after the loop, so the defaults take part: a file that sets only "espera_maxima_s": 2
  // is refused, because the initial wait is still 5 s.
  if (c.esperaMaxima < c.esperaInicial) {
    return Fail("espera_maxima_s", "must not be less than espera_inicial_s");
  }
  return c;
}

std::string VisibleURL(std::string_view url) {
  Url u(curl_url());
  std::string s(url);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, s.c_str(), 0) != CURLUE_OK) return "(inválida)";
  // Built up from the wanted parts rather than cut down from the text, so a user name or password
  // is never copied.
  std::string out = Part(u.get(), CURLUPART_SCHEME).value_or("") + "://" +
                    Part(u.get(), CURLUPART_HOST).value_or("");
  // The port shows only when the URL spells one out; the scheme's default is not filled in.
  if (auto porta = Part(u.get(), CURLUPART_PORT)) out += ":" + *porta;
  auto caminho = Part(u.get(), CURLUPART_PATH).value_or("/");
  auto consulta = Part(u.get(), CURLUPART_QUERY);
  // The ellipsis tells the reader that something was left out: a path of "/a/b", or a query on the
  // root path, shows as "/…", and a bare root stays "/".
  out += (caminho == "/" && !consulta) ? "/" : "/…";
  return out;
}

}  // namespace uzonps
