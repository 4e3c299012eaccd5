#pragma once
// A latency histogram that observing never locks: one relaxed atomic increment for the
// bucket, one for the sum. prometheus::Histogram takes a mutex on every Observe, which every
// request thread would then queue on.
#include <prometheus/client_metric.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace metrics {

class Histogram {
 public:
  // Upper bounds in seconds, ascending; a last bucket for +Inf is added.
  explicit Histogram(std::vector<double> bounds);

  void Observe(std::chrono::nanoseconds d);

  // A snapshot with cumulative bucket counts. Observations running at the same moment may
  // show in a bucket and not yet in the sum; the next scrape sees both.
  prometheus::ClientMetric::Histogram Collect() const;

 private:
  std::vector<double> bounds_;
  std::vector<std::int64_t> bounds_ns_;
  std::unique_ptr<std::atomic<std::uint64_t>[]> counts_;  // bounds_.size() + 1, not cumulative
  std::atomic<std::uint64_t> sum_ns_{0};
};

// Request latencies from half a millisecond to the 15-second request deadline.
std::vector<double> LatencyBounds();

}  // namespace metrics
