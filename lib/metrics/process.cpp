/*
 * Measures the running process from /proc, getrlimit and the system clocks, and gives the figures
 * to Prometheus as six metric families. A scrape calls Collect, which takes one ReadProcessStats
 * snapshot and wraps each figure in a family through One. ReadProcessStats splits /proc/self/stat
 * with StatFields, parses five of its fields with Number, and turns ticks and pages into seconds
 * and bytes. The boot time is the one value kept between calls. A reading that gives an error
 * gives up the whole snapshot, so a scrape has all six families or none.
 */
#include "lib/metrics/process.hpp"

#include <prometheus/metric_family.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/files/read_file.hpp"

namespace metrics {

namespace {

// The whole text must be one unsigned decimal: "12" gives 12.0, while "", "-1", "12x" and a value
// too large for v are errors. The message names the source, not the text.
std::expected<double, errors::Error> Number(std::string_view text, std::string_view what) {
  unsigned long long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return std::unexpected(errors::Error("not a number in " + std::string(what)));
  }
  return static_cast<double>(v);
}

// The fields of /proc/self/stat after the command, which is in parentheses and may hold
// spaces and parentheses itself: the first of them is field 3, the state.
std::vector<std::string_view> StatFields(std::string_view stat) {
  std::vector<std::string_view> out;
  // The last ')' ends the command even when the command holds some itself: "42 (a) b) S 1" gives
  // "S" and "1". The fields are views into `stat`, which must outlive them.
  const std::size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return out;
  std::string_view rest = stat.substr(close + 1);
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(" \n");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = std::min(rest.find_first_of(" \n"), rest.size());
    out.push_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  return out;
}

// When the system booted, in Unix seconds: the wall clock less the time since boot. Read from
// the clocks rather than /proc/stat, which a service's sandbox may hide (ProcSubset=pid).
std::expected<double, errors::Error> BootTime() {
  timespec real{}, boot{};
  if (clock_gettime(CLOCK_REALTIME, &real) != 0 || clock_gettime(CLOCK_BOOTTIME, &boot) != 0) {
    return std::unexpected(errors::Error("clock_gettime failed"));
  }
  auto seconds = [](const timespec& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  };
  // With a wall clock of 1000.5 and 200.25 seconds since boot, the system booted at 800.25.
  return seconds(real) - seconds(boot);
}

prometheus::MetricFamily One(std::string name, std::string help, prometheus::MetricType type,
                             double v) {
  prometheus::ClientMetric m;
  // ClientMetric has a separate slot for each type, so the value must go into the one that `type`
  // names. Types other than Counter land in the gauge slot.
  if (type == prometheus::MetricType::Counter) {
    m.counter.value = v;
  } else {
    m.gauge.value = v;
  }
  return {std::move(name), std::move(help), type, {std::move(m)}};
}

class ProcessCollector : public prometheus::Collectable {
 public:
  std::vector<prometheus::MetricFamily> Collect() const override {
    auto s = ReadProcessStats();
    if (!s) return {};
    using prometheus::MetricType;
    return {
        One("process_cpu_seconds_total", "Total user and system CPU time spent in seconds.",
            MetricType::Counter, s->cpuSeconds),
        One("process_resident_memory_bytes", "Resident memory size in bytes.", MetricType::Gauge,
            s->residentBytes),
        One("process_virtual_memory_bytes", "Virtual memory size in bytes.", MetricType::Gauge,
            s->virtualBytes),
        One("process_open_fds", "Number of open file descriptors.", MetricType::Gauge, s->openFds),
        One("process_max_fds", "Maximum number of open file descriptors.", MetricType::Gauge,
            s->maxFds),
        One("process_start_time_seconds", "Start time of the process since unix epoch in seconds.",
            MetricType::Gauge, s->startTimeSeconds),
    };
  }
};

}  // namespace

std::expected<ProcessStats, errors::Error> ReadProcessStats() {
  auto stat = files::ReadFile("/proc/self/stat");
  if (!stat) return std::unexpected(stat.error());
  const std::vector<std::string_view> f = StatFields(*stat);
  // utime, stime, starttime, vsize and rss are fields 14, 15, 22, 23 and 24.
  if (f.size() < 22) return std::unexpected(errors::Error("short /proc/self/stat"));
  // Field numbers count from 1 and the list starts at field 3, so field 24 is f[21]; that is why
  // at least 22 entries are required above.
  auto field = [&](std::size_t n) { return Number(f[n - 3], "/proc/self/stat"); };
  auto utime = field(14), stime = field(15), start = field(22), vsize = field(23), rss = field(24);
  for (const auto* v : {&utime, &stime, &start, &vsize, &rss}) {
    if (!*v) return std::unexpected(v->error());
  }
  // Once: read from two clocks, it would move by a few microseconds from scrape to scrape.
  static const std::expected<double, errors::Error> boot = BootTime();
  if (!boot) return std::unexpected(boot.error());

  std::error_code ec;
  double fds = 0;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    ++fds;
  }
  // A failed open or step ends the loop early, so the count holds only once `ec` is known to be
  // clear.
  if (ec) return std::unexpected(errors::Error("read /proc/self/fd: " + ec.message()));
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return std::unexpected(errors::Error("getrlimit RLIMIT_NOFILE failed"));
  }

  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  const double page = static_cast<double>(sysconf(_SC_PAGESIZE));
  // CPU and start times are in ticks and rss is in pages, while vsize is in bytes already. At 100
  // ticks a second, utime 250 and stime 50 give 3 seconds; at 4096 bytes a page, an rss of 10
  // gives 40960.
  return ProcessStats{
      .cpuSeconds = (*utime + *stime) / tick,
      .residentBytes = *rss * page,
      .virtualBytes = *vsize,
      .openFds = fds,
      .maxFds = static_cast<double>(limit.rlim_cur),
      .startTimeSeconds = *boot + *start / tick,
  };
}

std::shared_ptr<const prometheus::Collectable> NewProcessCollector() {
  return std::make_shared<const ProcessCollector>();
}

}  // namespace metrics
