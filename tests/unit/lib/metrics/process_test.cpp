#include "lib/metrics/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "lib/metrics/exposition.hpp"

namespace {

double CpuOfRusage() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

// Each figure against what the kernel says through another door, within a clock tick or
// two where the two are sampled apart.
TEST(ProcessStats, AgreeWithTheKernel) {
  const double tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  // Some CPU time, so that the comparison is not between two zeros.
  while (CpuOfRusage() < 0.05) {
  }

  auto before = metrics::ReadProcessStats();
  ASSERT_TRUE(before) << before.error().Message();
  EXPECT_NEAR(before->cpuSeconds, CpuOfRusage(), 3 * tick);

  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(before->maxFds, static_cast<double>(limit.rlim_cur));

  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_LE(before->startTimeSeconds, now + 1);
  EXPECT_GT(before->startTimeSeconds, now - 3600);  // the test binary started moments ago

  // Ten more descriptors and 64 MiB more memory touched show in the next reading.
  std::vector<int> fds;
  for (int i = 0; i < 10; ++i) fds.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
  constexpr std::size_t kBytes = 64 << 20;
  std::vector<char> memory(kBytes);
  std::memset(memory.data(), 1, memory.size());

  auto after = metrics::ReadProcessStats();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->openFds, before->openFds + 10);
  EXPECT_GE(after->residentBytes, before->residentBytes + 0.9 * kBytes);
  EXPECT_GE(after->virtualBytes, after->residentBytes);
  EXPECT_EQ(after->startTimeSeconds, before->startTimeSeconds);
  for (int fd : fds) close(fd);
  EXPECT_NE(memory[kBytes / 2], 0);
}

TEST(ProcessStats, AreExposedUnderTheStandardNames) {
  metrics::Exposition expo;
  expo.Add(metrics::NewProcessCollector());
  const std::string text = expo.Text();
  for (const char* want :
       {"# TYPE process_cpu_seconds_total counter", "# TYPE process_resident_memory_bytes gauge",
        "# TYPE process_virtual_memory_bytes gauge", "# TYPE process_open_fds gauge",
        "# TYPE process_max_fds gauge", "# TYPE process_start_time_seconds gauge"}) {
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  }
}

}  // namespace
