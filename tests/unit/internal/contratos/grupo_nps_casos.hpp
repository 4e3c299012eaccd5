#pragma once
// The scores and the group each is in, read by the C++ rule's test and by the database test of
// its SQL conditions, so both implementations answer to one list.
#include <cstdint>
#include <optional>

#include "internal/contratos/grupo_nps.hpp"

namespace testing_grupo_nps {

struct Caso {
  std::optional<std::int64_t> nota;
  std::optional<contratos::GrupoNPS> grupo;
};

using enum contratos::GrupoNPS;

inline constexpr Caso kCasos[] = {
    {0, kDetrator},  // the 0 of the 0-10 scale
    {1, kDetrator},
    {2, kDetrator},
    {3, kDetrator},
    {4, kDetrator},
    {5, kDetrator},
    {6, kDetrator},
    {7, kNeutro},
    {8, kNeutro},
    {9, kPromotor},
    {10, kPromotor},
    {std::nullopt, std::nullopt},  // finalised without a score: counts in the total only
    {-1, std::nullopt},            // below the scale, though "<= 6" would call it a detractor
    {-6, std::nullopt},
    {11, std::nullopt},  // above the scale, once a promoter by falling through "<= 8"
    {2147483647, std::nullopt},
};

}  // namespace testing_grupo_nps
