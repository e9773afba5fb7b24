// No Brotli decoder exists for this target (Debian ships the library for the build machine
// only), so the Windows build serves no front-end bundle: every stored file fails to decode
// and the local origin answers with its not-found response. Nothing is lost while the
// WebView2 host is not built either; both come back together.
#include "dremin/assets.hpp"

namespace dremin {

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> /*stored*/,
                                                       std::size_t /*max_size*/) {
  return std::nullopt;
}

}  // namespace dremin
