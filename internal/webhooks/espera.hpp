#pragma once
// The wait before the next attempt of a delivery.
#include <chrono>

namespace webhooks {

// After the `falhas`-th failed attempt (from 1): min(inicial * 2^(falhas-1), maxima), less
// the share `sorteio` (from 0 up to 1, drawn at random by the caller) of half of it. The
// random part keeps the deliveries that failed together, when a receiver went down, from
// coming back all at once.
std::chrono::milliseconds Espera(int falhas, std::chrono::milliseconds inicial,
                                 std::chrono::milliseconds maxima, double sorteio);

// A draw for Espera from this thread's generator.
double Sorteio();

}  // namespace webhooks
