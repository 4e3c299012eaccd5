#pragma once
// Device cookies: a browser that has logged in to the panel before is told apart from the rest
// of the internet, so that failed logins from everywhere else cannot lock it out.
//
// A device value is "<id>.<issued>.<mac>": 32 random lowercase hexadecimal digits naming the
// browser, the issue time in Unix seconds in decimal, and the HMAC-SHA256 of
// "uzo_nps_dispositivo.<id>.<issued>" as 64 lowercase hexadecimal digits. The MAC key is derived
// from the panel key and password, as the session scope is (see SessoesPainel), so a new
// password or key disowns every device. Nothing is stored: any instance holding the key checks
// a value by itself. Immutable after construction and safe to share between threads.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace uzonps {

class DispositivosPainel {
 public:
  static constexpr std::chrono::days kValidade{90};

  DispositivosPainel(std::string_view chave, std::string_view senha);

  // A new device value issued at `agora`.
  std::string Emitir(std::chrono::system_clock::time_point agora) const;
  // The device id of a value whose MAC matches (compared in constant time) and that was issued
  // less than kValidade before `agora` (and not after it, beyond a minute of clock skew between
  // instances); nothing for any other value.
  std::optional<std::string> Reconhecer(std::string_view valor,
                                        std::chrono::system_clock::time_point agora) const;

 private:
  std::string Mac(std::string_view id, std::string_view emitido) const;
  std::string chave_;
};

}  // namespace uzonps
