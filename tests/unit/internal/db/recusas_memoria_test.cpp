#include "internal/db/recusas_memoria.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using db::MemoriaRecusas;
using db::MotivoRecusa;
using namespace std::chrono_literals;

namespace {

const MemoriaRecusas::Clock::time_point t0{std::chrono::hours(1000)};

struct Ligada : MemoriaRecusas {
  explicit Ligada(std::size_t max = 1000, std::size_t shards = 4) : MemoriaRecusas(max, shards) {
    Enable();
  }
};

}  // namespace

TEST(MemoriaRecusas, AnswersUntilTheRefusalEnds) {
  Ligada m;
  const auto k = m.ChaveDe("nps_a", "inq", "u1");
  EXPECT_FALSE(m.Find(k, t0));
  ASSERT_TRUE(m.Store(k, m.Take(k), MotivoRecusa::PedidoEmAberto, t0 + 10s, t0));
  EXPECT_EQ(m.Find(k, t0 + 9s), MotivoRecusa::PedidoEmAberto);
  EXPECT_FALSE(m.Find(k, t0 + 10s));  // the instant it ends, the database decides
  EXPECT_EQ(m.Contagem().entradas, 0u);
  // A refusal that has already ended is not kept.
  EXPECT_FALSE(m.Store(k, m.Take(k), MotivoRecusa::RespostaRecente, t0, t0));
}

TEST(MemoriaRecusas, KeysTellEveryPartApart) {
  Ligada m;
  const auto k = m.ChaveDe("nps_a", "ab", "c");
  EXPECT_NE(k, m.ChaveDe("nps_a", "a", "bc"));  // lengths are part of the key
  EXPECT_NE(k, m.ChaveDe("nps_b", "ab", "c"));
  EXPECT_NE(k, m.ChaveDe("nps_a", "AB", "c"));  // codes compare exactly, as the checks do
  EXPECT_EQ(k, m.ChaveDe("nps_a", "ab", "c"));
  // Another instance (another secret) makes other keys: nobody can choose codes that collide.
  EXPECT_NE(k, MemoriaRecusas(10).ChaveDe("nps_a", "ab", "c"));
}

// The rule that keeps the memory exact: a refusal read before an invalidation is never
// stored after it, whatever the invalidation was.
TEST(MemoriaRecusas, AnInvalidationDuringTheReadLeavesNothingStored) {
  struct Case {
    const char* nome;
    void (*invalidar)(MemoriaRecusas&, const MemoriaRecusas::Chave&);
  };
  for (const Case& c : {
           Case{"the key", [](MemoriaRecusas&m, const auto&k) { m.Forget(k); }},
           Case{"another key of the shard (one shard)",
                [](MemoriaRecusas&m, const auto&) { m.Forget(m.ChaveDe("nps_a", "x", "y")); }},
           Case{"everything", [](MemoriaRecusas&m, const auto&) { m.ForgetAll(); }},
           Case{"the listener lost and back",
                [](MemoriaRecusas&m, const auto&) {
                  m.Disable();
                  m.Enable();
                }},
       }) {
    Ligada m(100, 1);
    const auto k = m.ChaveDe("nps_a", "inq", "u1");
    const auto ticket = m.Take(k);  // before the query is sent
    c.invalidar(m, k);              // a notice arrives while the database answers
    EXPECT_FALSE(m.Store(k, ticket, MotivoRecusa::RespostaRecente, t0 + 1h, t0)) << c.nome;
    EXPECT_FALSE(m.Find(k, t0)) << c.nome;
    // The next read, with a ticket taken after the notice, is stored.
    EXPECT_TRUE(m.Store(k, m.Take(k), MotivoRecusa::RespostaRecente, t0 + 1h, t0)) << c.nome;
  }
}

TEST(MemoriaRecusas, OffWithoutAListeningConnection) {
  MemoriaRecusas m(100);
  const auto k = m.ChaveDe("nps_a", "inq", "u1");
  EXPECT_FALSE(m.Store(k, m.Take(k), MotivoRecusa::RespostaRecente, t0 + 1h, t0));
  // A ticket taken while off stays useless once on: a notice may have been missed meanwhile.
  const auto antes = m.Take(k);
  m.Enable();
  EXPECT_FALSE(m.Store(k, antes, MotivoRecusa::RespostaRecente, t0 + 1h, t0));
  ASSERT_TRUE(m.Store(k, m.Take(k), MotivoRecusa::RespostaRecente, t0 + 1h, t0));
  m.Disable();
  EXPECT_FALSE(m.Find(k, t0));
  m.Enable();
  EXPECT_FALSE(m.Find(k, t0));  // forgotten, not just hidden
}

TEST(MemoriaRecusas, EvictsTheLeastRecentlyUsed) {
  Ligada m(3, 1);
  auto k = [&](int i) { return m.ChaveDe("nps_a", "inq", std::to_string(i)); };
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(m.Store(k(i), m.Take(k(i)), MotivoRecusa::RespostaRecente, t0 + 1h, t0));
  }
  ASSERT_TRUE(m.Find(k(1), t0));  // 2 is now the least recently used
  ASSERT_TRUE(m.Store(k(4), m.Take(k(4)), MotivoRecusa::RespostaRecente, t0 + 1h, t0));
  EXPECT_TRUE(m.Find(k(1), t0));
  EXPECT_FALSE(m.Find(k(2), t0));
  EXPECT_TRUE(m.Find(k(3), t0));
  EXPECT_TRUE(m.Find(k(4), t0));
  EXPECT_EQ(m.Contagem().entradas, 3u);
  // Storing a key again replaces its entry rather than adding one.
  ASSERT_TRUE(m.Store(k(3), m.Take(k(3)), MotivoRecusa::PedidoEmAberto, t0 + 2h, t0));
  EXPECT_EQ(m.Find(k(3), t0 + 90min), MotivoRecusa::PedidoEmAberto);
  EXPECT_EQ(m.Contagem().entradas, 3u);
}

// The size goal (at most 200 bytes an entry): the containers' own allocations, plus 16 bytes
// of allocator overhead for each of the two nodes an entry has.
TEST(MemoriaRecusas, BytesPerEntry) {
  constexpr std::size_t n = 100'000;
  Ligada m(n, 64);
  const std::size_t vazio = m.BytesUsed();
  for (std::size_t i = 0; i < n; ++i) {
    const auto k = m.ChaveDe("nps_produto", "inquilino-1", std::to_string(i));
    ASSERT_TRUE(m.Store(k, m.Take(k), MotivoRecusa::RespostaRecente, t0 + 1h, t0));
  }
  const double porEntrada = double(m.BytesUsed() - vazio) / n + 2 * 16;
  std::printf("bytes per entry: %.1f\n", porEntrada);
  EXPECT_LE(porEntrada, 200.0);
  m.ForgetAll();
  EXPECT_EQ(m.Contagem().entradas, 0u);
}
