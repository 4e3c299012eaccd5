/*
 * Checks a colour given as text and returns it in lower case if white contrasts enough with it.
 */
#include "internal/uzonps/pesquisa/tema.hpp"

#include <cmath>

namespace uzonps {

namespace {

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One sRGB channel, 0 to 255, as linear light (WCAG 2 relative luminance).
double Linear(int canal) {
  const double c = canal / 255.0;
  // The two branches are the sRGB curve: channels up to 10 take the straight part, 11 and above
  // the power.
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

std::optional<std::string> CorDoTema(std::string_view cor) {
  if (cor.size() != 6) return std::nullopt;
  int canais[3];
  for (int i = 0; i < 3; ++i) {
    const int alto = Hex(cor[2 * i]);
    const int baixo = Hex(cor[2 * i + 1]);
    if (alto < 0 || baixo < 0) return std::nullopt;
    canais[i] = alto * 16 + baixo;
  }
  const double luminancia =
      0.2126 * Linear(canais[0]) + 0.7152 * Linear(canais[1]) + 0.0722 * Linear(canais[2]);
  // White has luminance 1.0, hence the numerator. Grey 767676 passes at about 4.54; 777777 fails
  // at about 4.48.
  if ((1.0 + 0.05) / (luminancia + 0.05) < 4.5) return std::nullopt;
  std::string out(cor);
  for (char& c : out) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace uzonps
