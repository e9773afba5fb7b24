// Talvenor Ravo's compiled-in configuration and the context builder.
#pragma once

#include <string_view>

#include "dremin/context.hpp"

namespace ravo {

inline constexpr std::string_view kProductName = "Talvenor Ravo";
inline constexpr std::string_view kVersion = "0.1.0";

// Assembles everything compiled in into the AppContext. Runs once, on the configuration
// thread; a failure in it is fatal.
dremin::AppContext build_app_context();

}  // namespace ravo
