/*
 * Lends connections out as Lease objects and takes them back, with the idle list, the counters and
 * closed_ guarded by mu_. A call helper gets its connection from connForCall, which uses this
 * thread's Pin or falls back to Acquire. When the Lease ends, Pool::release parks the connection
 * in idle_ or drops it. total_ also counts leased connections and those still connecting, so a
 * path that drops one must lower it, or Acquire loses a slot and Close never returns.
 */
#include "lib/pg/pool.hpp"

#include "lib/pg/wait.hpp"

namespace pg {

namespace {

// Longest sleep in Acquire between two looks at the context, whose ending does not signal cv_.
constexpr auto kTick = std::chrono::milliseconds(50);

}  // namespace

thread_local Pin* Pin::innermost_ = nullptr;

// Pins form a per-thread stack linked through outer_, so they must end in the reverse order of
// their creation.
Pin::Pin(Pool& pool) : pool_(pool), outer_(innermost_) { innermost_ = this; }

Pin::~Pin() { innermost_ = outer_; }

Lease::Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Conn> conn)
    : pool_(std::move(pool)), conn_(std::move(conn)) {}

Lease& Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    // Hands back the connection held so far; overwriting conn_ directly would destroy it without
    // lowering total_.
    release();
    pool_ = std::move(other.pool_);
    conn_ = std::move(other.conn_);
  }
  return *this;
}

Lease::~Lease() { release(); }

void Lease::release() {
  // A moved-from Lease holds null pointers, so a connection is returned only once.
  if (pool_ && conn_) pool_->release(std::move(conn_));
  pool_.reset();
}

Pool::Pool(Key, Config cfg) : cfg_(std::move(cfg)) {}

std::expected<std::shared_ptr<Pool>, Error> Pool::Open(const ctx::Context& ctx, Config cfg) {
  if (cfg.max_conns < 1 || cfg.min_conns < 0 || cfg.min_conns > cfg.max_conns) {
    return std::unexpected(Error("pg: pool limits need 0 <= min_conns <= max_conns, max >= 1"));
  }
  auto pool = std::make_shared<Pool>(Key{}, std::move(cfg));
  // Holding the leases together forces each Acquire to make a new connection; released one by one,
  // the first would be reused. They all go idle when this vector is destroyed.
  std::vector<Lease> warm;
  for (int i = 0; i < pool->cfg_.min_conns; ++i) {
    auto lease = pool->Acquire(ctx);
    if (!lease) {
      // Must come before Close, which would otherwise wait forever for leases this very call
      // holds.
      warm.clear();
      pool->Close();
      return std::unexpected(lease.error());
    }
    warm.push_back(*std::move(lease));
  }
  return pool;
}

std::expected<std::shared_ptr<Pool>, Error> Pool::Open(const ctx::Context& ctx,
                                                       std::string_view conninfo) {
  auto cfg = ParseConfig(conninfo);
  if (!cfg) return std::unexpected(cfg.error());
  return Open(ctx, *std::move(cfg));
}

std::expected<Lease, Error> Pool::Acquire(const ctx::Context& ctx) {
  if (!ctx.MayBlock()) return std::unexpected(ErrMayNotBlock);
  std::vector<std::unique_ptr<Conn>> stale;  // closed after the lock is released
  std::unique_lock lock(mu_);
  bool waited = false;
  for (;;) {
    if (closed_) return std::unexpected(Error("pg: pool is closed"));
    const auto now = std::chrono::steady_clock::now();
    // Takes the most recently used connection first. Unfit ones met on the way give up their slot,
    // so the max_conns test below then has room.
    while (!idle_.empty()) {
      std::unique_ptr<Conn> c = std::move(idle_.back());
      idle_.pop_back();
      if (c->HealthyWhileIdle() && now - c->CreatedAt() < cfg_.max_lifetime &&
          now - c->LastUsed() < cfg_.max_idle) {
        lock.unlock();
        stale.clear();
        return Lease(shared_from_this(), std::move(c));
      }
      --total_;
      stale.push_back(std::move(c));
    }
    if (total_ < cfg_.max_conns) {
      // Reserves the slot before unlocking: with max_conns 10 and total_ 9, a second caller sees
      // 10 and waits while this one connects without holding mu_.
      ++total_;
      lock.unlock();
      stale.clear();
      auto c = Conn::Connect(ctx, cfg_);
      if (!c) {
        std::lock_guard relock(mu_);
        --total_;
        // The freed slot may serve a waiter in Acquire or complete the count Close waits for, and
        // both sleep on cv_.
        cv_.notify_all();
        return std::unexpected(c.error());
      }
      return Lease(shared_from_this(), *std::move(c));
    }
    if (auto ended = ContextEnded(ctx)) return std::unexpected(Error(*ended));
    auto wait = std::chrono::steady_clock::duration(kTick);
    // With 20 ms left the wait is 20 ms, not the full tick; a deadline already past gives a
    // negative wait, which returns at once.
    if (auto deadline = ctx.Deadline()) wait = std::min(wait, *deadline - ctx::Clock::now());
    // Counts the call once, however many ticks it sleeps through.
    if (!waited) ++waits_;
    waited = true;
    ++waiting_;
    cv_.wait_for(lock, wait);
    --waiting_;
    // A timeout also takes up a wake-up, since the loop looks at idle_ next either way; the test
    // keeps the count from going negative.
    if (woken_ > 0) --woken_;
  }
}

