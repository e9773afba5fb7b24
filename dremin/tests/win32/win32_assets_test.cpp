// The bundle as the Windows build serves it: Brotli's decoder, compiled for this target, gives
// every stored file back byte for byte through the same answer function as on Linux.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dremin/assets.hpp"
#include "dremin_test/fixture/asset_bundle.hpp"
#include "dremin_test/originals/kAppJs.hpp"
#include "dremin_test/originals/kDataBin.hpp"
#include "dremin_test/originals/kIndexHtml.hpp"
#include "dremin_test/originals/kLogoPng.hpp"

namespace {

// Handed to the answer function and expected back unchanged in the Access-Control-Allow-Origin
// header.
constexpr std::string_view kOrigin = "dremin://localhost";
using Headers = std::vector<std::pair<std::string, std::string>>;

// Response bodies hold unsigned bytes, so the text is converted for the comparison. The view
// carries its length, so zero bytes in the binary originals do not cut it short.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(Win32Assets, EachStoredFileIsAnsweredWithItsOriginalBytes) {
  struct Case {
    const char* url;
    const char* type;
    std::string_view original;
  };
  // One bundle answers all the requests, so each answer must also be independent of the ones
  // before it.
  const auto bundle = dremin_test::fixture::make_asset_bundle();
  // The first case asks for the bare root and expects the index page; the others name their file.
  for (const Case& c :
       {Case{"dremin://localhost/", "text/html", dremin_test::originals::kIndexHtml},
        Case{"dremin://localhost/app.js", "text/javascript", dremin_test::originals::kAppJs},
        Case{"dremin://localhost/logo.png", "image/png", dremin_test::originals::kLogoPng},
        Case{"dremin://localhost/data.bin", "application/octet-stream",
             dremin_test::originals::kDataBin}}) {
    const dremin::AssetResponse response = dremin::answer_asset_request(*bundle, c.url, kOrigin);
    EXPECT_EQ(response.status, 200) << c.url;
    // Comparing whole vectors fixes the order of the headers and also fails on any additional one.
    EXPECT_EQ(response.headers, (Headers{{"Access-Control-Allow-Origin", std::string(kOrigin)},
                                         {"Content-Type", c.type}}))
        << c.url;
    EXPECT_EQ(response.body, bytes_of(c.original)) << c.url;
  }
}

}  // namespace
