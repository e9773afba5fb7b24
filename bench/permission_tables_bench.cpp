// What Ravo's page permissions cost: making them available at start (the first time, as the
// application does once, and then the median of many), and the permission check of one call.
// Usage: permission_tables_bench [repetitions]   (build in Release for real figures)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dremin/acl.hpp"
#include "ravo_bench/generated/page_permissions.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double nanoseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

double median(std::vector<double> samples) {
  std::ranges::sort(samples);
  return samples[samples.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const long repetitions = std::max(1L, argc > 1 ? std::atol(argv[1]) : 2000L);
  long sink = 0;  // used below, so nothing is optimised away

  const auto first_start = Clock::now();
  {
    const auto permissions = ravo_bench::generated::make_page_permissions();
    sink += permissions.app_commands_need_grants ? 1 : 0;
  }
  const double first = nanoseconds_since(first_start);

  std::vector<double> makes;
  makes.reserve(static_cast<std::size_t>(repetitions));
  for (long i = 0; i < repetitions; ++i) {
    const auto start = Clock::now();
    const auto permissions = ravo_bench::generated::make_page_permissions();
    sink += permissions.app_commands_need_grants ? 1 : 0;
    makes.push_back(nanoseconds_since(start));
  }

  const auto permissions = ravo_bench::generated::make_page_permissions();
  const dremin::CallSite site{"dremin://localhost", true, "main"};
  const struct {
    const char* label;
    std::string command;
  } calls[] = {
      {"granted key", "plugin:window|title"},
      {"defined, not granted", "plugin:window|close"},
      {"unknown namespace", "plugin:teleport|go"},
      {"application command", "greet"},
  };
  std::printf("%-36s %14.0f ns\n", "first make (cold)", first);
  std::printf("%-36s %14.0f ns\n", "make (median)", median(makes));
  for (const auto& call : calls) {
    std::vector<double> checks;
    checks.reserve(static_cast<std::size_t>(repetitions));
    for (long i = 0; i < repetitions; ++i) {
      const auto start = Clock::now();
      sink += dremin::check_command(permissions, call.command, site).allowed ? 1 : 0;
      checks.push_back(nanoseconds_since(start));
    }
    std::printf("check: %-29s %14.0f ns\n", call.label, median(checks));
  }
  return sink < 0 ? 1 : 0;
}
