// The local origin's answer to one request URL, from the test fixture bundle. Input: the URL
// as the web engine hands it over.
#include <memory>

#include "core/text.hpp"
#include "dremin/assets.hpp"
#include "fuzz_fixture/asset_bundle.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace dremin;

constexpr std::string_view kOrigin = "dremin://localhost";

void answer_from(const AssetProvider& assets, std::string_view url) {
  const AssetResponse response = answer_asset_request(assets, url, kOrigin);
  DREMIN_FUZZ_EXPECT(response.status == 200 || response.status == 500);
  DREMIN_FUZZ_EXPECT(response.header("Access-Control-Allow-Origin") == kOrigin);
  const auto type = response.header("Content-Type");
  DREMIN_FUZZ_EXPECT(type && !type->empty());
  if (response.status == 500) {
    // The not-found message names the path as valid UTF-8 (it is shown as text).
    const std::string_view body{reinterpret_cast<const char*>(response.body.data()),
                                response.body.size()};
    DREMIN_FUZZ_EXPECT(body.starts_with("asset not found: "));
    DREMIN_FUZZ_EXPECT(text::is_valid_utf8(body));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto fixture = [] {
    auto bundle = fuzz_fixture::make_asset_bundle();
    bundle->setup();
    return bundle;
  }();
  const std::string_view url = fuzz::text_of(data, size);
  answer_from(*fixture, url);
  return 0;
}
