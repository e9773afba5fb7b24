// Talvenor Ravo's compiled-in configuration and the context builder.
#pragma once

#include "dremin/context.hpp"
#include "identity.hpp"

namespace ravo {

// Assembles everything compiled in into the AppContext. Runs once, on the configuration
// thread; a failure in it is fatal.
dremin::AppContext build_app_context();

}  // namespace ravo
