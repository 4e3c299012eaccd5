/*
 * Computes a capped exponential wait with a random shortening, and draws the random share from a
 * generator kept per thread.
 */
#include "internal/uzonps/webhooks/retry_delay.hpp"

#include <algorithm>
#include <random>

namespace uzonps {

std::chrono::milliseconds RetryDelay(int falhas, std::chrono::milliseconds inicial,
                                     std::chrono::milliseconds maxima, double sorteio) {
  std::chrono::milliseconds base = inicial;
  // Doubling stops at the cap, so a large `falhas` cannot overflow. With 1 s, a 5 s cap and 4
  // failures: 2, 4, 8, then cut to 5.
  for (int i = 1; i < falhas && base < maxima; ++i) base *= 2;
  base = std::min(base, maxima);
  sorteio = std::clamp(sorteio, 0.0, 1.0);
  return base - std::chrono::milliseconds(
                    static_cast<std::int64_t>(static_cast<double>(base.count()) * 0.5 * sorteio));
}

double RandomDraw() {
  thread_local std::mt19937_64 gerador{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(gerador);
}

}  // namespace uzonps
