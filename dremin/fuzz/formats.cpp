// Small formats that outside text or bytes reach: semantic versions (configuration), absolute
// URLs (configuration, remote capability origins), Brotli streams (the compiled-in bundle)
// and the content sniffer (file bodies). The first input byte picks the parser; the rest is
// its input.
#include <algorithm>

#include "core/content_sniffer.hpp"
#include "dremin/assets.hpp"
#include "dremin/semver.hpp"
#include "dremin/url.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace dremin;

void semver(std::string_view text) {
  const auto version = SemVer::parse(text);
  if (!version) return;
  // What was read writes back to a text that reads the same.
  const auto again = SemVer::parse(version->to_string());
  DREMIN_FUZZ_EXPECT(again && *again == *version);
}

void url(std::string_view text) {
  const auto parsed = Url::parse(text);
  if (!parsed) return;
  DREMIN_FUZZ_EXPECT(parsed->path.starts_with('/'));
  DREMIN_FUZZ_EXPECT(!parsed->origin().empty());
  const auto again = Url::parse(parsed->to_string());
  DREMIN_FUZZ_EXPECT(again && *again == *parsed);
}

void brotli(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kLimit = std::size_t{1} << 20;
  const auto decoded = brotli_decode(bytes, kLimit);
  if (decoded) DREMIN_FUZZ_EXPECT(decoded->size() <= kLimit);
}

void sniff(std::span<const std::uint8_t> bytes) {
  if (const auto type = sniff_content_type(bytes)) DREMIN_FUZZ_EXPECT(!type->empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest{data + 1, size - 1};
  const std::string_view text = fuzz::text_of(rest.data(), rest.size());
  switch (data[0] % 4) {
    case 0:
      semver(text);
      break;
    case 1:
      url(text);
      break;
    case 2:
      brotli(rest);
      break;
    default:
      sniff(rest);
      break;
  }
  return 0;
}
