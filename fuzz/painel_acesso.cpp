// The panel's readers of request headers: an Origin or Referer against the Host and
// X-Forwarded-Host the client sent, and a device cookie. Only a value the server issued may be
// recognised as a device, and only an origin of the connection's scheme whose host is the
// addressed one may pass as the panel's own.
//
// Input: an origin, a host and a forwarded host, then a device cookie value, separated by NUL.
#include <cstdint>
#include <string>

#include "fuzz/check.hpp"
#include "fuzz/split.hpp"
#include "internal/uzonps/painel/dispositivo_painel.hpp"
#include "internal/uzonps/painel/origem.hpp"

namespace {

std::string Minusculas(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in = fuzz::AsText(data, size);
  const std::string_view origem = fuzz::TakePart(in);
  const std::string_view host = fuzz::TakePart(in);
  const std::string_view encaminhado = fuzz::TakePart(in);
  const std::string_view dispositivo = fuzz::TakePart(in);

  for (bool referer : {false, true}) {
    for (bool https : {false, true}) {
      if (!uzonps::OrigemPropria(origem, referer, https, {host, encaminhado})) continue;
      const std::string o = Minusculas(origem);
      FUZZ_CHECK(o.starts_with(https ? "https://" : "http://"));
      const std::string autoridade = o.substr(0, o.find_first_of("/?#", o.find("://") + 3));
      FUZZ_CHECK(autoridade.find('@') == std::string::npos);
      FUZZ_CHECK(!host.empty() || !encaminhado.empty());
    }
  }

  static const uzonps::DispositivosPainel d(std::string(32, 'k'), "senha");
  const auto agora = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
  FUZZ_CHECK(!d.Reconhecer(dispositivo, agora).has_value());
  return 0;
}
