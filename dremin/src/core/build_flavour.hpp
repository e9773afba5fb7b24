// How the app was built, as the app tells Dremin (through Builder::development): a development
// build has developer tools on by default and may show a development server's pages; a release
// build never does either, however Dremin itself was built.
#pragma once

#include <cstdint>

namespace dremin {

enum class BuildFlavour : std::uint8_t { Development, Release };

}  // namespace dremin
