#pragma once
// An elastic set of threads that run submitted tasks: it starts a thread whenever no idle
// one can take a new task (up to a cap; beyond it tasks wait in order), and a thread that
// stays idle for `idle_retire` ends.
//
// Thread-safe. The destructor runs the tasks still queued, then waits for every thread.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace http::detail {

class WorkerPool {
 public:
  WorkerPool(std::size_t max_threads, std::chrono::milliseconds idle_retire);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Submit(std::move_only_function<void()> task);
  // True while tasks wait in the queue (a hint: it may change at once).
  bool Wanted() const;

 private:
  struct State;
  static void Work(std::shared_ptr<State> s);
  std::shared_ptr<State> state_;
};

}  // namespace http::detail
