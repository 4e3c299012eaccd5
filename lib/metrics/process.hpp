#pragma once
// The standard process metrics of Prometheus' clients (process_cpu_seconds_total,
// process_resident_memory_bytes, process_virtual_memory_bytes, process_open_fds,
// process_max_fds, process_start_time_seconds), read from /proc at every scrape; Linux only.
// prometheus-cpp has no collector for them.
#include <prometheus/collectable.h>

#include <expected>
#include <memory>

#include "lib/errors/error.hpp"

namespace metrics {

struct ProcessStats {
  double cpuSeconds = 0;  // user and system time, to the kernel's clock tick
  double residentBytes = 0;
  double virtualBytes = 0;
  double openFds = 0;
  double maxFds = 0;            // the soft limit, RLIMIT_NOFILE
  double startTimeSeconds = 0;  // Unix time, to the kernel's clock tick
};

// This process's figures from /proc/self/stat, /proc/self/fd and /proc/stat's boot time.
std::expected<ProcessStats, errors::Error> ReadProcessStats();

// Collects ReadProcessStats() as the six families; a scrape where /proc cannot be read shows
// none of them.
std::shared_ptr<const prometheus::Collectable> NewProcessCollector();

}  // namespace metrics
