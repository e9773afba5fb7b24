// Requests per second through answer_asset_request on Ravo's bundle: path normalisation,
// lookup, a fresh Brotli decode of the file, the content type and the response.
// Usage: asset_protocol_bench [requests per address]   (build in Release for real figures)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dremin/assets.hpp"
#include "ravo_bench/generated/asset_bundle.hpp"

namespace {

constexpr std::string_view kOrigin = "dremin://localhost";

struct Figure {
  double per_second;
  std::size_t body_bytes;
};

Figure measure(const dremin::AssetProvider& bundle, const std::vector<std::string>& urls,
               long rounds) {
  std::size_t bytes = 0;  // used below, so the answers cannot be optimised away
  const auto start = std::chrono::steady_clock::now();
  for (long round = 0; round < rounds; ++round) {
    for (const std::string& url : urls) {
      bytes += dremin::answer_asset_request(bundle, url, kOrigin).body.size();
    }
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const double requests = static_cast<double>(rounds) * static_cast<double>(urls.size());
  return {requests / elapsed.count(), bytes / static_cast<std::size_t>(requests)};
}

}  // namespace

int main(int argc, char** argv) {
  const long rounds = argc > 1 ? std::atol(argv[1]) : 20000;
  const auto bundle = ravo_bench::generated::make_asset_bundle();
  const std::string base(kOrigin);
  const struct {
    const char* label;
    std::vector<std::string> urls;
  } runs[] = {
      {"document (bare origin)", {base}},
      {"script", {base + RAVO_SERVED_SCRIPT}},
      {"style sheet", {base + RAVO_SERVED_STYLE}},
      {"missing file (4 keys, then the document)", {base + "/missing/file.png"}},
      {"page load (document, script, style sheet)",
       {base + "/", base + RAVO_SERVED_SCRIPT, base + RAVO_SERVED_STYLE}},
  };
  measure(*bundle, runs[4].urls, rounds / 10 + 1);  // warm up
  std::printf("%-44s %14s %12s\n", "requests", "per second", "body bytes");
  for (const auto& run : runs) {
    const Figure figure = measure(*bundle, run.urls, rounds);
    std::printf("%-44s %14.0f %12zu\n", run.label, figure.per_second, figure.body_bytes);
  }
  return 0;
}
