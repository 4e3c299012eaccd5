#include "internal/db/recusas_memoria.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "internal/db/recusas_escuta.hpp"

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

  // The bound holds whatever the shards: 5 entries over 64 shards are 5 at most.
  Ligada pequena(5, 64);
  for (int i = 0; i < 100; ++i) {
    const auto ki = pequena.ChaveDe("nps_a", "inq", std::to_string(i));
    (void)pequena.Store(ki, pequena.Take(ki), MotivoRecusa::RespostaRecente, t0 + 1h, t0);
  }
  EXPECT_LE(pequena.Contagem().entradas, 5u);
  EXPECT_GT(pequena.Contagem().entradas, 0u);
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

// A notice forgets the users it lists; one that lists nobody, or that cannot be read (anyone
// with access to the database may NOTIFY the channel), forgets everything.
TEST(AplicarAvisoRecusas, ForgetsWhatTheNoticeNamesAndEverythingWhenInDoubt) {
  struct Case {
    std::string_view aviso;
    bool u1, u2;  // still remembered afterwards
  };
  for (const Case& c : {
           Case{R"({"t" : "nps_a", "k" : [["T", "u1"]]})", false, true},
           Case{R"({"t":"nps_a","k":[["T","u1"],["T","u2"]]})", false, false},
           Case{R"({"t":"nps_b","k":[["T","u1"]]})", true, true},  // another table
           Case{R"({"t":"nps_a","k":[]})", true, true},
           Case{R"({"t":"nps_a"})", false, false},  // the whole table
           Case{R"({"t":"nps_a","k":[["T"]]})", false, false},
           Case{R"({"t":"nps_a","k":[["T",7]]})", false, false},
           Case{R"({"c":"b"})", false, false},  // a product's settings changed
           Case{"marca1", false, false},
           Case{"", false, false},
       }) {
    Ligada m;
    const auto k1 = m.ChaveDe("nps_a", "T", "u1");
    const auto k2 = m.ChaveDe("nps_a", "T", "u2");
    ASSERT_TRUE(m.Store(k1, m.Take(k1), MotivoRecusa::RespostaRecente, t0 + 1h, t0));
    ASSERT_TRUE(m.Store(k2, m.Take(k2), MotivoRecusa::RespostaRecente, t0 + 1h, t0));
    db::AplicarAvisoRecusas(m, c.aviso);
    EXPECT_EQ(m.Find(k1, t0).has_value(), c.u1) << c.aviso;
    EXPECT_EQ(m.Find(k2, t0).has_value(), c.u2) << c.aviso;
  }
}

// Which products have settings: unknown until the first load after Enable; a settings notice
// counts its product, also during a load; a load read before the listener went off and on is
// not kept, since the notices of that gap are lost.
TEST(MemoriaRecusas, ProductsWithSettingsAreKnownOnlyWhileListening) {
  using C = MemoriaRecusas::Configuracao;
  MemoriaRecusas m;
  EXPECT_EQ(m.ConfiguracaoDe("a"), C::Desconhecida);
  EXPECT_FALSE(m.TakeLoad().valido);
  m.StoreConfigurados(m.TakeLoad(), {"a"});
  m.Enable();
  EXPECT_EQ(m.ConfiguracaoDe("a"), C::Desconhecida);

  auto t = m.TakeLoad();
  ASSERT_TRUE(t.valido);
  db::AplicarAvisoRecusas(m, R"({"c":"b"})");  // heard while the load was in flight
  m.StoreConfigurados(t, {"a"});
  EXPECT_EQ(m.ConfiguracaoDe("a"), C::Propria);
  EXPECT_EQ(m.ConfiguracaoDe("b"), C::Propria);
  EXPECT_EQ(m.ConfiguracaoDe("c"), C::Padrao);
  EXPECT_FALSE(m.TakeLoad().valido);  // loaded: no decision carries the load again
  db::AplicarAvisoRecusas(m, R"({"c":"c"})");
  EXPECT_EQ(m.ConfiguracaoDe("c"), C::Propria);

  auto antiga = m.TakeLoad();
  m.Disable();
  EXPECT_EQ(m.ConfiguracaoDe("a"), C::Desconhecida);
  m.Enable();
  auto velha = m.TakeLoad();
  m.Disable();
  m.Enable();
  m.StoreConfigurados(velha, {"a"});
  m.StoreConfigurados(antiga, {"a"});
  EXPECT_EQ(m.ConfiguracaoDe("a"), C::Desconhecida);
  m.StoreConfigurados(m.TakeLoad(), {});
  EXPECT_EQ(m.ConfiguracaoDe("a"), C::Padrao);
}

// Readers, writers, invalidations and the listener going off and on, all at once: for the
// sanitizers (nothing races, nothing leaks), and the bound holds.
TEST(MemoriaRecusas, ConcurrentUse) {
  Ligada m(64, 4);
  std::atomic<bool> parar{false};
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t) {
    ts.emplace_back([&, t] {
      for (int i = 0; !parar; ++i) {
        const auto k = m.ChaveDe("nps_a", "T", std::to_string((i * 7 + t) % 100));
        if (!m.Find(k, t0)) {
          const auto ticket = m.Take(k);
          (void)m.Store(k, ticket, MotivoRecusa::PedidoEmAberto, t0 + 1h, t0);
        }
      }
    });
  }
  ts.emplace_back([&] {
    for (int i = 0; !parar; ++i) {
      m.Forget(m.ChaveDe("nps_a", "T", std::to_string(i % 100)));
      if (i % 1000 == 0) {
        m.Disable();
        m.Enable();
      }
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  parar = true;
  for (auto& t : ts) t.join();
  EXPECT_LE(m.Contagem().entradas, 64u);
}
