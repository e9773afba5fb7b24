#include "core/download_policy.hpp"

namespace dremin {

std::optional<std::string> download_refusal(const SecurityConfig& security,
                                            std::string_view address) {
  if (security.allowDownloads) {
    return std::nullopt;
  }
  return "a download of " + std::string{address} + " (the application does not allow downloads)";
}

}  // namespace dremin
