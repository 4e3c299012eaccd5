/*
 * Keeps refusals in shards, where a list holds the entries in order of use and a hash index points
 * into it; both change together under the shard's mutex. A caller tries Find, and on a miss calls
 * Take, asks the database, then calls Store with that ticket. Invalidations raise the shard's
 * generation, which makes earlier tickets useless. The set of products with settings follows the
 * same scheme under cfgMu_, with epoca_ in the generation's role.
 */
#include "internal/db/recusas_memoria.hpp"

#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

namespace db {

namespace {

// The length in front keeps the fields apart: without it "ab","c" and "a","bc" would give the same
// text and so the same key.
void Prefixado(std::string& out, std::string_view s) {
  const auto n = static_cast<std::uint32_t>(s.size());
  out.append(reinterpret_cast<const char*>(&n), sizeof n);
  out.append(s);
}

}  // namespace

// The counter is declared before both containers, so it exists before they allocate and outlives
// their last deallocation.
MemoriaRecusas::Shard::Shard()
    : lru(Contador<Entrada>(&bytes)),
      indice(0, HashChave{}, std::equal_to<Chave>{},
             Contador<std::pair<const Chave, Lista::iterator>>(&bytes)) {}

MemoriaRecusas::MemoriaRecusas(std::size_t maxEntradas, std::size_t shards) {
  // Never more shards than entries, and never more entries than asked for.
  shards = std::max<std::size_t>(1, std::min(shards, maxEntradas));
  if (RAND_bytes(segredo_.data(), static_cast<int>(segredo_.size())) != 1) {
    std::random_device rd;  // never weaker than the kernel's pool
    for (auto& b : segredo_) b = static_cast<unsigned char>(rd());
  }
  // Rounds down: 100 entries over 64 shards gives 1 each, 64 in total. With maxEntradas 0 there is
  // one shard of capacity 0, and Store refuses everything.
  maxPorShard_ = maxEntradas / shards;
  shards_.reserve(shards);
  for (std::size_t i = 0; i < shards; ++i) shards_.push_back(std::make_unique<Shard>());
}

MemoriaRecusas::Chave MemoriaRecusas::ChaveDe(std::string_view tabela, std::string_view inquilino,
                                              std::string_view usuario) const {
  std::string texto;
  // 12 is the three 4-byte length prefixes.
  texto.reserve(12 + tabela.size() + inquilino.size() + usuario.size());
  Prefixado(texto, tabela);
  Prefixado(texto, inquilino);
  Prefixado(texto, usuario);
  unsigned char mac[32];
  unsigned int n = sizeof mac;
  HMAC(EVP_sha256(), segredo_.data(), static_cast<int>(segredo_.size()),
       reinterpret_cast<const unsigned char*>(texto.data()), texto.size(), mac, &n);
  Chave k;
  // Takes the first 16 of the 32 bytes; h[0] then feeds the index's hash and h[1] picks the shard.
  std::memcpy(k.h.data(), mac, sizeof k.h);
  return k;
}

std::optional<MotivoRecusa> MemoriaRecusas::Find(const Chave& k, Clock::time_point agora) {
  // A lookup while disabled is not counted as a miss.
  if (!Enabled()) return std::nullopt;
  Shard& s = ShardDe(k);
  std::lock_guard lock(s.mu);
  auto it = s.indice.find(k);
  if (it == s.indice.end()) {
    faltas_.fetch_add(1, std::memory_order_relaxed);
    return std::nullopt;
  }
  if (it->second->fim <= agora) {
    // The list node goes first, because erasing from the index would invalidate `it`, which leads
    // to the node.
    s.lru.erase(it->second);
    s.indice.erase(it);
    faltas_.fetch_add(1, std::memory_order_relaxed);
    return std::nullopt;
  }
  // Splicing relinks the node without copying it, so the iterator kept in the index stays valid.
  s.lru.splice(s.lru.begin(), s.lru, it->second);
  acertos_.fetch_add(1, std::memory_order_relaxed);
  return it->second->motivo;
}

MemoriaRecusas::Ticket MemoriaRecusas::Take(const Chave& k) const {
  Shard& s = ShardDe(k);
  std::lock_guard lock(s.mu);
  // Read under the shard's lock, after the generation: Enable moves every generation on
  // before it sets the flag, so a ticket taken while disabled is stale once enabled.
  return {s.geracao, Enabled()};
}

bool MemoriaRecusas::Store(const Chave& k, Ticket t, MotivoRecusa m, Clock::time_point fim,
                           Clock::time_point agora) {
  if (!t.valido || fim <= agora || maxPorShard_ == 0) return false;
  Shard& s = ShardDe(k);
  std::lock_guard lock(s.mu);
  // Checked under the same lock that Forget and Clear take, so no invalidation can slip in between
  // this test and the insertion.
  if (s.geracao != t.geracao || !Enabled()) return false;
  if (auto it = s.indice.find(k); it != s.indice.end()) {
    it->second->fim = fim;
    it->second->motivo = m;
    s.lru.splice(s.lru.begin(), s.lru, it->second);
    return true;
  }
  if (s.indice.size() >= maxPorShard_) {
    // The index goes first, as the key is read from the list node about to be removed. Capacity 0
    // was refused above, so a full shard has a last entry.
    s.indice.erase(s.lru.back().k);
    s.lru.pop_back();
  }
  s.lru.push_front(Entrada{k, fim, m});
  s.indice.emplace(k, s.lru.begin());
  return true;
}

void MemoriaRecusas::Forget(const Chave& k) {
  Shard& s = ShardDe(k);
  std::lock_guard lock(s.mu);
  // Raised even when the key is absent, since a query sent before the change may still be on its
  // way to Store. Pending stores for other keys of the shard are refused too, which costs them
  // only another query.
  ++s.geracao;
  invalidacoes_.fetch_add(1, std::memory_order_relaxed);
  auto it = s.indice.find(k);
  if (it == s.indice.end()) return;
  s.lru.erase(it->second);
  s.indice.erase(it);
}

void MemoriaRecusas::Clear() {
  for (auto& s : shards_) {
    std::lock_guard lock(s->mu);
    ++s->geracao;
    s->indice.clear();
    s->lru.clear();
  }
}

void MemoriaRecusas::ForgetAll() {
  invalidacoes_.fetch_add(1, std::memory_order_relaxed);
  Clear();
}

void MemoriaRecusas::ResetConfigurados() {
  std::lock_guard lock(cfgMu_);
  ++epoca_;
  carregados_ = false;
  configurados_.clear();
}

void MemoriaRecusas::Enable() {
  Clear();
  ResetConfigurados();
  enabled_.store(true, std::memory_order_release);
}

void MemoriaRecusas::Disable() {
  // The flag drops before the clearing: a Store that still saw it on holds the shard's lock, so
  // Clear comes after it and removes its entry.
  enabled_.store(false, std::memory_order_release);
  Clear();
  ResetConfigurados();
}

MemoriaRecusas::Configuracao MemoriaRecusas::ConfiguracaoDe(std::string_view produto) const {
  if (!Enabled()) return Configuracao::Desconhecida;
  std::lock_guard lock(cfgMu_);
  if (!carregados_) return Configuracao::Desconhecida;
  return configurados_.contains(std::string(produto)) ? Configuracao::Propria
                                                      : Configuracao::Padrao;
}

MemoriaRecusas::LoadTicket MemoriaRecusas::TakeLoad() const {
  std::lock_guard lock(cfgMu_);
  // Read under the lock: Enable resets the set before it sets the flag, so a ticket taken
  // while disabled is never valid.
  return {epoca_, Enabled() && !carregados_};
}

void MemoriaRecusas::StoreConfigurados(LoadTicket t, const std::vector<std::string>& produtos) {
  if (!t.valido) return;
  std::lock_guard lock(cfgMu_);
  if (t.epoca != epoca_ || !Enabled()) return;
  // Merged, not replaced, so products marked by notices during the load are kept.
  configurados_.insert(produtos.begin(), produtos.end());
  carregados_ = true;
}

void MemoriaRecusas::MarkConfigurado(std::string_view produto) {
  std::lock_guard lock(cfgMu_);
  // Does not set carregados_, so before the load the product still reads as Desconhecida.
  configurados_.emplace(produto);
}

MemoriaRecusas::Numeros MemoriaRecusas::Contagem() const {
  std::size_t entradas = 0;
  // Shards are locked one at a time, so under load the total is not a snapshot of a single
  // instant.
  for (const auto& s : shards_) {
    std::lock_guard lock(s->mu);
    entradas += s->indice.size();
  }
  return {acertos_.load(std::memory_order_relaxed), faltas_.load(std::memory_order_relaxed),
          invalidacoes_.load(std::memory_order_relaxed), entradas, BytesUsed()};
}

std::size_t MemoriaRecusas::BytesUsed() const {
  std::size_t total = 0;
  for (const auto& s : shards_) total += s->bytes.load(std::memory_order_relaxed);
  return total;
}

}  // namespace db