void Pool::release(std::unique_ptr<Conn> conn) {
  std::unique_lock lock(mu_);
  if (closed_ || !conn->Healthy() ||
      std::chrono::steady_clock::now() - conn->CreatedAt() >= cfg_.max_lifetime) {
    --total_;
    cv_.notify_all();
    lock.unlock();
    // Destroyed after unlocking, so closing the connection does not hold up other threads.
    conn.reset();
    return;
  }
  idle_.push_back(std::move(conn));
  // Each idle connection needs one waiter awake to claim it, no more: waking every waiter
  // would queue them all on mu_ for each returned connection, and under load that queue,
  // not the database, would set the pace. A caller often takes its connection straight back
  // for its next statement, so a waiter woken for an earlier return is still enough.
  const bool wake = waiting_ > woken_ && static_cast<int>(idle_.size()) > woken_;
  // With three waiters and one idle connection, the first return wakes one. If a second connection
  // arrives before that waiter runs, idle_ holds 2 against woken_ 1, so another is woken.
  if (wake) ++woken_;
  lock.unlock();
  if (wake) cv_.notify_one();
}

void Pool::Close() {
  std::vector<std::unique_ptr<Conn>> idle;
  std::unique_lock lock(mu_);
  closed_ = true;
  idle.swap(idle_);
  total_ -= static_cast<int>(idle.size());
  lock.unlock();
  idle.clear();
  lock.lock();
  // Leased connections are dropped by release once closed_ is set. A thread that still holds a
  // Lease of this pool must not call this, as it would wait for itself.
  cv_.wait(lock, [this] { return total_ == 0; });
}

Pool::Stats Pool::Stat() const {
  std::lock_guard lock(mu_);
  return {total_, static_cast<int>(idle_.size()), waiting_, waits_};
}

std::expected<Pool::CallConn, Error> Pool::connForCall(const ctx::Context& ctx) {
  if (!ctx.MayBlock()) return std::unexpected(ErrMayNotBlock);
  Pin* pin = Pin::innermost_;
  while (pin && &pin->pool_ != this) pin = pin->outer_;
  // Given back before Acquire runs: with max_conns 1, keeping the broken connection would make the
  // call wait for its own slot.
  if (pin && pin->lease_ && !(*pin->lease_)->HealthyWhileIdle()) pin->lease_.reset();
  if (pin && pin->lease_) return CallConn{&**pin->lease_, std::nullopt};
  auto lease = Acquire(ctx);
  if (!lease) return std::unexpected(lease.error());
  if (!pin) {
    // The Conn is owned through a pointer, so its address stays valid when the lease moves into
    // the result.
    Conn* conn = &**lease;
    return CallConn{conn, *std::move(lease)};
  }
  pin->lease_ = *std::move(lease);
  return CallConn{&**pin->lease_, std::nullopt};
}

std::expected<void, Error> Pool::Exec(const ctx::Context& ctx, std::string_view sql) {
  auto c = connForCall(ctx);
  if (!c) return std::unexpected(c.error());
  return c->conn->Exec(ctx, sql);
}

std::expected<void, Error> Pool::Exec(const ctx::Context& ctx, std::string_view sql,
                                      const std::vector<Param>& params) {
  auto c = connForCall(ctx);
  if (!c) return std::unexpected(c.error());
  return c->conn->Exec(ctx, sql, params);
}

Row Pool::QueryRow(const ctx::Context& ctx, std::string_view sql,
                   const std::vector<Param>& params) {
  auto c = connForCall(ctx);
  if (!c) return Row(c.error());
  return c->conn->QueryRow(ctx, sql, params);
}

std::expected<Rows, Error> Pool::Query(const ctx::Context& ctx, std::string_view sql,
                                       const std::vector<Param>& params) {
  auto c = connForCall(ctx);
  if (!c) return std::unexpected(c.error());
  return c->conn->Query(ctx, sql, params);
}

std::expected<void, Error> Pool::Ping(const ctx::Context& ctx) {
  auto c = connForCall(ctx);
  if (!c) return std::unexpected(c.error());
  return c->conn->Ping(ctx);
}

std::vector<Row> Pool::QueryRows(const ctx::Context& ctx, const std::vector<Statement>& stmts) {
  auto c = connForCall(ctx);
  if (c) return c->conn->QueryRows(ctx, stmts);
  std::vector<Row> rows;
  // One error per statement keeps the rows matched to stmts by index.
  for (std::size_t i = 0; i < stmts.size(); ++i) rows.emplace_back(c.error());
  return rows;
}

}  // namespace pg
