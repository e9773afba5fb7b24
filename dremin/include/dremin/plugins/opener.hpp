// The opener facility: opens URLs and files with the system's default handler, within the
// page permissions, and hands link clicks of the page to the default browser.
#pragma once

#include <memory>

#include "dremin/plugin.hpp"

namespace dremin::plugins {

// The facility with its default options, to be registered under the name "opener".
std::unique_ptr<Plugin> make_opener();

}  // namespace dremin::plugins
