#include "lib/http/detail/worker_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace http::detail {

struct WorkerPool::State {
  std::size_t max_threads;
  std::chrono::milliseconds idle_retire;
  std::mutex mu;
  std::condition_variable work;     // a task was queued, or the pool is stopping
  std::condition_variable stopped;  // a thread ended
  std::deque<std::move_only_function<void()>> queue;
  std::atomic<std::size_t> queued{0};  // queue.size(), for Wanted
  std::size_t threads = 0;
  std::size_t idle = 0;
  bool stopping = false;
};

WorkerPool::WorkerPool(std::size_t max_threads, std::chrono::milliseconds idle_retire)
    : state_(std::make_shared<State>()) {
  state_->max_threads = max_threads;
  state_->idle_retire = idle_retire;
}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(state_->mu);
  state_->stopping = true;
  state_->work.notify_all();
  state_->stopped.wait(lock, [&] { return state_->threads == 0; });
}

void WorkerPool::Submit(std::move_only_function<void()> task) {
  std::lock_guard lock(state_->mu);
  state_->queue.push_back(std::move(task));
  state_->queued.store(state_->queue.size(), std::memory_order_relaxed);
  // Every queued task needs an idle thread of its own: a task may hold its thread long.
  if (state_->queue.size() <= state_->idle) {
    state_->work.notify_one();
    return;
  }
  if (state_->threads >= state_->max_threads) return;
  try {
    std::thread(Work, state_).detach();
    ++state_->threads;
  } catch (const std::system_error&) {
    // No thread to spare now: the task waits for a running thread to come free.
  }
}

bool WorkerPool::Wanted() const { return state_->queued.load(std::memory_order_relaxed) > 0; }

void WorkerPool::Work(std::shared_ptr<State> s) {
  std::unique_lock lock(s->mu);
  for (;;) {
    if (s->queue.empty()) {
      if (s->stopping) break;
      ++s->idle;
      bool woke =
          s->work.wait_for(lock, s->idle_retire, [&] { return !s->queue.empty() || s->stopping; });
      --s->idle;
      if (!woke) break;
      continue;
    }
    auto task = std::move(s->queue.front());
    s->queue.pop_front();
    s->queued.store(s->queue.size(), std::memory_order_relaxed);
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
  --s->threads;
  s->stopped.notify_all();
}

}  // namespace http::detail
