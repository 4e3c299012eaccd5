#pragma once
// Panel sessions that every instance sharing one secret accepts (SEGREDO_PAINEL).
//
// A session value is "<expiry>.<mac>": the expiry in Unix seconds, in decimal, and the
// HMAC-SHA256 of "uzo_nps_painel." followed by that decimal text, keyed with the secret, as
// 64 lowercase hexadecimal digits. Any instance holding the secret can check a value without
// shared state; the value itself says when it stops being accepted. Immutable after
// construction and safe to share between threads. The secret is never written anywhere.
#include <chrono>
#include <string>
#include <string_view>

namespace uzonps {

class SessaoAssinada {
 public:
  static constexpr std::size_t kTamanhoMinimoSegredo = 32;
  static constexpr std::chrono::hours kValidade{12};

  // `segredo` must hold at least kTamanhoMinimoSegredo bytes; start-up checks it.
  explicit SessaoAssinada(std::string segredo) : segredo_(std::move(segredo)) {}

  // A value accepted until `agora` + kValidade.
  std::string Emitir(std::chrono::system_clock::time_point agora) const;
  // True only for a well-formed value whose MAC matches (compared in constant time) and whose
  // expiry lies after `agora`.
  bool Valida(std::string_view valor, std::chrono::system_clock::time_point agora) const;

 private:
  std::string mac(std::string_view expiraDecimal) const;
  std::string segredo_;
};

}  // namespace uzonps
