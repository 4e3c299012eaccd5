#pragma once
// The refusals this instance has already received from the database, kept until the instant
// each one ends, so that the survey request a widget repeats on every page view is answered
// without a round trip.
//
// Exact by construction, given that the database tells every instance of each change that can
// end a refusal early (recusas_gatilhos.hpp) and that the memory is on only while this
// instance hears those notices:
//   - A key is the keyed SHA-256 (HMAC, with a random key made at construction) of the product
//     table, tenant code and user code, cut to 128 bits: fixed-size entries, and codes chosen
//     by a client cannot be made to collide with another user's.
//   - A refusal read from the database is stored only with the Ticket taken before the query
//     was sent, and only when no invalidation reached that key's shard since: a refusal read
//     before a change is never stored after the change was heard (Forget, ForgetAll,
//     Disable and Enable all move every affected shard's generation on).
//   - While disabled (no listening connection) nothing is found and nothing is stored.
// It also knows, the same way, which products have a row of settings (config_produto.hpp), so
// that a decision for a product without one sends the plain batch with the default windows:
// the set is loaded by the first decision after Enable (in its own batch, LoadTicket), and a
// settings notice adds its product (MarkConfigurado); it only grows until the next Enable, so a
// product whose row was deleted keeps the batch that reads the settings, which is still exact.
// Bounded: at most `maxEntradas` entries, spread over shards (no more shards than entries),
// the least recently used of a full shard evicted first. Thread-safe: each shard has its own mutex,
// held for a map lookup.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace db {

enum class MotivoRecusa : std::uint8_t { RespostaRecente, PedidoEmAberto, Pausado, Amostra };

class MemoriaRecusas {
 public:
  using Clock = std::chrono::steady_clock;

  // A default sized for a million users per instance (about 150 MB at most, see BytesUsed).
  static constexpr std::size_t kMaxEntradasPadrao = 1'000'000;

  // Starts disabled. `maxEntradas` 0 keeps nothing.
  explicit MemoriaRecusas(std::size_t maxEntradas = kMaxEntradasPadrao, std::size_t shards = 64);

  struct Chave {
    std::array<std::uint64_t, 2> h{};
    bool operator==(const Chave&) const = default;
  };
  Chave ChaveDe(std::string_view tabela, std::string_view inquilino,
                std::string_view usuario) const;

  // The refusal stored for `k` that has not ended at `agora`; an ended one is dropped.
  std::optional<MotivoRecusa> Find(const Chave& k, Clock::time_point agora);

  // Taken before the database is asked; what Store needs to know nothing changed meanwhile.
  struct Ticket {
    std::uint64_t geracao = 0;
    bool valido = false;
  };
  Ticket Take(const Chave& k) const;
  // Keeps the refusal until `fim` when `t` is still current; false when it was not stored.
  bool Store(const Chave& k, Ticket t, MotivoRecusa m, Clock::time_point fim,
             Clock::time_point agora);

  // A change to a row of this key was heard (or made by this instance).
  void Forget(const Chave& k);
  // A change that may touch any key (a table emptied or dropped, a notice too long to list).
  void ForgetAll();
  // The listening connection is up (Enable) or lost (Disable): both forget everything.
  void Enable();
  void Disable();
  bool Enabled() const { return enabled_.load(std::memory_order_acquire); }

  // Whether the product has settings: unknown while disabled or before the set is loaded.
  enum class Configuracao { Desconhecida, Padrao, Propria };
  Configuracao ConfiguracaoDe(std::string_view produto) const;
  // Taken before the settings' products are read; StoreConfigurados keeps what was read only
  // when no Enable or Disable came meanwhile (notices meanwhile have added to the set).
  struct LoadTicket {
    std::uint64_t epoca = 0;
    bool valido = false;  // enabled and not yet loaded
  };
  LoadTicket TakeLoad() const;
  void StoreConfigurados(LoadTicket t, const std::vector<std::string>& produtos);
  // A notice about the product's settings.
  void MarkConfigurado(std::string_view produto);

  struct Numeros {
    std::uint64_t acertos, faltas, invalidacoes;
    std::size_t entradas, bytes;
  };
  Numeros Contagem() const;
  // Bytes the entries' containers hold (allocations as requested, without the allocator's own
  // overhead), for the metrics and the size measurement.
  std::size_t BytesUsed() const;

 private:
  struct HashChave {
    std::size_t operator()(const Chave& k) const { return static_cast<std::size_t>(k.h[0]); }
  };
  // Counts the bytes a shard's containers allocate.
  template <typename T>
  struct Contador {
    using value_type = T;
    std::atomic<std::size_t>* bytes;
    explicit Contador(std::atomic<std::size_t>* b) : bytes(b) {}
    template <typename U>
    Contador(const Contador<U>& o) : bytes(o.bytes) {}
    T* allocate(std::size_t n) {
      bytes->fetch_add(n * sizeof(T), std::memory_order_relaxed);
      return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) {
      bytes->fetch_sub(n * sizeof(T), std::memory_order_relaxed);
      std::allocator<T>().deallocate(p, n);
    }
    template <typename U>
    bool operator==(const Contador<U>& o) const {
      return bytes == o.bytes;
    }
  };
  struct Entrada {
    Chave k;
    Clock::time_point fim;
    MotivoRecusa motivo;
  };
  using Lista = std::list<Entrada, Contador<Entrada>>;
  struct Shard {
    explicit Shard();
    mutable std::mutex mu;
    std::uint64_t geracao = 0;
    std::atomic<std::size_t> bytes{0};
    Lista lru;  // most recently used first
    std::unordered_map<Chave, Lista::iterator, HashChave, std::equal_to<Chave>,
                       Contador<std::pair<const Chave, Lista::iterator>>>
        indice;
  };
  Shard& ShardDe(const Chave& k) const { return *shards_[k.h[1] % shards_.size()]; }
  void Clear();

  std::array<unsigned char, 32> segredo_{};
  std::size_t maxPorShard_;
  std::vector<std::unique_ptr<Shard>> shards_;
  std::atomic<bool> enabled_{false};
  mutable std::mutex cfgMu_;
  std::uint64_t epoca_ = 0;
  bool carregados_ = false;
  std::unordered_set<std::string> configurados_;
  void ResetConfigurados();
  std::atomic<std::uint64_t> acertos_{0}, faltas_{0}, invalidacoes_{0};
};

}  // namespace db
