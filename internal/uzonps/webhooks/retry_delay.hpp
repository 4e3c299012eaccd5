#pragma once
// The wait before the next attempt of a delivery.
#include <chrono>

namespace uzonps {

// After the `falhas`-th failed attempt (from 1): min(inicial * 2^(falhas-1), maxima), less
// the share `sorteio` (from 0 up to 1, drawn at random by the caller) of half of it. The
// random part keeps the deliveries that failed together, when a receiver went down, from
// coming back all at once.
std::chrono::milliseconds RetryDelay(int falhas, std::chrono::milliseconds inicial,
                                     std::chrono::milliseconds maxima, double sorteio);

// A draw for RetryDelay from this thread's generator.
double RandomDraw();

}  // namespace uzonps
