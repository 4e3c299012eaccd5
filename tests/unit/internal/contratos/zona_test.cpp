#include "internal/contratos/zona.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "internal/contratos/instante.hpp"

namespace {

using namespace std::chrono;

const system_clock::time_point kT = sys_days{2025y / March / 5} + 17h + 7min;

// ctest runs each test in a process of its own, so the first zone loaded here is loaded under
// this test's TZDIR; run in one process, the names a test must not find are still new to it.
TEST(Zona, DefaultStandsInWhenTheZoneDatabaseIsMissing) {
  setenv("TZDIR", "/nonexistent-zoneinfo", 1);
  EXPECT_FALSE(contratos::LoadZona("Europe/Lisbon"));
  EXPECT_FALSE(contratos::SetZona("Europe/Lisbon"));
  ASSERT_TRUE(contratos::SetZona(contratos::kZonaPadrao));
  EXPECT_EQ(contratos::InstanteRFC3339(kT), "2025-03-05T14:07:00-03:00");
  unsetenv("TZDIR");
}

TEST(Zona, SetOnceForEveryInstantWritten) {
  EXPECT_EQ(contratos::NomeZona(), contratos::kZonaPadrao);
  EXPECT_EQ(contratos::InstanteRFC3339(kT), "2025-03-05T14:07:00-03:00");

  ASSERT_TRUE(contratos::SetZona("Asia/Tokyo"));
  EXPECT_EQ(contratos::InstanteRFC3339(kT), "2025-03-06T02:07:00+09:00");
  EXPECT_FALSE(contratos::SetZona("Marte/Olympus"));
  EXPECT_EQ(contratos::NomeZona(), "Asia/Tokyo") << "a refused name changes nothing";

  ASSERT_TRUE(contratos::SetZona("UTC"));
  EXPECT_EQ(contratos::InstanteRFC3339(kT), "2025-03-05T17:07:00+00:00");
  ASSERT_TRUE(contratos::SetZona(contratos::kZonaPadrao));
}

}  // namespace
